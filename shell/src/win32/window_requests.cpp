// Queries and requests of a Win32Window, in physical pixels.

#include <utility>

#include "dpi.hpp"
#include "shell/system_win32.hpp"
#include "theme.hpp"
#include "window.hpp"

namespace shell::win32 {
namespace {

constexpr UINT QUIET = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
// Window-state bits a restyle must keep.
constexpr DWORD STATE_BITS = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;

} // namespace

DWORD Win32Window::frame_style() const {
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!m_frame.resizable) style &= ~DWORD{WS_THICKFRAME};
    if (!m_frame.maximizable) style &= ~DWORD{WS_MAXIMIZEBOX};
    if (!m_frame.minimizable) style &= ~DWORD{WS_MINIMIZEBOX};
    if (!m_frame.decorated) style = (style & ~DWORD{WS_CAPTION | WS_THICKFRAME}) | WS_POPUP;
    return style;
}

DWORD Win32Window::ex_style() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd.get(), GWL_EXSTYLE)); }

void Win32Window::restyle(DWORD style) {
    HWND hwnd = m_hwnd.get();
    const auto current = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    ::SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style | (current & STATE_BITS)));
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, QUIET | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
}

Result<Theme> Win32Window::system_theme() { return win32::system_theme(); }

Result<PhysicalSize> Win32Window::inner_size() {
    HWND hwnd = m_hwnd.get();
    RECT client{};
    if (!::GetClientRect(hwnd, &client)) return fail_last_error("could not read the window's size");
    return PhysicalSize{static_cast<std::uint32_t>(client.right - client.left),
                        static_cast<std::uint32_t>(client.bottom - client.top)};
}

Result<PhysicalPosition> Win32Window::outer_position() {
    HWND hwnd = m_hwnd.get();
    RECT frame{};
    if (!::GetWindowRect(hwnd, &frame)) return fail_last_error("could not read the window's position");
    return PhysicalPosition{frame.left, frame.top};
}

Result<bool> Win32Window::is_maximized() {
    HWND hwnd = m_hwnd.get();
    return m_pending_maximize || ::IsZoomed(hwnd) != FALSE;
}

Result<bool> Win32Window::is_minimized() {
    HWND hwnd = m_hwnd.get();
    return ::IsIconic(hwnd) != FALSE;
}

Result<bool> Win32Window::is_visible() {
    HWND hwnd = m_hwnd.get();
    return ::IsWindowVisible(hwnd) != FALSE;
}

Result<bool> Win32Window::is_decorated() { return m_frame.decorated; }

Result<bool> Win32Window::is_fullscreen() { return m_fullscreen.has_value(); }

Result<void> Win32Window::set_decorations(bool on) {
    m_frame.decorated = on;
    // Full screen has no frame; the choice shows when it ends.
    if (!m_fullscreen) restyle(frame_style());
    return {};
}

Result<void> Win32Window::set_outer_position(PhysicalPosition position) {
    HWND hwnd = m_hwnd.get();
    if (!::SetWindowPos(hwnd, nullptr, position.x, position.y, 0, 0, QUIET | SWP_NOSIZE)) {
        return fail_last_error("could not move the window");
    }
    return {};
}

Result<void> Win32Window::set_inner_size(PhysicalSize size) {
    HWND hwnd = m_hwnd.get();
    RECT frame{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    if (!adjust_window_rect(frame, style, ex_style(), dpi_for_window(hwnd))) {
        return fail_last_error("could not size the window");
    }
    if (!::SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, QUIET | SWP_NOMOVE)) {
        return fail_last_error("could not resize the window");
    }
    return {};
}

Result<void> Win32Window::maximize() {
    HWND hwnd = m_hwnd.get();
    // In full screen, maximised is what the window returns to; a hidden window stays hidden
    // and opens maximised.
    if (m_fullscreen) {
        m_fullscreen->maximized = true;
    } else if (!::IsWindowVisible(hwnd)) {
        m_pending_maximize = true;
    } else {
        m_pending_maximize = false;
        ::ShowWindow(hwnd, SW_MAXIMIZE);
    }
    return {};
}

Result<void> Win32Window::unminimize() {
    HWND hwnd = m_hwnd.get();
    if (::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_RESTORE);
    return {};
}

Result<void> Win32Window::set_fullscreen(bool on) {
    HWND hwnd = m_hwnd.get();
    if (on == m_fullscreen.has_value()) return {};
    if (on) {
        Restore restore;
        restore.maximized = ::IsZoomed(hwnd) != FALSE || m_pending_maximize;
        m_pending_maximize = false;
        if (::IsZoomed(hwnd)) ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::GetWindowRect(hwnd, &restore.rect);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) {
            return fail_last_error("could not find the window's monitor");
        }
        m_fullscreen = restore;
        restyle((frame_style() & ~DWORD{WS_CAPTION | WS_THICKFRAME}) | WS_POPUP);
        const RECT& screen = info.rcMonitor;
        ::SetWindowPos(hwnd, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                       QUIET | SWP_FRAMECHANGED);
    } else {
        const Restore restore = *m_fullscreen;
        m_fullscreen.reset();
        restyle(frame_style());
        ::SetWindowPos(hwnd, nullptr, restore.rect.left, restore.rect.top, restore.rect.right - restore.rect.left,
                       restore.rect.bottom - restore.rect.top, QUIET | SWP_FRAMECHANGED);
        if (restore.maximized) {
            if (::IsWindowVisible(hwnd)) ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            else m_pending_maximize = true;
        }
    }
    return {};
}

Result<void> Win32Window::show() {
    HWND hwnd = m_hwnd.get();
    const bool maximized = std::exchange(m_pending_maximize, false);
    ::ShowWindow(hwnd, maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    return {};
}

Result<void> Win32Window::raise() {
    HWND hwnd = m_hwnd.get();
    // The system may refuse the foreground to a process the user is not working with; that is not an error.
    ::SetForegroundWindow(hwnd);
    if (m_web_view) m_web_view->focus();
    else ::SetFocus(hwnd);
    return {};
}

Result<void> Win32Window::apply_theme(std::optional<Theme> own) {
    apply_title_bar_theme(m_hwnd.get(), own.value_or(win32::system_theme()));
    return {};
}

Result<void> Win32Window::paint_background(std::optional<Rgba> color) {
    m_brush.reset(color ? ::CreateSolidBrush(RGB(color->r, color->g, color->b)) : nullptr);
    ::InvalidateRect(m_hwnd.get(), nullptr, TRUE);
    return {};
}

} // namespace shell::win32
