#pragma once

#include <windows.h>

namespace shell::win32 {

// The window procedure of a class whose instances are C++ objects of type T.
// The object arrives in lpCreateParams, is kept in GWLP_USERDATA from WM_NCCREATE and is
// forgotten at WM_NCDESTROY. T provides:
//   void attach(HWND)       at WM_NCCREATE
//   LRESULT handle(HWND, UINT, WPARAM, LPARAM)
//   void detach()           after WM_NCDESTROY has been handled
template <class T>
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    T* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<T*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->attach(hwnd);
    } else {
        self = reinterpret_cast<T*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, message, wparam, lparam);

    LRESULT result = 0;
    try {
        result = self->handle(hwnd, message, wparam, lparam);
    } catch (...) {
        // Nothing may unwind into the system's dispatcher; a failed creation is refused.
        result = 0;
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->detach();
    }
    return result;
}

// Stops a window from calling into its object; used when the object goes before the window.
inline void forget_object(HWND hwnd) {
    if (hwnd) ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

} // namespace shell::win32
