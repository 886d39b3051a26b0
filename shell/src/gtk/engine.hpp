#pragma once

#include <webkit2/webkit2.h>

#include "common/engine.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/page_recovery.hpp"

namespace shell::gtk {

// WebKitGTK behind the shell's engine interface: its signals become the interface's events and
// the shell's answers become policy decisions and replies.
class WebKitEngine final : public Engine {
public:
    // `view` is the window's, packed by it; `content` carries the bridge.
    WebKitEngine(EngineRules rules, WebKitWebView* view, GObjectPtr<WebKitUserContentManager> content);
    ~WebKitEngine() override;

    void navigate(const Url& address) override;
    // The view fills its window; GTK's container lays it out.
    void set_bounds(Bounds bounds) override;
    void set_background(std::optional<Rgba> color) override;
    void focus() override;
    void run_script(std::string_view script) override;
    // GTK tells the view of its window's state and place itself.
    void set_visible(bool) override {}
    void parent_moved() override {}

    // Lets go of the view's signals before it goes away.
    void detach();
    [[nodiscard]] WebKitWebView* view() const { return m_view; }

private:
    WebKitWebView* m_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    PageRecovery m_recovery;
};

} // namespace shell::gtk
