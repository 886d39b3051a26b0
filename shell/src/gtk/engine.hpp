#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "common/engine.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/network_watch.hpp"
#include "gtk/progress_bar.hpp"

namespace shell::gtk {

// WebKitGTK behind the shell's engine interface: its signals become the interface's events and
// the shell's answers become policy decisions, loads and replies.
class WebKitEngine final : public Engine {
public:
    // `view` is the window's, packed by it; `content` carries the bridge.
    // Its timers run on `main`.
    WebKitEngine(EngineRules rules, MainThread& main, WebKitWebView* view,
                 GObjectPtr<WebKitUserContentManager> content);
    ~WebKitEngine() override;

    void load_address(const Url& address) override;
    // The view fills its window; GTK's container lays it out.
    void set_bounds(Bounds bounds) override;
    void focus() override;
    void run_script(std::string_view script) override;
    // GTK tells the view of its window's state and place itself.
    void set_visible(bool) override {}
    void parent_moved() override {}
    void reload_document() override;
    void show_offline_page(const std::string& html, const Url& failed, const std::optional<Url>& address) override;
    void show_progress(std::optional<Rgba> color) override;

    // Lets go of the view's signals before it goes away; the interface's timers stop.
    void detach();
    [[nodiscard]] WebKitWebView* view() const { return m_view; }

private:
    void apply_background(Rgba color) override;

    WebKitWebView* m_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    ProgressBar m_progress;
    // Heard from the first time the offline page shows: a network that comes back tries again.
    NetworkWatch m_network{[this] { network_available(); }};
};

} // namespace shell::gtk
