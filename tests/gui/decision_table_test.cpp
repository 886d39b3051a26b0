// The cross-engine decision table on WebKitGTK in this process: a real application on the GTK
// backend, real pages on 127.0.0.1, every event raised by WebKit itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/backend.hpp"
#include "decision_table.hpp"
#include "gtk/window.hpp"
#include "harness_gtk.hpp"
#include "shell/testing.hpp"

namespace {

namespace decision_table = tarnwick::test::decision_table;
using decision_table::Case;
using decision_table::Event;

// The page's own call, settled as "ok: <json>" or "refused: <text>".
std::string invoke_script(const Case& c) {
    return "try { return 'ok: ' + JSON.stringify(await window.__SHELL_BRIDGE__.invoke(" +
           nlohmann::json(c.command).dump() + ", " + c.args + ")); } catch (e) { return 'refused: ' + e; }";
}

// The same call from a sandboxed frame of the page, whose origin is opaque.
std::string sandboxed_invoke_script(const Case& c) {
    const std::string inner = "<script>window.__SHELL_BRIDGE__.invoke(" + nlohmann::json(c.command).dump() + ", " +
                              c.args +
                              ").then((v) => parent.postMessage('ok: ' + JSON.stringify(v), '*'),"
                              " (e) => parent.postMessage('refused: ' + e, '*'));</script>";
    return "const frame = document.createElement('iframe'); frame.sandbox = 'allow-scripts';"
           "frame.srcdoc = " +
           nlohmann::json(inner).dump() +
           ";"
           "const heard = new Promise((resolve) => addEventListener('message',"
           " (e) => { if (e.source === frame.contentWindow) resolve(e.data); }));"
           "document.body.appendChild(frame); return await heard;";
}

// `text` as one query value.
std::string encode_component(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 15]);
        }
    }
    return out;
}

// Every navigation decision the views of this process ask, with its address, whatever handler answers it.
struct PolicyAsks {
    std::vector<std::string> uris;
    guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(signal, 0, on_emission, this, nullptr);
    PolicyAsks() = default;
    PolicyAsks(const PolicyAsks&) = delete;
    PolicyAsks& operator=(const PolicyAsks&) = delete;
    ~PolicyAsks() { g_signal_remove_emission_hook(signal, hook); }

    static gboolean on_emission(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
        if (g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            static_cast<PolicyAsks*>(data)->uris.emplace_back(uri ? uri : "");
        }
        return TRUE; // stays for later emissions
    }
};

class WebKitDecisions : public ::testing::TestWithParam<Case> {};

