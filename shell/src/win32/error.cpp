#include "error.hpp"

namespace shell::win32 {
namespace {

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        // Narrowed by hand here: the string helpers report their own failures through this file.
        const int needed = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            text.resize(static_cast<std::size_t>(needed));
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), needed, nullptr, nullptr);
        }
    }
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

Error make(std::string what, DWORD code) {
    if (code == 0) return Error{std::move(what), 0};
    std::string detail = system_message(code);
    if (!detail.empty()) what += ": " + detail;
    return Error{std::move(what), static_cast<long>(code)};
}

} // namespace

std::string system_text(DWORD code) { return system_message(code); }

Error last_error(std::string what) { return make(std::move(what), ::GetLastError()); }

Error from_hresult(std::string what, HRESULT result) { return make(std::move(what), static_cast<DWORD>(result)); }

} // namespace shell::win32
