// The web view on WebView2: a translator between the engine's COM interfaces and the window's seam.
// Every rule (navigation, new windows, the bridge's decoding and grant) is the shell's; the adapter
// only carries events in and answers out. Here: the shell's `Engine`, whose requests go to the view's
// core (`view_core.*`, its events in `view_events.cpp`), in order, through its request queue.

#include <memory>
#include <utility>

#include "common/engine.hpp"
#include "shell/system_win32.hpp"
#include "win32/progress_bar.hpp"
#include "win32/webview.hpp"
#include "win32/webview2/requests.hpp"
#include "win32/webview2/view_core.hpp"

namespace shell::win32 {
namespace {

class WebView2View final : public Engine {
public:
    WebView2View(const WebViewSettings& settings, EngineRules rules, MainThread& main)
        : Engine(std::move(rules), main, OfflinePageAddress::EnginesOwn, settings.background),
          m_core(std::make_shared<ViewCore>(settings, *this)), m_progress(settings.parent) {}
    ~WebView2View() override { m_core->close(); }
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    [[nodiscard]] Result<void> start() { return m_core->start(); }

    void load_address(const Url& address) override {
        if (auto wide = widen(address.href())) m_core->ask(request::Navigate{std::move(*wide)});
    }
    void set_bounds(Bounds b) override {
        const RECT rect{b.x, b.y, b.x + static_cast<LONG>(b.width), b.y + static_cast<LONG>(b.height)};
        m_progress.place(rect);
        m_core->ask(request::Bounds{rect});
    }
    void focus() override { m_core->ask(request::Focus{}); }
    void run_script(std::string_view script) override {
        if (auto wide = widen(script)) m_core->ask(request::Script{std::move(*wide)});
    }
    void set_visible(bool visible) override { m_core->ask(request::Visible{visible}); }
    void parent_moved() override { m_core->ask(request::ParentMoved{}); }
    void page_theme(Theme theme) override { m_core->ask(request::ColorScheme{theme}); }
    void reload_document() override { m_core->ask(request::Reload{}); }
    void show_offline_page(const std::string& html, const Url&, const std::optional<Url>&) override {
        // Under the engine's own address for strings (about:blank); nothing of the failed origin.
        if (auto wide = widen(html, Conversion::Lossy)) m_core->ask(request::Html{std::move(*wide)});
    }
    void show_progress(std::optional<Rgba> color) override { m_progress.show(color, background()); }

private:
    void apply_background(Rgba color) override { m_core->ask(request::Background{color}); }

    std::shared_ptr<ViewCore> m_core;
    ProgressBar m_progress;
};

} // namespace

Result<std::unique_ptr<Engine>> create_web_view(const WebViewSettings& settings, EngineRules rules, MainThread& main) {
    auto view = std::make_unique<WebView2View>(settings, std::move(rules), main);
    if (auto started = view->start(); !started) return error_of(started);
    return std::unique_ptr<Engine>(std::move(view));
}

} // namespace shell::win32
