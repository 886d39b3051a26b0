#pragma once

// A web view without an engine: a child window in the view's colour that follows the navigation
// protocol. Tests drive it as the page would.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handle.hpp"
#include "webview.hpp"

namespace shell::win32 {

// What the stand-in answered a web message: a JSON value on success, else the error text.
struct WebMessageReply {
    bool ok = false;
    std::string payload;
};

class StandInWebView final : public Engine {
public:
    StandInWebView(const WebViewSettings& settings, EngineRules rules);
    ~StandInWebView() override;
    StandInWebView(const StandInWebView&) = delete;
    StandInWebView& operator=(const StandInWebView&) = delete;

    [[nodiscard]] Result<void> create(HWND parent);

    void navigate(const Url& address) override;
    void set_bounds(Bounds bounds) override;
    void set_background(std::optional<Rgba> color) override;
    void focus() override;
    void run_script(std::string_view script) override;

    // What a page would cause. Each returns what the engine would do.
    bool simulate_navigation(std::string_view url);   // true: the address was loaded
    bool simulate_new_window(std::string_view url);   // true: handled, no window of the engine's
    void simulate_web_message(std::string_view source, std::string message);

    [[nodiscard]] const std::string& current_url() const { return m_current_url; }
    [[nodiscard]] const std::vector<WebMessageReply>& replies() const { return m_replies; }
    [[nodiscard]] const std::vector<std::string>& scripts() const { return m_scripts; }
    [[nodiscard]] HWND hwnd() const { return m_hwnd.get(); }
    [[nodiscard]] const std::string& label() const { return m_label; }

    // The window procedure's side.
    void attach(HWND hwnd) { m_hwnd.reset(hwnd); }
    void detach() { (void)m_hwnd.release(); }
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    void paint_background(HDC dc);

    std::string m_label;
    std::optional<Rgba> m_background;
    unique_hbrush m_brush;
    unique_hwnd m_hwnd;
    std::string m_current_url;
    std::vector<WebMessageReply> m_replies;
    std::vector<std::string> m_scripts;
    std::shared_ptr<bool> m_alive{new bool(true)};
};

// The live stand-in of the window labelled `label`, or null. Main thread only.
[[nodiscard]] StandInWebView* standin_for(std::string_view label);

} // namespace shell::win32
