// Every setting of a window definition under its key, for tests that inspect definitions.
#include "shell/testing.hpp"

namespace shell::testing {

namespace {

template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

nlohmann::json theme_json(const std::optional<Theme>& theme) {
    if (!theme) return nullptr;
    return *theme == Theme::Dark ? "dark" : "light";
}

nlohmann::json color_json(const std::optional<Rgba>& color) {
    if (!color) return nullptr;
    return nlohmann::json::array({color->r, color->g, color->b, color->a});
}

nlohmann::json page_json(const PageRef& page) {
    if (const auto* path = std::get_if<AppPath>(&page)) return path->path;
    return std::get<Url>(page).href();
}

const char* title_bar_style_text(TitleBarStyle style) {
    switch (style) {
    case TitleBarStyle::Visible:
        return "Visible";
    case TitleBarStyle::Transparent:
        return "Transparent";
    case TitleBarStyle::Overlay:
        return "Overlay";
    }
    return "Visible";
}

} // namespace

nlohmann::json to_json(const WindowConfig& c) {
    nlohmann::json j = nlohmann::json::object();
    j["label"] = c.label;
    j["create"] = c.create;
    j["url"] = page_json(c.url);
    j["userAgent"] = optional_json(c.userAgent);
    j["additionalBrowserArgs"] = optional_json(c.additionalBrowserArgs);
    j["proxyUrl"] = optional_json(c.proxyUrl);
    j["dataDirectory"] = optional_json(c.dataDirectory);
    j["dragDropEnabled"] = c.dragDropEnabled;
    j["center"] = c.center;
    j["x"] = optional_json(c.x);
    j["y"] = optional_json(c.y);
    j["width"] = c.width;
    j["height"] = c.height;
    j["minWidth"] = optional_json(c.minWidth);
    j["minHeight"] = optional_json(c.minHeight);
    j["maxWidth"] = optional_json(c.maxWidth);
    j["maxHeight"] = optional_json(c.maxHeight);
    j["preventOverflow"] = optional_json(c.preventOverflow);
    j["resizable"] = c.resizable;
    j["maximizable"] = c.maximizable;
    j["minimizable"] = c.minimizable;
    j["closable"] = c.closable;
    j["title"] = c.title;
    j["fullscreen"] = c.fullscreen;
    j["focus"] = c.focus;
    j["focusable"] = c.focusable;
    j["transparent"] = c.transparent;
    j["maximized"] = c.maximized;
    j["visible"] = c.visible;
    j["decorations"] = c.decorations;
    j["alwaysOnBottom"] = c.alwaysOnBottom;
    j["alwaysOnTop"] = c.alwaysOnTop;
    j["visibleOnAllWorkspaces"] = c.visibleOnAllWorkspaces;
    j["contentProtected"] = c.contentProtected;
    j["skipTaskbar"] = c.skipTaskbar;
    j["windowClassname"] = optional_json(c.windowClassname);
    j["theme"] = theme_json(c.theme);
    j["titleBarStyle"] = title_bar_style_text(c.titleBarStyle);
    j["trafficLightPosition"] = optional_json(c.trafficLightPosition);
    j["hiddenTitle"] = c.hiddenTitle;
    j["acceptFirstMouse"] = c.acceptFirstMouse;
    j["tabbingIdentifier"] = optional_json(c.tabbingIdentifier);
    j["shadow"] = c.shadow;
    j["windowEffects"] = optional_json(c.windowEffects);
    j["incognito"] = c.incognito;
    j["parent"] = optional_json(c.parent);
    j["devtools"] = optional_json(c.devtools);
    j["zoomHotkeysEnabled"] = c.zoomHotkeysEnabled;
    j["browserAcceleratorKeys"] = c.browserAcceleratorKeys;
    j["useHttpsScheme"] = c.useHttpsScheme;
    j["backgroundColor"] = color_json(c.backgroundColor);
    j["backgroundThrottling"] = optional_json(c.backgroundThrottling);
    j["onNewWindow"] = optional_json(c.onNewWindow);
    j["noRedirectionBitmap"] = c.noRedirectionBitmap;
    j["javascriptDisabled"] = c.javascriptDisabled;
    j["allowLinkPreview"] = c.allowLinkPreview;
    j["browserExtensionsEnabled"] = c.browserExtensionsEnabled;
    j["generalAutofillEnabled"] = c.generalAutofillEnabled;
    j["dataStoreIdentifier"] = optional_json(c.dataStoreIdentifier);
    j["profileIdentifier"] = optional_json(c.profileIdentifier);
    j["activityName"] = optional_json(c.activityName);
    j["createdByActivityName"] = optional_json(c.createdByActivityName);
    j["requestedBySceneIdentifier"] = optional_json(c.requestedBySceneIdentifier);
    j["disableInputAccessoryView"] = c.disableInputAccessoryView;
    j["limitNavigationsToAppBoundDomains"] = c.limitNavigationsToAppBoundDomains;
    j["scrollBarStyle"] = c.scrollBarStyle == ScrollBarStyle::FluentOverlay ? "fluentOverlay" : "default";
    return j;
}

} // namespace shell::testing
