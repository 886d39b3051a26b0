#include "gtk/engine.hpp"

#include <string>

#include "common/page_style.hpp"
#include "common/reload_key.hpp"
#include "gtk/bridge.hpp"
#include "gtk/navigation.hpp"
#include "gtk/signal_guard.hpp"

namespace shell::gtk {
namespace {

std::string view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// The handlers' data is the Engine part of a WebKitEngine.
WebKitEngine& engine_of(gpointer data) { return static_cast<WebKitEngine&>(*static_cast<Engine*>(data)); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    guarded_void([&] {
        auto& engine = engine_of(data);
        // At the start the view's address is the one asked for; at the commit, where it led.
        const std::string uri = view_uri(view);
        if (event == WEBKIT_LOAD_STARTED) engine.load_started(uri);
        else if (event == WEBKIT_LOAD_COMMITTED) engine.load_committed(uri);
    });
}

// A load that was cancelled, refused or turned into a download: nothing failed to come.
bool interrupted(const GError* error) {
    if (!error) return false;
    if (error->domain == WEBKIT_NETWORK_ERROR) return error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
           error->domain == WEBKIT_DOWNLOAD_ERROR;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error, gpointer data) {
    guarded_void([&] {
        auto& engine = engine_of(data);
        const std::string failing = uri ? uri : "";
        // A document that came and broke off stays as it came.
        if (event == WEBKIT_LOAD_COMMITTED) return;
        if (interrupted(error)) engine.load_stopped(failing);
        else engine.load_failed(failing, error && error->message ? error->message : "");
    });
    // Never the engine's own error page.
    return TRUE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    guarded_void([&] { static_cast<Engine*>(data)->process_gone(); });
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    const guint modifiers = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const PressedKey key = event->keyval == GDK_KEY_F5                                ? PressedKey::F5
                           : event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R ? PressedKey::R
                                                                                      : PressedKey::Other;
    const KeyModifiers held{(modifiers & GDK_CONTROL_MASK) != 0, (modifiers & GDK_SHIFT_MASK) != 0,
                            (modifiers & GDK_MOD1_MASK) != 0, (modifiers & GDK_SUPER_MASK) != 0,
                            (modifiers & guint{GDK_HYPER_MASK | GDK_META_MASK}) != 0};
    if (!is_reload_key(key, held)) return FALSE;
    return guarded(FALSE, [&] { return static_cast<Engine*>(data)->reload_key() ? TRUE : FALSE; });
}

void add_unstyled_page_style(WebKitUserContentManager* content) {
    const std::string css(unstyled_page_css());
    // The user's level: below every rule of the page's own.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

} // namespace

WebKitEngine::WebKitEngine(EngineRules rules, MainThread& main, WebKitWebView* view,
                           GObjectPtr<WebKitUserContentManager> content)
    : Engine(std::move(rules), main, OfflinePageAddress::Given), m_view(view), m_content(std::move(content)) {
    add_unstyled_page_style(m_content.get());
    connect_navigation(m_view, this);
    connect_bridge(m_content.get(), this);
    // Every handler's data is the Engine part, so that detach() finds them all.
    Engine* self = this;
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), self);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), self);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_terminated), self);
    g_signal_connect(m_view, "key-press-event", G_CALLBACK(on_key_press), self);
}

WebKitEngine::~WebKitEngine() { detach(); }

void WebKitEngine::detach() {
    if (m_view) view_closed();
    m_progress.detach();
    m_network.stop();
    Engine* self = this;
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, self);
    if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), self);
    m_view = nullptr;
}

void WebKitEngine::load_address(const Url& address) {
    if (m_view) webkit_web_view_load_uri(m_view, address.href().c_str());
}

void WebKitEngine::set_bounds(Bounds) {}

void WebKitEngine::apply_background(Rgba c) {
    if (!m_view) return;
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

void WebKitEngine::reload_document() {
    if (m_view) webkit_web_view_reload(m_view);
}

void WebKitEngine::show_offline_page(const std::string& html, const Url&, const std::optional<Url>& address) {
    if (!m_view || !address) return;
    // WebKit's page for a failed address, which replaces the load, under the address it is given.
    webkit_web_view_load_alternate_html(m_view, html.c_str(), address->href().c_str(), nullptr);
    m_network.start();
}

void WebKitEngine::show_progress(std::optional<Rgba> color) {
    if (m_view) m_progress.show(GTK_WIDGET(m_view), color, background());
}

} // namespace shell::gtk
