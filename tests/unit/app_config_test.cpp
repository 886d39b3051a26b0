#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "shell/testing.hpp"
#include "tarnwick/identity.hpp"

namespace {

using nlohmann::json;

TEST(AppConfig, IdentityAddressesAndLists) {
    auto config = tarnwick::make_app_config("https://app.tarnwick.example/");
    ASSERT_TRUE(config.has_value()) << config.error().describe();
    EXPECT_EQ(config->product_name, "Tarnwick");
    EXPECT_EQ(config->version.text(), "0.2.0");
    EXPECT_EQ(config->version.major, 0u);
    EXPECT_EQ(config->version.minor, 2u);
    EXPECT_EQ(config->version.patch, 0u);
    EXPECT_TRUE(config->version.pre.empty() && config->version.build.empty());
    EXPECT_EQ(config->identifier, "com.tarnwick.desktop");
    EXPECT_EQ(config->package_name, "tarnwick-desktop");
    EXPECT_EQ(config->package_authors, "");
    EXPECT_NE(config->package_description.find("Windows"), std::string::npos);
    EXPECT_NE(config->package_description.find("macOS"), std::string::npos);
    EXPECT_EQ(config->release_base.href(), "https://app.tarnwick.example/");
    EXPECT_EQ(config->dev_base.href(), "http://localhost:3000/");
    EXPECT_EQ(config->icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(config->plugins.empty());
    EXPECT_FALSE(config->webview_fixed_runtime.has_value());
    EXPECT_FALSE(config->security.csp.has_value());
    EXPECT_FALSE(config->security.dev_csp.has_value());
    EXPECT_TRUE(config->security.headers.empty());
    EXPECT_FALSE(config->security.freeze_prototype);
    EXPECT_EQ(config->security.bridge_mode, "brownfield");
    EXPECT_FALSE(config->security.global_bridge_object);
    EXPECT_FALSE(config->security.asset_protocol);
    EXPECT_TRUE(config->security.capabilities.empty());
    ASSERT_EQ(config->windows.size(), 1u);
    EXPECT_EQ(config->windows.front().label, "main");
}

TEST(AppConfig, IdentityIsTheConfiguredOne) {
    auto config = tarnwick::make_app_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->product_name, tarnwick::identity::PRODUCT_NAME);
    EXPECT_EQ(config->version.text(), tarnwick::identity::VERSION);
    EXPECT_EQ(config->identifier, tarnwick::identity::IDENTIFIER);
    EXPECT_EQ(config->package_name, tarnwick::identity::PACKAGE_NAME);
    EXPECT_EQ(config->package_description, tarnwick::identity::DESCRIPTION);
    ASSERT_EQ(config->windows.size(), 1u);
    EXPECT_EQ(config->windows.front().label, tarnwick::identity::MAIN_WINDOW_LABEL);
    EXPECT_EQ(config->windows.front().title, tarnwick::identity::PRODUCT_NAME);
}

TEST(AppConfig, TheBuildsReleaseBaseIsTheConfiguredOne) {
    auto config = tarnwick::make_app_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->release_base.href(), tarnwick::release_base_text());
    EXPECT_TRUE(config->release_base.href().ends_with('/'));
}

TEST(AppConfig, ABaseThatDoesNotParseOrEndInASlashIsRefused) {
    for (const char* bad : {"", "not an address", "http://[::1", "https://app.tarnwick.example/app"}) {
        EXPECT_FALSE(tarnwick::make_app_config(bad).has_value()) << bad;
    }
}

