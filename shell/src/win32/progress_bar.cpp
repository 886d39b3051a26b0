#include "progress_bar.hpp"

#include <chrono>
#include <cstdint>

#include "common/engine.hpp"
#include "common/progress_line.hpp"
#include "window_proc.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t CLASS_NAME[] = L"TarnwickProgressLine";
constexpr UINT_PTR FRAME_TIMER = 1;
constexpr UINT FRAME_MS = 16;

bool register_class(HINSTANCE instance) {
    static const bool registered = [instance] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc<ProgressBar>;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = CLASS_NAME;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

COLORREF colorref(Rgba c) { return RGB(c.r, c.g, c.b); }

} // namespace

ProgressBar::~ProgressBar() {
    if (HWND hwnd = m_hwnd.get()) forget_object(hwnd);
}

void ProgressBar::show(std::optional<Rgba> color, Rgba track) {
    if (!color) {
        if (m_hwnd) {
            ::KillTimer(m_hwnd.get(), FRAME_TIMER);
            ::ShowWindow(m_hwnd.get(), SW_HIDE);
        }
        return;
    }
    m_color = *color;
    m_track = track;
    if (!m_hwnd) {
        const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_parent, GWLP_HINSTANCE));
        if (!register_class(instance)) return;
        // Clicks go to the page beneath: it never takes the pointer.
        ::CreateWindowExW(WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, CLASS_NAME, L"", WS_CHILD | WS_CLIPSIBLINGS,
                          m_view.left, m_view.top, m_view.right - m_view.left, Engine::PROGRESS_HEIGHT, m_parent,
                          nullptr, instance, this);
        if (!m_hwnd) return;
    }
    if (!::IsWindowVisible(m_hwnd.get())) {
        m_shown_at = ::GetTickCount64();
        ::SetTimer(m_hwnd.get(), FRAME_TIMER, FRAME_MS, nullptr);
    }
    // Above the view, which is a sibling.
    ::SetWindowPos(m_hwnd.get(), HWND_TOP, m_view.left, m_view.top, m_view.right - m_view.left, Engine::PROGRESS_HEIGHT,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(m_hwnd.get(), nullptr, FALSE);
}

void ProgressBar::place(RECT view) {
    m_view = view;
    if (m_hwnd) {
        ::SetWindowPos(m_hwnd.get(), nullptr, view.left, view.top, view.right - view.left, Engine::PROGRESS_HEIGHT,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT ProgressBar::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_TIMER:
        if (wparam == FRAME_TIMER) ::InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        paint(dc);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

void ProgressBar::paint(HDC dc) const {
    RECT client{};
    ::GetClientRect(m_hwnd.get(), &client);
    const unique_hbrush track(::CreateSolidBrush(colorref(m_track)));
    ::FillRect(dc, &client, track.get());
    const double width = client.right - client.left;
    const auto elapsed = std::chrono::milliseconds(static_cast<std::int64_t>(::GetTickCount64() - m_shown_at));
    const ProgressSpan span = progress_span(width, elapsed);
    const RECT line{static_cast<LONG>(span.left), client.top, static_cast<LONG>(span.right), client.bottom};
    const unique_hbrush brush(::CreateSolidBrush(colorref(m_color)));
    if (line.right > line.left) ::FillRect(dc, &line, brush.get());
}

} // namespace shell::win32
