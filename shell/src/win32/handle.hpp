#pragma once

#include <windows.h>

#include <utility>

namespace shell::win32 {

// Owns one handle and releases it with `Release` (a function object taking the handle).
template <class T, class Release>
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(T handle) : m_handle(handle) {}
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    unique_handle(unique_handle&& other) noexcept : m_handle(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_handle() { reset(); }

    [[nodiscard]] T get() const { return m_handle; }
    [[nodiscard]] explicit operator bool() const { return m_handle != T{}; }
    T release() { return std::exchange(m_handle, T{}); }
    void reset(T handle = T{}) {
        if (T old = std::exchange(m_handle, handle); old != T{}) Release{}(old);
    }

private:
    T m_handle{};
};

struct DestroyWindowRelease { void operator()(HWND h) const { ::DestroyWindow(h); } };
struct CloseHandleRelease { void operator()(HANDLE h) const { ::CloseHandle(h); } };
struct DestroyIconRelease { void operator()(HICON h) const { ::DestroyIcon(h); } };
struct DeleteObjectRelease { void operator()(HGDIOBJ h) const { ::DeleteObject(h); } };
struct DeleteDcRelease { void operator()(HDC h) const { ::DeleteDC(h); } };
struct RegCloseKeyRelease { void operator()(HKEY h) const { ::RegCloseKey(h); } };
struct FreeLibraryRelease { void operator()(HMODULE h) const { ::FreeLibrary(h); } };

using unique_hwnd = unique_handle<HWND, DestroyWindowRelease>;
using unique_kernel_handle = unique_handle<HANDLE, CloseHandleRelease>;
using unique_hicon = unique_handle<HICON, DestroyIconRelease>;
using unique_hbrush = unique_handle<HBRUSH, DeleteObjectRelease>;
using unique_hbitmap = unique_handle<HBITMAP, DeleteObjectRelease>;
using unique_hdc = unique_handle<HDC, DeleteDcRelease>;
using unique_hkey = unique_handle<HKEY, RegCloseKeyRelease>;
using unique_hmodule = unique_handle<HMODULE, FreeLibraryRelease>;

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

} // namespace shell::win32