TEST(AppConfig, MainWindowDefinitionHasEverySettingUnderItsKey) {
    const json settings = shell::testing::to_json(tarnwick::main_window_definition());
    const json expected = {
        {"label", "main"},
        {"create", false},
        {"url", "workspace"},
        {"title", "Tarnwick"},
        {"width", 1280.0},
        {"height", 800.0},
        {"minWidth", 800.0},
        {"minHeight", 600.0},
        {"maxWidth", nullptr},
        {"maxHeight", nullptr},
        {"x", nullptr},
        {"y", nullptr},
        {"center", true},
        {"visible", false},
        {"focus", true},
        {"resizable", true},
        {"maximizable", true},
        {"minimizable", true},
        {"closable", true},
        {"decorations", true},
        {"shadow", true},
        {"fullscreen", false},
        {"maximized", false},
        {"theme", nullptr},
        {"backgroundColor", nullptr},
        {"dragDropEnabled", false},
        {"scrollBarStyle", "fluentOverlay"},
        {"zoomHotkeysEnabled", false},
        {"browserAcceleratorKeys", true},
        {"generalAutofillEnabled", true},
        {"incognito", false},
        {"devtools", nullptr},
        {"useHttpsScheme", false},
        {"userAgent", nullptr},
        {"additionalBrowserArgs", nullptr},
        {"proxyUrl", nullptr},
        {"dataDirectory", nullptr},
        {"transparent", false},
        {"alwaysOnBottom", false},
        {"alwaysOnTop", false},
        {"visibleOnAllWorkspaces", false},
        {"contentProtected", false},
        {"skipTaskbar", false},
        {"noRedirectionBitmap", false},
        {"hiddenTitle", false},
        {"acceptFirstMouse", false},
        {"browserExtensionsEnabled", false},
        {"javascriptDisabled", false},
        {"disableInputAccessoryView", false},
        {"limitNavigationsToAppBoundDomains", false},
        {"focusable", true},
        {"allowLinkPreview", true},
        {"preventOverflow", nullptr},
        {"windowClassname", nullptr},
        {"tabbingIdentifier", nullptr},
        {"parent", nullptr},
        {"windowEffects", nullptr},
        {"trafficLightPosition", nullptr},
        {"onNewWindow", nullptr},
        {"backgroundThrottling", nullptr},
        {"dataStoreIdentifier", nullptr},
        {"profileIdentifier", nullptr},
        {"activityName", nullptr},
        {"createdByActivityName", nullptr},
        {"requestedBySceneIdentifier", nullptr},
        {"titleBarStyle", "Visible"},
    };
    EXPECT_EQ(expected.size(), 66u);
    EXPECT_EQ(settings.size(), 66u);
    for (const auto& [key, value] : expected.items()) {
        ASSERT_TRUE(settings.contains(key)) << key;
        EXPECT_EQ(settings.at(key), value) << key;
    }
}

TEST(AppConfig, DefaultsOfADefinitionThatGivesNothing) {
    const json d = shell::testing::to_json(shell::WindowConfig{});
    EXPECT_EQ(d.at("create"), true);
    EXPECT_EQ(d.at("dragDropEnabled"), true);
    EXPECT_EQ(d.at("center"), false);
    EXPECT_EQ(d.at("visible"), true);
    EXPECT_EQ(d.at("scrollBarStyle"), "default");
    EXPECT_EQ(d.at("width"), 800.0);
    EXPECT_EQ(d.at("height"), 600.0);
    EXPECT_EQ(d.at("minWidth"), nullptr);
    EXPECT_EQ(d.at("minHeight"), nullptr);
    EXPECT_EQ(d.at("url"), "index.html");
}

struct PageCase {
    const char* base;
    shell::PageRef page;
    const char* expected;
};

TEST(PageAddress, ResolvesApplicationPathsAgainstTheReleaseBase) {
    const std::vector<PageCase> cases{
        {"https://app.tarnwick.example/", shell::AppPath{"workspace"}, "https://app.tarnwick.example/workspace"},
        {"http://127.0.0.1:47300/", shell::AppPath{"workspace"}, "http://127.0.0.1:47300/workspace"},
        // A base whose path does not end in "/" loses its last segment.
        {"https://app.tarnwick.example/app", shell::AppPath{"workspace"}, "https://app.tarnwick.example/workspace"},
        {"https://app.tarnwick.example/app/", shell::AppPath{"workspace"},
         "https://app.tarnwick.example/app/workspace"},
        {"https://app.tarnwick.example/app/", shell::AppPath{"index.html"}, "https://app.tarnwick.example/app/"},
        {"https://app.tarnwick.example/app", shell::AppPath{"index.html"}, "https://app.tarnwick.example/app"},
        {"https://app.tarnwick.example/", shell::AppPath{"./index.html"}, "https://app.tarnwick.example/index.html"},
        {"https://app.tarnwick.example/", shell::AppPath{"a b?x#y"}, "https://app.tarnwick.example/a%20b?x#y"},
        {"https://app.tarnwick.example/", *shell::Url::parse("http://other.example/x"), "http://other.example/x"},
    };
    for (const auto& c : cases) {
        auto base = shell::Url::parse(c.base);
        ASSERT_TRUE(base.has_value());
        auto address = shell::resolve_page_address(c.page, *base);
        ASSERT_TRUE(address.has_value()) << c.expected;
        EXPECT_EQ(address->href(), c.expected);
    }
}

} // namespace