TEST_P(WebKitDecisions, AnswerAsTheTableSays) {
    const Case& c = GetParam();
    if (c.not_raised_by_webkit) GTEST_SKIP() << c.not_raised_by_webkit;
    tarnwick::test::FixtureServer release_server;
    tarnwick::test::FixtureServer other_server;
    const std::string release = release_server.origin();
    const std::string other = other_server.origin();

    decision_table::Asked asked;
    shell::WindowConfig definition;
    definition.label = "main";
    definition.url = shell::AppPath{"blank"};
    definition.visible = false;

    shell::Builder builder = decision_table::builder(definition, asked);
    auto app = shell::testing::build(builder, decision_table::context(release), shell::make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();

    std::string answer;
    std::vector<std::string> asked_in_case;
    auto run_case = [&](shell::App& handle) {
        auto* native = dynamic_cast<shell::gtk::GtkNativeWindow*>(shell::testing::native_window(handle, "main"));
        ASSERT_NE(native, nullptr);
        WebKitWebView* view = native->web_view();
        ASSERT_TRUE(tarnwick::test::wait_loaded(view, release + "/blank"));
        asked.addresses.clear();
        const std::string input = decision_table::expand(c.input, release, other);

        switch (c.event) {
        case Event::Navigation: {
            // What WebKit did with the load: a navigation that goes ahead starts; one refused at
            // the policy decision leaves no trace.
            std::vector<std::pair<WebKitLoadEvent, std::string>> loads;
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                                 static_cast<decltype(loads)*>(data)->emplace_back(event, webkit_web_view_get_uri(v));
                             }),
                             &loads);
            const auto parsed = shell::Url::parse(input);
            const std::string target = parsed ? parsed->href() : input;
            auto seen = [&](WebKitLoadEvent event) {
                return std::find(loads.begin(), loads.end(), std::pair{event, target}) != loads.end();
            };
            // WebKit's own policy decision, whoever answers it: the shell had the address to decide.
            PolicyAsks policy_asks;
            webkit_web_view_load_uri(view, input.c_str());
            ASSERT_TRUE(tarnwick::test::pump_until([&] { return !policy_asks.uris.empty(); }));
            EXPECT_EQ(policy_asks.uris.front(), target);
            if (c.asked) {
                ASSERT_TRUE(tarnwick::test::pump_until([&] { return !asked.addresses.empty(); }));
            }
            asked_in_case = asked.addresses;
            // A round trip through the page's process: a load that was let through has started by then.
            EXPECT_EQ(tarnwick::test::run_script(view, "return 0;"), "0");
            tarnwick::test::pump_pending();
            if (seen(WEBKIT_LOAD_STARTED)) {
                EXPECT_TRUE(tarnwick::test::pump_until([&] { return seen(WEBKIT_LOAD_FINISHED); }));
                answer = "proceed";
            } else {
                EXPECT_EQ(tarnwick::test::run_script(view, "return location.href;"),
                          nlohmann::json(release + "/blank").dump());
                answer = "cancel";
            }
            g_signal_handlers_disconnect_by_data(view, &loads);
            break;
        }
        case Event::NewWindow: {
            const std::size_t before = tarnwick::test::application_windows();
            const std::string opener = decision_table::expand(c.opener, release, other);
            std::string opened;
            if (c.gesture) {
                // A script run by the host counts as the user's gesture, as a click's handler does.
                if (opener != release) {
                    webkit_web_view_load_uri(view, (opener + "/blank").c_str());
                    ASSERT_TRUE(tarnwick::test::wait_loaded(view, opener + "/blank"));
                    asked.addresses.clear();
                }
                const std::string call =
                    input.empty() ? "window.open()" : "window.open(" + nlohmann::json(input).dump() + ")";
                opened = nlohmann::json::parse(
                             tarnwick::test::run_script(view, "return " + call + " === null ? 'none' : 'a window';"))
                             .get<std::string>();
            } else {
                // The page asks by itself as it loads.
                std::string page = opener + "/opener";
                if (!input.empty()) page += "?to=" + encode_component(input);
                webkit_web_view_load_uri(view, page.c_str());
                ASSERT_TRUE(tarnwick::test::wait_loaded(view, page));
                opened = nlohmann::json::parse(tarnwick::test::run_script(view, "return document.title;"))
                             .get<std::string>();
                // Its own navigation was asked first.
                ASSERT_FALSE(asked.addresses.empty());
                EXPECT_EQ(asked.addresses.front(), page);
                asked.addresses.erase(asked.addresses.begin());
            }
            tarnwick::test::pump_pending();
            asked_in_case = asked.addresses;
            answer = opened == "none" && tarnwick::test::application_windows() == before ? "deny" : "opened: " + opened;
            break;
        }
        case Event::BridgeCall: {
            if (input == other) {
                webkit_web_view_load_uri(view, (other + "/blank").c_str());
                ASSERT_TRUE(tarnwick::test::wait_loaded(view, other + "/blank"));
            }
            const std::string script = input == "null" ? sandboxed_invoke_script(c) : invoke_script(c);
            const std::string result = tarnwick::test::run_script(view, script);
            // WebKit asks the navigation rule for a frame's navigations too, so what it was asked here is
            // not the call's business.
            answer = result.starts_with("\"") ? nlohmann::json::parse(result).get<std::string>() : result;
            break;
        }
        }
    };
    const int code = shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Ready>(event)) return;
        run_case(handle);
        handle.exit(0);
    });
    EXPECT_EQ(code, 0);
    decision_table::expect_as_written(c, answer, asked_in_case, release, other);
}

INSTANTIATE_TEST_SUITE_P(Table, WebKitDecisions, ::testing::ValuesIn(decision_table::CASES), decision_table::case_name);

} // namespace
