#include "shell/system_win32.hpp"

#include "shell/utf.hpp"

namespace shell {

ErrorDomain system_category_domain() { return ErrorDomain::Win32; }

namespace win32 {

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

std::string hresult_words(HRESULT result) {
    // A Win32 error travels inside its HRESULT; the system has words for the error itself.
    return system_text(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result));
}

Error win32_error(std::string what, DWORD code) {
    if (code != 0) {
        if (const std::string words = system_text(code); !words.empty()) what += ": " + words;
    }
    return Error{std::move(what), static_cast<long>(code), ErrorDomain::Win32};
}

Error last_error(std::string what) { return win32_error(std::move(what), ::GetLastError()); }

Error from_hresult(std::string what, HRESULT result) {
    if (result != S_OK) {
        if (const std::string words = hresult_words(result); !words.empty()) what += ": " + words;
    }
    return hresult_error(std::move(what), result);
}

Error hresult_error(std::string message, HRESULT result) {
    return Error{std::move(message), static_cast<long>(result), ErrorDomain::HResult};
}

// wchar_t is UTF-16 here; the codec's own type is char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Result<std::wstring> widen(std::string_view text, Conversion conversion) {
    std::u16string wide;
    if (conversion == Conversion::Lossy) {
        wide = utf8_to_utf16_lossy(text);
    } else if (auto strict = utf8_to_utf16(text)) {
        wide = std::move(*strict);
    } else {
        return error_of(std::move(strict));
    }
    return std::wstring(wide.begin(), wide.end());
}

Result<std::string> narrow(std::wstring_view text, Conversion conversion) {
    const std::u16string units(text.begin(), text.end());
    if (conversion == Conversion::Lossy) return utf16_to_utf8_lossy(units);
    return utf16_to_utf8(units);
}

} // namespace win32
} // namespace shell
