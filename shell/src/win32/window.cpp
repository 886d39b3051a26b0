#include "window.hpp"

#include <algorithm>

#include "dpi.hpp"
#include "shell/system_win32.hpp"
#include "theme.hpp"
#include "window_proc.hpp"

namespace shell::win32 {
namespace {

DWORD definition_ex_style(const WindowConfig& c) {
    DWORD ex = c.skipTaskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (c.alwaysOnTop) ex |= WS_EX_TOPMOST;
    if (!c.focusable) ex |= WS_EX_NOACTIVATE;
    return ex;
}

std::optional<double> positive(const std::optional<double>& value) {
    if (value && *value > 0) return value;
    return std::nullopt;
}

} // namespace

Win32Window::Win32Window(const WindowBuilder::Description& description, WindowSink sink)
    : NativeWindow(std::move(sink), description.theme), m_frame{description.config.decorations,
                                                                description.config.resizable,
                                                                description.config.maximizable,
                                                                description.config.minimizable},
      m_min_width(positive(description.config.minWidth)), m_min_height(positive(description.config.minHeight)),
      m_max_width(positive(description.config.maxWidth)), m_max_height(positive(description.config.maxHeight)) {}

Win32Window::~Win32Window() {
    // Torn down by its owner: no events about it any more.
    close_web_view();
    forget_object(m_hwnd.get());
    m_hwnd.reset();
}

Result<std::unique_ptr<NativeWindow>> Win32Window::create(const WindowBuilder::Description& description,
                                                          WindowSink sink, const WindowEnvironment& environment) {
    std::unique_ptr<Win32Window> self(new Win32Window(description, std::move(sink)));
    const WindowConfig& c = description.config;

    // Sizes are logical: scale them for the monitor the window opens on.
    const bool placed = c.x && c.y;
    HMONITOR monitor =
        placed ? ::MonitorFromPoint(POINT{static_cast<LONG>(*c.x), static_cast<LONG>(*c.y)}, MONITOR_DEFAULTTONEAREST)
               : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const UINT dpi = dpi_for_monitor(monitor);
    double width = c.width, height = c.height;
    if (self->m_min_width) width = std::max(width, *self->m_min_width);
    if (self->m_min_height) height = std::max(height, *self->m_min_height);
    if (self->m_max_width) width = std::min(width, *self->m_max_width);
    if (self->m_max_height) height = std::min(height, *self->m_max_height);

    const DWORD style = self->frame_style();
    const DWORD ex = definition_ex_style(c);
    RECT frame{0, 0, scale(width, dpi), scale(height, dpi)};
    if (!adjust_window_rect(frame, style, ex, dpi)) return fail_last_error("could not size the window");
    const int outer_width = frame.right - frame.left, outer_height = frame.bottom - frame.top;

    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (placed) {
        x = scale(*c.x, dpi);
        y = scale(*c.y, dpi);
    } else if (c.center) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info)) {
            const RECT& work = info.rcWork;
            x = work.left + (work.right - work.left - outer_width) / 2;
            y = work.top + (work.bottom - work.top - outer_height) / 2;
        }
    }

    const std::wstring title = widen(c.title, Conversion::Lossy).value_or(std::wstring{});
    HWND hwnd = ::CreateWindowExW(ex, environment.class_name, title.c_str(), style, x, y, outer_width, outer_height,
                                  nullptr, nullptr, environment.instance, self.get());
    if (!hwnd) return fail_last_error("could not create the window " + c.label);

    if (environment.icon) {
        ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(environment.icon));
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(environment.icon));
    }
    if (!c.closable) {
        if (HMENU menu = ::GetSystemMenu(hwnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    (void)self->paint_background(description.background);
    apply_title_bar_theme(hwnd, self->shown_theme());

    if (auto view = self->create_web_view_for(description, environment.web_views, *environment.main); !view)
        return error_of(view);
    if (c.fullscreen) (void)self->set_fullscreen(true);

    if (c.visible) {
        const bool activate = c.focus && c.focusable;
        if (c.maximized) ::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        else ::ShowWindow(hwnd, activate ? SW_SHOW : SW_SHOWNOACTIVATE);
        if (activate) (void)self->set_focus();
        ::UpdateWindow(hwnd);
    } else {
        self->m_pending_maximize = c.maximized;
    }
    self->m_events_on = true;
    return std::unique_ptr<NativeWindow>(std::move(self));
}

Result<void> Win32Window::create_web_view_for(const WindowBuilder::Description& description,
                                              std::shared_ptr<WebViewHost> host, MainThread& main) {
    WebViewSettings settings{m_hwnd.get(),  description.config.label, description.webview_background,
                             shown_theme(), sink().engine_settings,   std::move(host)};
    auto view = create_web_view(settings, sink().engine, main);
    if (!view) return error_of(view);
    m_web_view = std::move(*view);
    engine_ready();
    layout_web_view();
    return {};
}

// ---- window procedure

void Win32Window::emit(const WindowEvent& event) {
    if (m_events_on) NativeWindow::emit(event);
}

void Win32Window::layout_web_view() {
    if (!m_web_view || !m_hwnd) return;
    RECT client{};
    ::GetClientRect(m_hwnd.get(), &client);
    m_web_view->set_bounds(Bounds{client.left, client.top, static_cast<std::uint32_t>(client.right - client.left),
                                  static_cast<std::uint32_t>(client.bottom - client.top)});
}

void Win32Window::paint_background(HDC dc) {
    RECT client{};
    ::GetClientRect(m_hwnd.get(), &client);
    ::FillRect(dc, &client, m_brush ? m_brush.get() : ::GetSysColorBrush(COLOR_WINDOW));
}

void Win32Window::min_max_info(MINMAXINFO& info) {
    if (!m_min_width && !m_min_height && !m_max_width && !m_max_height) return;
    const UINT dpi = dpi_for_window(m_hwnd.get());
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd.get(), GWL_STYLE));
    const auto ex = static_cast<DWORD>(::GetWindowLongPtrW(m_hwnd.get(), GWL_EXSTYLE));
    auto outer = [&](std::optional<double> w, std::optional<double> h) {
        RECT r{0, 0, w ? scale(*w, dpi) : 0, h ? scale(*h, dpi) : 0};
        (void)adjust_window_rect(r, style, ex, dpi);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    if (m_min_width || m_min_height) {
        const SIZE min = outer(m_min_width, m_min_height);
        if (m_min_width) info.ptMinTrackSize.x = std::max(info.ptMinTrackSize.x, min.cx);
        if (m_min_height) info.ptMinTrackSize.y = std::max(info.ptMinTrackSize.y, min.cy);
    }
    if (m_max_width || m_max_height) {
        const SIZE max = outer(m_max_width, m_max_height);
        if (m_max_width) info.ptMaxTrackSize.x = max.cx;
        if (m_max_height) info.ptMaxTrackSize.y = max.cy;
    }
}

LRESULT Win32Window::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        paint_background(reinterpret_cast<HDC>(wparam));
        return 1;
    case WM_GETMINMAXINFO:
        min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
    case WM_SIZE:
        if (m_web_view) m_web_view->set_visible(wparam != SIZE_MINIMIZED);
        layout_web_view();
        emit(window_event::Resized{PhysicalSize{LOWORD(lparam), HIWORD(lparam)}});
        return 0;
    case WM_MOVE: {
        if (m_web_view) m_web_view->parent_moved();
        RECT frame{};
        if (::GetWindowRect(hwnd, &frame)) emit(window_event::Moved{PhysicalPosition{frame.left, frame.top}});
        return 0;
    }
    case WM_ACTIVATE:
        // The user coming back to the window (from the taskbar too, while it is still minimised):
        // a page that could not come is tried again at once.
        if (m_web_view) m_web_view->window_active(LOWORD(wparam) != WA_INACTIVE);
        emit(window_event::Focused{LOWORD(wparam) != WA_INACTIVE});
        if (LOWORD(wparam) != WA_INACTIVE && m_web_view && !HIWORD(wparam)) {
            m_web_view->focus();
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTINGCHANGE:
        if (is_theme_change(lparam)) system_theme_changed();
        break;
    case WM_CLOSE:
        // The shell decides: its hooks run, then it destroys the window.
        emit(window_event::CloseRequested{});
        return 0;
    case WM_DESTROY:
        // Destroyed by other means than destroy(): the children still exist here.
        close_web_view();
        emit(window_event::Destroyed{});
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The system may end the process as soon as this returns: both files are written first,
        // by the exit path run to its end here.
        if (wparam && sink().session_ending) {
            auto end = sink().session_ending;
            end();
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Window::close_web_view() { m_web_view.reset(); }

void Win32Window::destroy() {
    close_web_view();
    if (HWND hwnd = m_hwnd.get()) ::DestroyWindow(hwnd);
}

} // namespace shell::win32
