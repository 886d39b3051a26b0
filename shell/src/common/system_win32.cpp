#include "shell/system_win32.hpp"

#include "shell/utf.hpp"

namespace shell::win32 {
namespace {

Error make(std::string what, DWORD code) {
    if (code == 0) return Error{std::move(what), 0};
    std::string detail = system_text(code);
    if (!detail.empty()) what += ": " + detail;
    return Error{std::move(what), static_cast<long>(code)};
}

} // namespace

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const unique_local<wchar_t> owned(buffer);
    std::string text;
    if (length > 0 && buffer)
        text = narrow(std::wstring_view(buffer, length), Conversion::Lossy).value_or(std::string{});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

Error last_error(std::string what) { return make(std::move(what), ::GetLastError()); }

Error from_hresult(std::string what, HRESULT result) { return make(std::move(what), static_cast<DWORD>(result)); }

// wchar_t is UTF-16 here; the codec's own type is char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Result<std::wstring> widen(std::string_view text, Conversion conversion) {
    std::u16string wide;
    if (conversion == Conversion::Lossy) {
        wide = utf8_to_utf16_lossy(text);
    } else if (auto strict = utf8_to_utf16(text)) {
        wide = std::move(*strict);
    } else {
        return std::unexpected(std::move(strict.error()));
    }
    return std::wstring(wide.begin(), wide.end());
}

Result<std::string> narrow(std::wstring_view text, Conversion conversion) {
    const std::u16string units(text.begin(), text.end());
    if (conversion == Conversion::Lossy) return utf16_to_utf8_lossy(units);
    return utf16_to_utf8(units);
}

} // namespace shell::win32
