#pragma once

// A web view without an engine: a child window in the view's colour that follows the navigation
// protocol. Tests drive it as the page would.

#include <string>
#include <string_view>
#include <vector>

#include "handle.hpp"
#include "webview.hpp"

namespace shell::win32 {

class StandInWebView final : public WebView {
public:
    StandInWebView(const WebViewSettings& settings, WebViewEvents events);
    ~StandInWebView() override;
    StandInWebView(const StandInWebView&) = delete;
    StandInWebView& operator=(const StandInWebView&) = delete;

    [[nodiscard]] Result<void> create(HWND parent);

    void set_bounds(const RECT& bounds) override;
    void set_background_color(std::optional<Rgba> color) override;
    void navigate(std::string_view url) override;
    void focus() override;

    // What a page would cause. Each returns what the engine would do.
    bool simulate_navigation(std::string_view url);   // true: the address was loaded
    bool simulate_new_window(std::string_view url);   // true: handled, no window of the engine's
    void simulate_web_message(std::string_view source, std::string message);

    [[nodiscard]] const std::string& current_url() const { return m_current_url; }
    [[nodiscard]] const std::vector<WebMessageReply>& replies() const { return m_replies; }
    [[nodiscard]] HWND hwnd() const { return m_hwnd.get(); }
    [[nodiscard]] const std::string& label() const { return m_label; }

    // The window procedure's side.
    void attach(HWND hwnd) { m_hwnd.reset(hwnd); }
    void detach() { (void)m_hwnd.release(); }
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    void paint_background(HDC dc);

    std::string m_label;
    WebViewEvents m_events;
    std::optional<Rgba> m_background;
    unique_hbrush m_brush;
    unique_hwnd m_hwnd;
    std::string m_current_url;
    std::vector<WebMessageReply> m_replies;
    std::shared_ptr<bool> m_alive{new bool(true)};
};

// The live stand-in of the window labelled `label`, or null. Main thread only.
[[nodiscard]] StandInWebView* standin_for(std::string_view label);

} // namespace shell::win32
