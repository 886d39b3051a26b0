#include <gtest/gtest.h>

#include <string>

#include "config/permissions.hpp"
#include "shell/acl.hpp"

namespace {

using shell::label_matches;

shell::Url url(std::string_view text) { return shell::Url::parse(text).value(); }

const shell::Url LOCAL_ORIGIN = url("http://127.0.0.1:47300/");

shell::Result<void> call(std::string command, std::string_view page, std::string window = "main",
                         std::string webview = "main") {
    return shell::check_call(tarnwick::make_grant(),
                             shell::CallOrigin{std::move(command), std::move(window), std::move(webview), url(page)},
                             LOCAL_ORIGIN);
}

void expect_refused(const shell::Result<void>& result, const std::string& command, const std::string& what) {
    ASSERT_FALSE(result.has_value()) << what;
    EXPECT_EQ(result.error().message, "Command " + command + " not allowed by ACL") << what;
}

TEST(LabelMatches, ShellStyleWildcards) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},    {"main", "Main", false},    {"main", "main ", false},
        {"main", "mai", false},    {"main", "", false},        {"", "", true},
        {"*", "", true},           {"*", "any label", true},   {"m?in", "main", true},
        {"m?in", "min", false},    {"ma*", "main", true},      {"*n", "main", true},
        {"*a*n", "main", true},    {"a*b*c", "abxbc", true},   {"a*b*c", "abxbd", false},
        {"**", "x", true},         {"[mn]ain", "nain", true},  {"[!m]ain", "main", false},
        {"[^m]ain", "rain", true}, {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},
        {"[]]", "]", true},        {"[", "[", true},           {"\\*", "*", true},
        {"\\*", "a", false},       {"main-*", "main-2", true},
    };
    for (const auto& [pattern, label, expected] : cases)
        EXPECT_EQ(label_matches(pattern, label), expected) << '"' << pattern << "\" vs \"" << label << '"';
}

TEST(Grant, HasExactlyTheTwoWindowRows) {
    const shell::Grant grant = tarnwick::make_grant();
    ASSERT_EQ(grant.rows.size(), 2u);
    EXPECT_EQ(grant.rows[0].command, "plugin:window|set_background_color");
    EXPECT_EQ(grant.rows[1].command, "plugin:window|set_theme");
    for (const auto& row : grant.rows) {
        EXPECT_EQ(row.windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(row.webviews.empty());
        EXPECT_TRUE(row.context.local);
        EXPECT_FALSE(row.scope.has_value());
    }
}

TEST(CheckCall, AllowsTheTwoCommandsFromTheLocalOriginInTheMainWindow) {
    for (const char* command : {"plugin:window|set_theme", "plugin:window|set_background_color"}) {
        EXPECT_TRUE(call(command, "http://127.0.0.1:47300/workspace").has_value()) << command;
        EXPECT_TRUE(call(command, "http://127.0.0.1:47300/other/page?x=1#y").has_value()) << command;
        EXPECT_TRUE(call(command, "tarnwick://localhost/index.html").has_value()) << command;
    }
}

TEST(CheckCall, RefusesOtherOrigins) {
    const char* pages[] = {
        "http://127.0.0.1:47301/workspace",
        "https://127.0.0.1:47300/workspace",
        "http://localhost:47300/workspace",
        "http://127.0.0.2:47300/",
        "http://127.0.0.1/workspace",
        "http://127.0.0.1.evil.test:47300/",
        "http://127.0.0.1@evil.test:47300/",
        "http://evil.test/http://127.0.0.1:47300/",
        "http://evil.test/?http://127.0.0.1:47300/",
        "data:text/html,<p>x</p>",
        "about:blank",
        "file:///workspace",
        "blob:http://127.0.0.1:47301/1b2c",
    };
    for (const char* page : pages)
        expect_refused(call("plugin:window|set_theme", page), "plugin:window|set_theme", page);
    // A host that only looks like the local one with a port is not an address at all.
    EXPECT_FALSE(shell::Url::parse("http://127.0.0.1:47300.evil.test/").has_value());
}

TEST(CheckCall, RefusesOtherWindows) {
    for (const char* window : {"Main", "main ", "", "other", "main2"})
        expect_refused(call("plugin:window|set_background_color", "http://127.0.0.1:47300/", window),
                       "plugin:window|set_background_color", window);
    // No row names web views, so a web view labelled main in another window gains nothing.
    expect_refused(call("plugin:window|set_theme", "http://127.0.0.1:47300/", "other", "main"),
                   "plugin:window|set_theme", "web view main");
}

TEST(CheckCall, RefusesEveryOtherCommandNamingIt) {
    for (const char* command :
         {"plugin:event|listen", "plugin:event|emit", "plugin:window|theme", "plugin:window|set_title",
          "plugin:window-state|save_window_state", "plugin:window-state|restore_state", "plugin:Window|set_theme",
          "plugin:window|set_theme ", "set_theme", "window|set_theme", "plugin:|set_theme", ""})
        expect_refused(call(command, "http://127.0.0.1:47300/workspace"), command, command);
}

TEST(CheckCall, HonoursWebViewPatternsAndRemoteContexts) {
    shell::Grant grant{.rows = {
                           {"plugin:demo|ping", {}, {"panel-*"}, {.local = true, .remote_pattern = {}}, std::nullopt},
                           {"plugin:demo|pong",
                            {"main"},
                            {},
                            {.local = false, .remote_pattern = "https://*.partner.test/*"},
                            std::nullopt},
                       }};
    auto check = [&](std::string command, std::string webview, std::string_view page) {
        return shell::check_call(grant, shell::CallOrigin{std::move(command), "main", std::move(webview), url(page)},
                                 LOCAL_ORIGIN);
    };
    EXPECT_TRUE(check("plugin:demo|ping", "panel-1", "http://127.0.0.1:47300/").has_value());
    EXPECT_FALSE(check("plugin:demo|ping", "main", "http://127.0.0.1:47300/").has_value());
    EXPECT_TRUE(check("plugin:demo|pong", "x", "https://www.partner.test/a").has_value());
    EXPECT_FALSE(check("plugin:demo|pong", "x", "http://127.0.0.1:47300/").has_value());
}

} // namespace
