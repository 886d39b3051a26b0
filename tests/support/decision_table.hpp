#pragma once

// What the shell answers a page, as one table run on every engine: the fake engine (unit tests),
// WebKitGTK in-process (GUI tests) and the Win32 stand-in under Wine. Each engine's test makes its
// engine raise every case's event as a page would, through the engine's own adapter, and compares
// what came of it with the answer written here. The decisions are the common layer's, so the
// answers must not depend on the engine.

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/acl.hpp"
#include "shell/builder.hpp"
#include "shell/plugin.hpp"
#include "shell/window_commands.hpp"

namespace tarnwick::test::decision_table {

// The origins of the engines that load no page of theirs (the fake engine, the fake WebView2
// runtime); WebKit's test serves its own.
inline constexpr const char* RELEASE = "http://127.0.0.1:47300";
inline constexpr const char* OTHER = "http://127.0.0.1:47301";

enum class Event { Navigation, NewWindow, BridgeCall };

struct Case {
    const char* name;
    Event event;
    // Navigation and new window: the address as the engine reports it. Bridge call: the sender's
    // origin as the engine reports it. "{release}" is the origin the application's pages come
    // from, "{other}" another origin of the test's set-up.
    const char* input;
    // Navigation: "proceed" or "cancel". New window: "deny" (the engine opens no window). Bridge
    // call: "ok: " and the value's JSON, or "refused: " and the refusal text.
    const char* answer;
    // The address the rule was asked with; nullptr: the rule was not asked.
    const char* asked = nullptr;
    // Bridge calls: the command and its arguments.
    const char* command = nullptr;
    const char* args = "{}";
    // Why WebKit never raises this event, or nullptr. The case still runs on the others.
    const char* not_raised_by_webkit = nullptr;
    // New window: the origin of the page shown when it asks, and whether the user's own action
    // (a click) asked or the page's script did by itself.
    const char* opener = "{release}";
    bool gesture = false;
};

// The command's key as the shell names it; the refusals below are what the page reads.
inline const std::string SET_THEME_KEY =
    shell::command_key(shell::window_commands::WINDOW_PLUGIN, shell::window_commands::SET_THEME);
inline const char* const SET_THEME = SET_THEME_KEY.c_str();
inline constexpr const char* THROWING_COMMAND = "plugin:probe|throws";
inline constexpr const char* WEBKIT_REFUSES_IT = "WebKit refuses an address that does not parse before asking";

inline const Case CASES[] = {
    {"NavigationAllowed", Event::Navigation, "{release}/blank", "proceed", "{release}/blank"},
    {"NavigationToAFileIsCancelled", Event::Navigation, "FILE:///etc/hostname", "cancel", "file:///etc/hostname"},
    {"NavigationRuleThatThrowsCancels", Event::Navigation, "{release}/throw", "cancel", "{release}/throw"},
    {"UnparsableNavigationProceedsUnasked", Event::Navigation, "http://[::1", "proceed", nullptr, nullptr, "{}",
     WEBKIT_REFUSES_IT},
    // The parser refuses these hosts; their scheme text still names a local file.
    {"UnparsableFileNavigationIsCancelledUnasked", Event::Navigation, "file://xn--abc/x", "cancel"},
    {"UnparsableCapitalFileNavigationIsCancelledUnasked", Event::Navigation, "FILE://xn--a/x", "cancel"},
    {"NewWindowIsAskedAndDenied", Event::NewWindow, "{other}/x?q=1#f", "deny", "{other}/x?q=1#f"},
    {"NewWindowForAMailAddressIsDenied", Event::NewWindow, "mailto:someone@127.0.0.1", "deny",
     "mailto:someone@127.0.0.1"},
    {"EmptyNewWindowAddressIsAboutBlank", Event::NewWindow, "", "deny", "about:blank"},
    {"NewWindowRuleThatThrowsDenies", Event::NewWindow, "{other}/throw", "deny", "{other}/throw"},
    {"UnparsableNewWindowIsDeniedUnasked", Event::NewWindow, "http://[::1", "deny", nullptr, nullptr, "{}",
     WEBKIT_REFUSES_IT},
    {"NewWindowToAnInternationalHostIsAskedWithItsAsciiForm", Event::NewWindow, "https://m\xc3\xbcnchen.example/",
     "deny", "https://xn--mnchen-3ya.example/"},
    {"NewWindowToAHostUts46RejectsIsDeniedUnasked", Event::NewWindow,
     "https://a\xe2\x80\x8d"
     "b.example/",
     "deny", nullptr, nullptr, "{}", WEBKIT_REFUSES_IT},
    {"NewWindowToAnEncodedHostUts46RejectsIsDeniedUnasked", Event::NewWindow, "https://xn--1ug.example/", "deny",
     nullptr, nullptr, "{}", WEBKIT_REFUSES_IT},
    // A page of another origin: its own pop-ups are blocked, what the user's click opens is asked.
    {"PopUpOfAnotherOriginIsDeniedUnasked", Event::NewWindow, "{other}/x", "deny", nullptr, nullptr, "{}", nullptr,
     "{other}"},
    {"NewWindowOfAnotherOriginByAClickIsAsked", Event::NewWindow, "{other}/x", "deny", "{other}/x", nullptr, "{}",
     nullptr, "{other}", true},
    {"NewWindowOfTheReleaseOriginByAClickIsAsked", Event::NewWindow, "{other}/y", "deny", "{other}/y", nullptr, "{}",
     nullptr, "{release}", true},
    {"BridgeCallFromTheReleaseOriginRuns", Event::BridgeCall, "{release}", "ok: null", nullptr, SET_THEME,
     R"({"theme":"dark"})"},
    {"BridgeCallFromAnotherOriginIsRefused", Event::BridgeCall, "{other}",
     "refused: Command plugin:window|set_theme not allowed by ACL", nullptr, SET_THEME, R"({"theme":"dark"})"},
    {"BridgeCallFromASandboxedFrameIsRefused", Event::BridgeCall, "null",
     "refused: Command plugin:window|set_theme not allowed by ACL", nullptr, SET_THEME, R"({"theme":"dark"})"},
    {"BridgeCommandThatThrowsIsRefused", Event::BridgeCall, "{release}", "refused: command failed: boom", nullptr,
     THROWING_COMMAND},
};

// "{release}" and "{other}" replaced; origins without a trailing slash.
inline std::string expand(std::string_view text, std::string_view release, std::string_view other) {
    std::string out(text);
    for (auto [key, value] :
         {std::pair{std::string_view("{release}"), release}, std::pair{std::string_view("{other}"), other}}) {
        for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
            out.replace(at, key.size(), value);
    }
    return out;
}

// What the rules were asked, in order.
struct Asked {
    std::vector<std::string> addresses;
};

// The rules of the table's window: a path starting "/throw" makes either rule throw; the
// navigation rule refuses `file` addresses, as the program's does; the new-window rule answers
// Allow, which must open nothing all the same.
inline shell::NavigationHandler navigation_rule(Asked& asked) {
    return [&asked](const shell::Url& url) {
        asked.addresses.push_back(url.href());
        if (url.href().find("/throw") != std::string::npos) throw std::runtime_error("rule failed");
        return url.scheme() != "file";
    };
}

inline shell::NewWindowHandler new_window_rule(Asked& asked) {
    return [&asked](const shell::Url& url, shell::NewWindowFeatures) {
        asked.addresses.push_back(url.href());
        if (url.href().find("/throw") != std::string::npos) throw std::runtime_error("rule failed");
        return shell::NewWindowAnswer::Allow;
    };
}

// A plug-in whose one command throws.
inline shell::Plugin probe_plugin() {
    shell::Plugin plugin;
    plugin.name = "probe";
    plugin.commands["throws"] = [](shell::App&, const nlohmann::json&) -> shell::Result<nlohmann::json> {
        throw std::runtime_error("boom");
    };
    return plugin;
}

// The application every engine runs the table in: the probe plug-in, and the window `definition` built with
// the table's two rules. `definition` and `asked` must outlive the build.
inline shell::Builder builder(const shell::WindowConfig& definition, Asked& asked) {
    shell::Builder builder;
    builder.plugin(probe_plugin());
    builder.setup([&definition, &asked](shell::App& app) -> shell::Result<void> {
        auto window = shell::WindowBuilder::from(app, definition);
        if (!window) return std::unexpected(window.error());
        window->on_navigation(navigation_rule(asked)).on_new_window(new_window_rule(asked));
        if (auto built = window->build(); !built) return std::unexpected(built.error());
        return {};
    });
    return builder;
}

// Both commands, for the application's own pages in the window "main".
inline shell::Grant grant() {
    shell::Grant g;
    for (const char* command : {SET_THEME, THROWING_COMMAND})
        g.rows.push_back(shell::GrantRow{command, {"main"}, {}, shell::CallContext{true, {}}, std::nullopt});
    return g;
}

// The application the table runs in: its pages from `release`, the grant above.
inline shell::Context context(std::string_view release) {
    shell::Context context;
    context.config.identifier = "com.tarnwick.test";
    context.config.release_base = shell::Url::parse(std::string(release) + "/").value();
    context.grant = grant();
    return context;
}

// The message text a page's bridge sends for a call.
inline std::string message_of(const Case& c) {
    return R"({"id":1,"cmd":")" + std::string(c.command) + R"(","args":)" + c.args + "}";
}

// The case's answer, and the address the rule was asked with, as the table writes them.
inline void expect_as_written(const Case& c, const std::string& answer, const std::vector<std::string>& asked,
                              std::string_view release, std::string_view other) {
    EXPECT_EQ(answer, c.answer);
    std::vector<std::string> expected;
    if (c.asked) expected.push_back(expand(c.asked, release, other));
    EXPECT_EQ(asked, expected);
}

// Cases print as their names in test output.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

} // namespace tarnwick::test::decision_table
