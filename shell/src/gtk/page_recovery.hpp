#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "common/web_process_recovery.hpp"

namespace shell::gtk {

// Brings a web view's page back when its web process ends, by the shared reload rule. The page
// reloaded is the last one the main frame committed (or the first address asked for): never the
// navigation that was under way, which may be what brought the process down.
class PageRecovery {
public:
    PageRecovery() = default;
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;
    ~PageRecovery() { detach(); }

    void attach(WebKitWebView* view);
    void detach();
    // The window asks the view for `uri`; until a page commits, this is what a reload loads.
    void loading(std::string uri);

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_reload_due(gpointer self);
    void reload();
    void cancel_pending();

    WebKitWebView* m_view = nullptr;
    WebProcessRecovery m_rule;
    std::string m_page;
    guint m_pending = 0;
};

} // namespace shell::gtk
