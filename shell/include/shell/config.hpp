#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/types.hpp"
#include "shell/url.hpp"

namespace shell {

// A window's page: an application path resolved against the release base, or an absolute address.
struct AppPath {
    std::string path;
    friend bool operator==(const AppPath&, const AppPath&) = default;
};
using PageRef = std::variant<AppPath, Url>;

enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// A window definition. Members carry the definition's own keys; defaults are those of a
// definition that gives no value for the setting.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    PageRef url = AppPath{"index.html"};
    std::optional<std::string> userAgent;
    std::optional<std::string> additionalBrowserArgs;
    std::optional<std::string> proxyUrl;
    std::optional<std::string> dataDirectory;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
    std::optional<nlohmann::json> preventOverflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title;
    bool fullscreen = false, focus = true, focusable = true, transparent = false;
    bool maximized = false, visible = true, decorations = true;
    bool alwaysOnBottom = false, alwaysOnTop = false, visibleOnAllWorkspaces = false;
    bool contentProtected = false, skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<nlohmann::json> trafficLightPosition;
    bool hiddenTitle = false, acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    bool shadow = true;
    std::optional<nlohmann::json> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<bool> devtools;
    bool zoomHotkeysEnabled = false;
    bool browserAcceleratorKeys = true;
    bool useHttpsScheme = false;
    std::optional<Rgba> backgroundColor;
    std::optional<nlohmann::json> backgroundThrottling;
    std::optional<nlohmann::json> onNewWindow;
    bool noRedirectionBitmap = false;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool browserExtensionsEnabled = false;
    bool generalAutofillEnabled = true;
    std::optional<std::string> dataStoreIdentifier;
    std::optional<std::string> profileIdentifier;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool disableInputAccessoryView = false;
    bool limitNavigationsToAppBoundDomains = false;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
};

struct Version {
    std::uint32_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
    [[nodiscard]] std::string text() const;
};

struct SecurityConfig {
    std::optional<std::string> csp, dev_csp;
    std::map<std::string, std::string> headers;
    bool freeze_prototype = false;
    std::string bridge_mode = "brownfield";
    bool global_bridge_object = false;
    bool asset_protocol = false;
    std::vector<std::string> capabilities;
};

struct AppConfig {
    std::string product_name;
    Version version;
    std::string identifier;
    std::string package_name;
    std::string package_description;
    std::string package_authors;
    std::vector<WindowConfig> windows;
    Url release_base;
    Url dev_base;
    SecurityConfig security;
    std::optional<std::string> webview_fixed_runtime; // none: the installed runtime
    std::vector<std::string> icons;
    std::map<std::string, nlohmann::json> plugins;
};

// The address a window's page is loaded from.
[[nodiscard]] Result<Url> resolve_page_address(const PageRef& page, const Url& release_base);

} // namespace shell
