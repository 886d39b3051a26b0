#include "gtk/web_view.hpp"

#include <filesystem>

namespace shell::gtk {
namespace {

void apply_proxy(WebKitWebsiteDataManager* manager, const std::optional<std::string>& proxy) {
    if (!proxy) return;
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

// The engine never zooms on its own: any zoom it applies is put back.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// The program writes no file of the page's choosing: every download is cancelled before it has a
// destination, and one that asks for a destination anyway gets none.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    webkit_download_cancel(download);
}

GObjectPtr<WebKitWebContext> refuse_downloads(GObjectPtr<WebKitWebContext> context) {
    g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
}

} // namespace

GObjectPtr<WebKitWebContext> WebContexts::for_window(const WindowConfig& config) {
    if (config.incognito) {
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new_ephemeral());
        apply_proxy(manager.get(), config.proxyUrl);
        return refuse_downloads(
            GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get())));
    }
    const std::filesystem::path data_root = std::filesystem::path(g_get_user_data_dir()) / m_identifier;
    std::filesystem::path data = data_root;
    if (config.dataDirectory) data = data_root / *config.dataDirectory; // an absolute path replaces the root
    const std::string key = data.string();
    if (auto found = m_persistent.find(key); found != m_persistent.end()) return found->second;

    const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / m_identifier).string();
    GObjectPtr<WebKitWebsiteDataManager> manager(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", key.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
    apply_proxy(manager.get(), config.proxyUrl);
    GObjectPtr<WebKitWebContext> context =
        refuse_downloads(GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get())));
    m_persistent.emplace(key, context);
    return context;
}

Result<WebKitWebView*> create_web_view(const EngineSettings& engine, const WindowConfig& config,
                                       WebKitWebContext* context, WebKitUserContentManager* content) {
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), engine.devtools);
    webkit_settings_set_enable_javascript(settings.get(), engine.script);
    // Scripted window.open must reach the new-window rule instead of the popup blocker.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    if (config.userAgent) webkit_settings_set_user_agent(settings.get(), config.userAgent->c_str());

    GObject* object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings.get(), nullptr));
    if (!object) return fail("The web view could not be created");
    auto* view = WEBKIT_WEB_VIEW(object);
    if (!engine.zoom) g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    return view;
}

} // namespace shell::gtk
