#include "gtk/page_recovery.hpp"

#include "gtk/signal_guard.hpp"

namespace shell::gtk {

void PageRecovery::attach(WebKitWebView* view) {
    detach();
    m_view = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

void PageRecovery::detach() {
    cancel_pending();
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    m_view = nullptr;
}

void PageRecovery::loading(std::string uri) {
    if (m_page.empty()) m_page = std::move(uri);
}

void PageRecovery::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    guarded_void([&] {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(view);
        if (uri && *uri) self->m_page = uri;
    });
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    guarded_void([&] {
        self->cancel_pending();
        const RecoveryStep step = self->m_rule.process_ended();
        if (step.action == RecoveryStep::Action::Stop) return;
        if (step.delay.count() == 0) {
            self->reload();
            return;
        }
        self->m_pending = g_timeout_add(static_cast<guint>(step.delay.count()), on_reload_due, self);
    });
}

gboolean PageRecovery::on_reload_due(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->m_pending = 0;
    guarded_void([&] { self->reload(); });
    return G_SOURCE_REMOVE;
}

void PageRecovery::reload() {
    // Through the navigation rule like any load.
    if (m_view && !m_page.empty()) webkit_web_view_load_uri(m_view, m_page.c_str());
}

void PageRecovery::cancel_pending() {
    if (m_pending != 0) g_source_remove(m_pending);
    m_pending = 0;
}

} // namespace shell::gtk
