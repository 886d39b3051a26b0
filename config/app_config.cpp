#include "config/app_config.hpp"

#include "tarnwick/identity.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view DEVELOPMENT_BASE = "http://localhost:3000/";

} // namespace

std::string_view release_base_text() { return identity::RELEASE_URL; }

shell::WindowConfig main_window_definition() {
    shell::WindowConfig w;
    w.label = identity::MAIN_WINDOW_LABEL;
    w.create = false;
    w.url = shell::AppPath{"workspace"};
    w.title = identity::PRODUCT_NAME;
    w.width = 1280;
    w.height = 800;
    w.minWidth = 800;
    w.minHeight = 600;
    w.center = true;
    w.visible = false;
    w.focus = true;
    w.resizable = w.maximizable = w.minimizable = w.closable = true;
    w.decorations = true;
    w.shadow = true;
    w.fullscreen = w.maximized = false;
    w.dragDropEnabled = false;
    w.scrollBarStyle = shell::ScrollBarStyle::FluentOverlay;
    w.zoomHotkeysEnabled = false;
    w.browserAcceleratorKeys = true;
    w.generalAutofillEnabled = true;
    w.incognito = false;
    w.useHttpsScheme = false;
    return w;
}

shell::Result<shell::AppConfig> make_app_config(std::string_view release_base) {
    auto release = shell::Url::parse(release_base);
    if (!release) return shell::fail("invalid release base address: " + release.error().describe());
    if (!release->href().ends_with('/')) return shell::fail("the release base address must end in \"/\"");
    auto development = shell::Url::parse(DEVELOPMENT_BASE);
    if (!development) return shell::fail("invalid development base address: " + development.error().describe());

    shell::AppConfig c{
        .product_name = std::string(identity::PRODUCT_NAME),
        .version = {identity::VERSION_MAJOR, identity::VERSION_MINOR, identity::VERSION_PATCH, "", ""},
        .identifier = std::string(identity::IDENTIFIER),
        .package_name = std::string(identity::PACKAGE_NAME),
        .package_description = std::string(identity::DESCRIPTION),
        .package_authors = "",
        .windows = {main_window_definition()},
        .release_base = std::move(*release),
        .dev_base = std::move(*development),
        .security = {},
        .webview_fixed_runtime = std::nullopt,
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
        .plugins = {},
    };
    return c;
}

} // namespace tarnwick
