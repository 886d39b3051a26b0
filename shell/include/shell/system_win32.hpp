#pragma once

// What every Windows file of the shell and the program shares: the kinds of owned handle, the
// system's errors as an `Error`, and the codec at the W functions' edge.

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "shell/unique_handle.hpp"

namespace shell::win32 {

// No file: CreateFileW's failure.
struct invalid_handle_value {
    static HANDLE value() { return INVALID_HANDLE_VALUE; }
};

struct DestroyWindowRelease {
    bool operator()(HWND h) const { return ::DestroyWindow(h) != FALSE; }
};
struct CloseHandleRelease {
    bool operator()(HANDLE h) const { return ::CloseHandle(h) != FALSE; }
};
// A mutex this thread owns: given up, then closed.
struct OwnedMutexRelease {
    bool operator()(HANDLE h) const {
        const bool released = ::ReleaseMutex(h) != FALSE;
        return ::CloseHandle(h) != FALSE && released;
    }
};
struct DestroyIconRelease {
    bool operator()(HICON h) const { return ::DestroyIcon(h) != FALSE; }
};
struct DeleteObjectRelease {
    bool operator()(HGDIOBJ h) const { return ::DeleteObject(h) != FALSE; }
};
struct DeleteDcRelease {
    bool operator()(HDC h) const { return ::DeleteDC(h) != FALSE; }
};
struct RegCloseKeyRelease {
    bool operator()(HKEY h) const { return ::RegCloseKey(h) == ERROR_SUCCESS; }
};
struct FreeLibraryRelease {
    bool operator()(HMODULE h) const { return ::FreeLibrary(h) != FALSE; }
};
struct LocalFreeRelease {
    bool operator()(void* p) const { return ::LocalFree(p) == nullptr; }
};

using unique_hwnd = unique_handle<HWND, DestroyWindowRelease>;
using unique_kernel_handle = unique_handle<HANDLE, CloseHandleRelease>;
using unique_file = unique_handle<HANDLE, CloseHandleRelease, invalid_handle_value>;
using unique_owned_mutex = unique_handle<HANDLE, OwnedMutexRelease>;
using unique_hicon = unique_handle<HICON, DestroyIconRelease>;
using unique_hbrush = unique_handle<HBRUSH, DeleteObjectRelease>;
using unique_hbitmap = unique_handle<HBITMAP, DeleteObjectRelease>;
using unique_hdc = unique_handle<HDC, DeleteDcRelease>;
using unique_hkey = unique_handle<HKEY, RegCloseKeyRelease>;
using unique_hmodule = unique_handle<HMODULE, FreeLibraryRelease>;
// Memory the system allocated with LocalAlloc for the caller (FormatMessageW, CommandLineToArgvW).
template <class T>
using unique_local = unique_handle<T*, LocalFreeRelease>;

// A DC obtained with GetDC, released to its window.
class window_dc {
public:
    explicit window_dc(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    window_dc(const window_dc&) = delete;
    window_dc& operator=(const window_dc&) = delete;
    ~window_dc() {
        if (m_dc) ::ReleaseDC(m_window, m_dc);
    }
    [[nodiscard]] HDC get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// The selection of one object into a DC, undone on scope exit.
class selected_object {
public:
    selected_object(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(::SelectObject(dc, object)) {}
    selected_object(const selected_object&) = delete;
    selected_object& operator=(const selected_object&) = delete;
    ~selected_object() { ::SelectObject(m_dc, m_old); }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// The system's errors, one constructor per domain: `what`, then the system's words for the code,
// and the code. `describe()` shows it: "(code 5)" for a Win32 error, "(HRESULT 0x80070005)".
[[nodiscard]] Error win32_error(std::string what, DWORD code);
// GetLastError()'s.
[[nodiscard]] Error last_error(std::string what);
[[nodiscard]] Error from_hresult(std::string what, HRESULT result);
// An HRESULT whose words the caller wrote itself.
[[nodiscard]] Error hresult_error(std::string message, HRESULT result);
// The system's description of `code`, or empty.
[[nodiscard]] std::string system_text(DWORD code);
// The system's description of an HRESULT (of the Win32 error inside it, if it is one), or empty.
[[nodiscard]] std::string hresult_words(HRESULT result);

[[nodiscard]] inline std::unexpected<Error> fail_last_error(std::string what) {
    return std::unexpected(last_error(std::move(what)));
}
[[nodiscard]] inline std::unexpected<Error> fail_hresult(std::string what, HRESULT result) {
    return std::unexpected(from_hresult(std::move(what), result));
}

// Strict: invalid input is an error. Lossy: each invalid sequence becomes U+FFFD.
enum class Conversion { Strict, Lossy };

// UTF-8 to UTF-16, for the W functions.
[[nodiscard]] Result<std::wstring> widen(std::string_view text, Conversion conversion = Conversion::Strict);
// UTF-16 from the system to UTF-8.
[[nodiscard]] Result<std::string> narrow(std::wstring_view text, Conversion conversion = Conversion::Strict);

} // namespace shell::win32
