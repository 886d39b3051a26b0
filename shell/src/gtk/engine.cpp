#include "gtk/engine.hpp"

#include <string>

#include "gtk/bridge.hpp"
#include "gtk/navigation.hpp"

namespace shell::gtk {
namespace {

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    try {
        static_cast<Engine*>(data)->load_failed(uri ? uri : "", error && error->message ? error->message : "");
    } catch (...) {
    }
    // WebKit shows its own error page.
    return FALSE;
}

} // namespace

WebKitEngine::WebKitEngine(EngineRules rules, WebKitWebView* view, GObjectPtr<WebKitUserContentManager> content)
    : Engine(std::move(rules)), m_view(view), m_content(std::move(content)) {
    connect_navigation(m_view, this);
    connect_bridge(m_content.get(), this);
    m_recovery.attach(m_view, this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), static_cast<Engine*>(this));
}

WebKitEngine::~WebKitEngine() { detach(); }

void WebKitEngine::detach() {
    // The handlers were connected with the Engine part as their data.
    m_recovery.detach();
    Engine* self = this;
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, self);
    if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), self);
    m_view = nullptr;
}

void WebKitEngine::navigate(const Url& address) {
    if (!m_view) return;
    m_recovery.loading(address.href());
    webkit_web_view_load_uri(m_view, address.href().c_str());
}

void WebKitEngine::set_bounds(Bounds) {}

void WebKitEngine::set_background(std::optional<Rgba> color) {
    if (!m_view) return;
    const Rgba c = color.value_or(Rgba{255, 255, 255, 255});
    const GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(m_view, &rgba);
}

void WebKitEngine::focus() {
    if (m_view) gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void WebKitEngine::run_script(std::string_view script) {
    if (!m_view) return;
    const std::string text(script);
    webkit_web_view_evaluate_javascript(m_view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

} // namespace shell::gtk
