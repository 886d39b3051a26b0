#include "webview_standin.hpp"

#include <algorithm>

#include "error.hpp"
#include "window_proc.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t STANDIN_CLASS[] = L"TarnwickWebViewStandIn";
// What the engine shows where a page paints nothing, when no colour is set.
constexpr COLORREF ENGINE_DEFAULT_BACKGROUND = RGB(255, 255, 255);

std::vector<StandInWebView*>& live_standins() {
    static std::vector<StandInWebView*> views;
    return views;
}

Result<void> register_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc<StandInWebView>;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = STANDIN_CLASS;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail_last_error("could not register the web view class");
    }
    return {};
}

} // namespace

StandInWebView::StandInWebView(const WebViewSettings& settings, EngineRules rules)
    : Engine(std::move(rules)), m_label(settings.label) {
    set_background(settings.background);
    live_standins().push_back(this);
}

StandInWebView::~StandInWebView() {
    *m_alive = false;
    std::erase(live_standins(), this);
    forget_object(m_hwnd.get());
    m_hwnd.reset();
}

Result<void> StandInWebView::create(HWND parent) {
    if (auto registered = register_class(); !registered) return registered;
    RECT client{};
    ::GetClientRect(parent, &client);
    HWND hwnd = ::CreateWindowExW(0, STANDIN_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                  client.right - client.left, client.bottom - client.top, parent, nullptr,
                                  ::GetModuleHandleW(nullptr), this);
    if (!hwnd) return fail_last_error("could not create the web view");
    return {};
}

void StandInWebView::set_bounds(Bounds bounds) {
    if (!m_hwnd) return;
    ::SetWindowPos(m_hwnd.get(), nullptr, bounds.x, bounds.y, static_cast<int>(bounds.width),
                   static_cast<int>(bounds.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void StandInWebView::set_background(std::optional<Rgba> color) {
    m_background = color;
    const COLORREF value = color ? RGB(color->r, color->g, color->b) : ENGINE_DEFAULT_BACKGROUND;
    m_brush.reset(::CreateSolidBrush(value));
    if (m_hwnd) ::InvalidateRect(m_hwnd.get(), nullptr, TRUE);
}

void StandInWebView::navigate(const Url& address) { (void)simulate_navigation(address.href()); }

void StandInWebView::focus() {
    if (m_hwnd) ::SetFocus(m_hwnd.get());
}

// No engine to run it: kept, so tests see what the shell asked.
void StandInWebView::run_script(std::string_view script) { m_scripts.emplace_back(script); }

bool StandInWebView::simulate_navigation(std::string_view url) {
    if (navigation_starting(url) == NavigationDecision::Cancel) return false;
    m_current_url = std::string(url);
    return true;
}

bool StandInWebView::simulate_new_window(std::string_view url) {
    // Unhandled, the engine would open a window of its own; the stand-in has none to open.
    return new_window_requested(url) == NewWindowDecision::Deny;
}

void StandInWebView::simulate_web_message(std::string_view source, std::string message) {
    std::weak_ptr<bool> alive = m_alive;
    web_message(source, std::move(message), [this, alive](Result<nlohmann::json> result) {
        if (!alive.lock()) return;
        if (result) m_replies.push_back(WebMessageReply{true, result->dump()});
        else m_replies.push_back(WebMessageReply{false, result.error().message});
    });
}

void StandInWebView::paint_background(HDC dc) {
    RECT client{};
    ::GetClientRect(m_hwnd.get(), &client);
    ::FillRect(dc, &client, m_brush.get());
}

LRESULT StandInWebView::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        paint_background(reinterpret_cast<HDC>(wparam));
        return 1;
    case WM_PRINTCLIENT:
        paint_background(reinterpret_cast<HDC>(wparam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        if (ps.fErase) paint_background(dc);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

StandInWebView* standin_for(std::string_view label) {
    for (auto* view : live_standins()) {
        if (view->label() == label) return view;
    }
    return nullptr;
}

Result<std::unique_ptr<Engine>> create_web_view(const WebViewSettings& settings, EngineRules rules) {
    auto view = std::make_unique<StandInWebView>(settings, std::move(rules));
    if (auto created = view->create(settings.parent); !created) return std::unexpected(created.error());
    return std::unique_ptr<Engine>(std::move(view));
}

} // namespace shell::win32
