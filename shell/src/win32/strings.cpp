#include "strings.hpp"

#include <windows.h>

#include <limits>

#include "error.hpp"

namespace shell::win32 {

Result<std::wstring> widen(std::string_view text, Conversion conversion) {
    if (text.empty()) return std::wstring{};
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("text too long to convert");
    // Without MB_ERR_INVALID_CHARS the system substitutes U+FFFD for every invalid sequence.
    const DWORD flags = conversion == Conversion::Strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::unexpected(last_error("invalid UTF-8 text"));
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, wide.data(), needed) != needed) {
        return std::unexpected(last_error("invalid UTF-8 text"));
    }
    return wide;
}

Result<std::string> narrow(std::wstring_view text, Conversion conversion) {
    if (text.empty()) return std::string{};
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("text too long to convert");
    const DWORD flags = conversion == Conversion::Strict ? WC_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::unexpected(last_error("invalid UTF-16 text"));
    std::string narrow_text(static_cast<std::size_t>(needed), '\0');
    if (::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, narrow_text.data(), needed, nullptr, nullptr) !=
        needed) {
        return std::unexpected(last_error("invalid UTF-16 text"));
    }
    return narrow_text;
}

} // namespace shell::win32
