// The web view's side of the window: navigation and new-window rules, bridge messages, colours.

#include <gtest/gtest.h>

#include "fake_webview2/fake_client.hpp"
#include "harness_win32.hpp"
#include <thread>

#include "common/backend.hpp"
#include "decision_table.hpp"
#include "shell/testing.hpp"

namespace {

using namespace tarnwick::test;
using shell::Rgba;

struct Asked {
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
};

std::function<void(shell::WindowBuilder&)> rules(Asked& asked) {
    return [&asked](shell::WindowBuilder& b) {
        b.on_navigation([&asked](const shell::Url& url) {
            asked.navigations.push_back(url.href());
            return url.scheme() != "file";
        });
        // Asks for a window of the engine's own: the shell must still open none.
        b.on_new_window([&asked](const shell::Url& url, shell::NewWindowFeatures) {
            asked.new_windows.push_back(url.href());
            return shell::NewWindowAnswer::Allow;
        });
    };
}

TEST(Win32WebView, FirstLoadAsksTheNavigationRule) {
    Asked asked;
    Outcome outcome;
    run({.customise = rules(asked),
         .body =
             [&](shell::App&, shell::Window&) {
                 ASSERT_EQ(asked.navigations.size(), 1u);
                 EXPECT_EQ(asked.navigations[0], "http://127.0.0.1:47300/workspace");
                 EXPECT_EQ(view_of("main")->current_url(), "http://127.0.0.1:47300/workspace");
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32WebView, FileNavigationsAreRefusedAndThePageStays) {
    Asked asked;
    Outcome outcome;
    run({.customise = rules(asked),
         .body =
             [&](shell::App&, shell::Window&) {
                 auto* view = view_of("main");
                 const std::string start = view->current_url();
                 struct Case {
                     const char* url;
                     bool loads;
                     const char* asked_as;
                 };
                 const Case cases[] = {
                     {"file:///C:/x", false, "file:///C:/x"},
                     {"FILE:///C:/x", false, "file:///C:/x"},
                     {"about:blank", true, "about:blank"},
                     {"HTTPS://Example.TEST", true, "https://example.test/"},
                 };
                 std::string current = start;
                 for (const auto& c : cases) {
                     asked.navigations.clear();
                     EXPECT_EQ(view->simulate_navigation(c.url), c.loads) << c.url;
                     ASSERT_EQ(asked.navigations.size(), 1u) << c.url;
                     EXPECT_EQ(asked.navigations[0], c.asked_as);
                     if (c.loads) current = c.url;
                     EXPECT_EQ(view->current_url(), current) << c.url;
                 }
                 // An address the parser refuses is let through without asking.
                 asked.navigations.clear();
                 EXPECT_TRUE(view->simulate_navigation("http://[::1"));
                 EXPECT_TRUE(asked.navigations.empty());
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32WebView, NewWindowRequestsAreAskedNormalisedAndOpenNothing) {
    Asked asked;
    Outcome outcome;
    run({.customise = rules(asked),
         .body =
             [&](shell::App&, shell::Window&) {
                 auto* view = view_of("main");
                 const int before = thread_windows();
                 const std::string page = view->current_url();
                 // Asked from the page once it is shown: a pop-up before that is from no page of the application.
                 ASSERT_TRUE(tarnwick::test::wait_for_page_shown(0, page));
                 struct Case {
                     const char* url;
                     const char* asked_as;
                 };
                 const Case cases[] = {
                     {"", "about:blank"},
                     {"HTTP://EXAMPLE.TEST", "http://example.test/"},
                     {"https://example.test/a?b=c#d", "https://example.test/a?b=c#d"},
                     {"mailto:someone@example.test", "mailto:someone@example.test"},
                     {"file:///C:/x", "file:///C:/x"},
                 };
                 for (const auto& c : cases) {
                     asked.new_windows.clear();
                     EXPECT_TRUE(view->simulate_new_window(c.url)) << c.url;
                     ASSERT_EQ(asked.new_windows.size(), 1u) << c.url;
                     EXPECT_EQ(asked.new_windows[0], c.asked_as);
                 }
                 // Unparsable: refused without asking.
                 asked.new_windows.clear();
                 EXPECT_TRUE(view->simulate_new_window("not an address"));
                 EXPECT_TRUE(asked.new_windows.empty());
                 EXPECT_EQ(thread_windows(), before);
                 EXPECT_EQ(view->current_url(), page);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32WebView, BridgeCallsAreCheckedAgainstTheSendersOrigin) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 HWND hwnd = native_of("main");
                 auto call = [&](const char* source, const std::string& message) -> WebMessageReply {
                     const std::size_t before = view->replies().size();
                     view->simulate_web_message(source, message);
                     EXPECT_TRUE(pump_until([&] { return view->replies().size() > before; }));
                     EXPECT_EQ(view->replies().size(), before + 1);
                     return view->replies().empty() ? WebMessageReply{} : view->replies().back();
                 };
                 const std::string dark = R"({"id":1,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})";

                 // Another origin shown in the same window: refused, nothing changes.
                 auto refused = call("http://127.0.0.1:47301/page", dark);
                 EXPECT_FALSE(refused.ok);
                 EXPECT_EQ(refused.payload, "Command plugin:window|set_theme not allowed by ACL");
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Dark), shell::Theme::Light);

                 auto themed = call("http://127.0.0.1:47300/workspace", dark);
                 EXPECT_TRUE(themed.ok) << themed.payload;
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Light), shell::Theme::Dark);

                 auto colored =
                     call("http://127.0.0.1:47300/workspace",
                          R"({"id":2,"cmd":"plugin:window|set_background_color","args":{"color":[1,2,3,255]}})");
                 EXPECT_TRUE(colored.ok) << colored.payload;
                 EXPECT_EQ(erased_color(hwnd), RGB(1, 2, 3));
                 EXPECT_EQ(erased_color(view->hwnd()), RGB(1, 2, 3));

                 // A sender without an address is refused by the window itself.
                 EXPECT_FALSE(call("", dark).ok);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// The sender's address is the engine's, never the message's: whatever a message from another
// origin claims or carries, it gets the grant's refusal, exactly, and changes nothing.
TEST(Win32WebView, AMessageFromAnotherSourceIsRefusedWhateverItClaims) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 HWND hwnd = native_of("main");
                 const COLORREF frame = erased_color(hwnd);
                 const std::string theme = R"("cmd":"plugin:window|set_theme")";
                 const std::string color = R"("cmd":"plugin:window|set_background_color")";
                 const std::string theme_refused = "Command plugin:window|set_theme not allowed by ACL";
                 const std::string color_refused = "Command plugin:window|set_background_color not allowed by ACL";
                 struct Case {
                     std::string message;
                     std::string refusal;
                 };
                 const std::vector<Case> cases{
                     {R"({"id":1,)" + theme + R"(,"args":{"theme":"dark"},"origin":"http://127.0.0.1:47300"})",
                      theme_refused},
                     {R"({"id":1,)" + theme +
                          R"(,"args":{"theme":"dark"},"source":"http://127.0.0.1:47300/workspace"})",
                      theme_refused},
                     {R"({"id":1,)" + theme + R"(,"args":{"theme":"dark","origin":"http://127.0.0.1:47300"}})",
                      theme_refused},
                     {R"({"id":1,)" + theme + R"(,"args":"dark"})", theme_refused},
                     {R"({"id":1,)" + theme + R"(,"args":null})", theme_refused},
                     {R"({)" + theme + R"(})", theme_refused},
                     {R"({"id":2,)" + color + R"(,"args":{"color":[1,2,3,255]},"origin":"http://127.0.0.1:47300"})",
                      color_refused},
                     {R"({"id":3,"cmd":"plugin:window|set_theme\u0000","args":{"theme":"dark"}})",
                      std::string("Command plugin:window|set_theme\0 not allowed by ACL", 51)},
                 };
                 for (const char* source : {"http://127.0.0.1:47301/workspace", "https://127.0.0.1:47300/workspace",
                                            "http://localhost:47300/workspace", "about:blank"}) {
                     for (const auto& c : cases) {
                         const std::size_t before = view->replies().size();
                         view->simulate_web_message(source, c.message);
                         ASSERT_TRUE(pump_until([&] { return view->replies().size() > before; })) << c.message;
                         const auto reply = view->replies().back();
                         EXPECT_FALSE(reply.ok) << source << " " << c.message;
                         EXPECT_EQ(reply.payload, c.refusal) << source << " " << c.message;
                     }
                 }
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Dark), shell::Theme::Light);
                 EXPECT_EQ(erased_color(hwnd), frame);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32WebView, BackgroundsArePaintedAndFollowChanges) {
    const Rgba frame{200, 30, 40, 255}, page{20, 160, 60, 255}, later{11, 12, 14, 255};
    Outcome outcome;
    run({.customise = [&](shell::WindowBuilder& b) { b.background_color(frame).webview_background_color(page); },
         .body =
             [&](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 HWND view = view_of("main")->hwnd();
                 EXPECT_EQ(erased_color(hwnd), rgb(frame));
                 EXPECT_EQ(erased_color(view), rgb(page));

                 ASSERT_TRUE(window.show());
                 ::UpdateWindow(hwnd);
                 const POINT middle{400, 300};
                 EXPECT_TRUE(pump_until([&] { return shown_color(view, middle) == rgb(page); }))
                     << std::hex << shown_color(view, middle);

                 ASSERT_TRUE(window.set_background_color(later));
                 EXPECT_EQ(erased_color(hwnd), rgb(later));
                 EXPECT_EQ(erased_color(view), rgb(later));
                 EXPECT_TRUE(pump_until([&] { return shown_color(view, middle) == rgb(later); }))
                     << std::hex << shown_color(view, middle);

                 // Translucent: the engine takes only opaque or clear (anything else it refuses), so opaque.
                 ASSERT_TRUE(window.set_background_color(Rgba{1, 2, 3, 128}));
                 EXPECT_EQ(erased_color(view), RGB(1, 2, 3));

                 // Cleared: the system's window colour for the frame, white for the empty page.
                 ASSERT_TRUE(window.set_background_color(std::nullopt));
                 EXPECT_EQ(erased_color(hwnd), ::GetSysColor(COLOR_WINDOW));
                 EXPECT_EQ(erased_color(view), RGB(255, 255, 255));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// The log's lines from `first` on that start with one of `prefixes`, in order.
std::vector<std::string> calls(std::size_t first, std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> kept;
    for (const auto& line : fakewv::log(first)) {
        for (auto p : prefixes) {
            if (line.starts_with(p)) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

// What the window asks before the engine is ready reaches it in order once it is. The first colour is
// the view's from its first frame where the runtime takes it with the controller's options; on an
// older runtime (and options without the colour) it is the first thing the new controller gets.
TEST(Win32WebView, WhatIsAskedBeforeTheEngineIsReadyReachesItInOrderOnceItIs) {
    const Rgba first{200, 30, 40, 255}, later{20, 160, 60, 255};
    const std::string first_colour = "put_DefaultBackgroundColor 255,200,30,40";
    struct Case {
        const char* runtime;
        std::vector<std::string> until_created; // what the log shows up to the controller's completion
    };
    const Case cases[] = {
        {"delay=300", {"ControllerOptions3 " + first_colour, "CreateCoreWebView2Controller completed"}},
        {"delay=300,no-environment10", {"CreateCoreWebView2Controller completed", first_colour}},
        {"delay=300,no-options3", {"CreateCoreWebView2Controller completed", first_colour}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        fakewv::configure(c.runtime);
        const std::size_t start = fakewv::log_size();
        Outcome outcome;
        run({.customise = [&](shell::WindowBuilder& b) { b.webview_background_color(first); },
             .body =
                 [&](shell::App&, shell::Window& window) {
                     ASSERT_EQ(calls(start, {"CreateCoreWebView2Controller completed"}).size(), 0u)
                         << "the engine was not delayed";
                     ASSERT_TRUE(window.set_inner_size(shell::PhysicalSize{1000, 700}));
                     ASSERT_TRUE(window.set_background_color(later));
                     EXPECT_TRUE(wait_for_first_page(start));
                 },
             .wait_for_page = false},
            outcome);
        EXPECT_TRUE(outcome.body_ran);
        auto seen =
            calls(start, {"ControllerOptions3 put_", "CreateCoreWebView2Controller completed", "put_Bounds",
                          "put_DefaultBackgroundColor", "AddScriptToExecuteOnDocumentCreated completed", "Navigate"});
        ASSERT_GE(seen.size(), c.until_created.size());
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + std::ssize(c.until_created)), c.until_created);
        // The rest in the order it was asked.
        const std::vector<std::string> in_order = {
            "put_Bounds 0,0,1000,700",
            "put_DefaultBackgroundColor 255,20,160,60",
            "AddScriptToExecuteOnDocumentCreated completed",
            "Navigate http://127.0.0.1:47300/workspace",
        };
        auto at = seen.begin() + std::ssize(c.until_created);
        for (const auto& want : in_order) {
            at = std::find(at, seen.end(), want);
            ASSERT_NE(at, seen.end()) << want << " in order among:\n" << testing::PrintToString(seen);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), first_colour) +
                      std::count(seen.begin(), seen.end(), "ControllerOptions3 " + first_colour),
                  1)
            << "the first colour once";
    }
    fakewv::configure("");
}

TEST(Win32WebView, ThePagesProcessEndingReloadsItByTheSharedRule) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window&) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(view->simulate_navigation("http://127.0.0.1:47300/elsewhere"));
                 const std::size_t before = fakewv::log_size();
                 // A frame's, a utility and the GPU process: the runtime starts them again, the page stays.
                 for (const char* kind : {"3", "4", "6"})
                     EXPECT_EQ(fakewv::command(std::string("process-failed ") + kind), "raised");
                 EXPECT_EQ(calls(before, {"Navigate"}), std::vector<std::string>{});

                 // The page's process hangs: reloaded, one end for the rule.
                 EXPECT_EQ(fakewv::command("process-failed 2"), "raised");
                 EXPECT_EQ(calls(before, {"Navigate"}),
                           std::vector<std::string>{"Navigate http://127.0.0.1:47300/elsewhere"});
                 EXPECT_TRUE(pump_until([&] {
                     return !calls(before, {"NavigationStarting http://127.0.0.1:47300/elsewhere allowed"}).empty();
                 }));
                 // Again at once: a reload waits out the spacing; a third end within the minute stops the
                 // reloading, the waiting one included (the offline page says so).
                 EXPECT_EQ(fakewv::command("process-failed 1"), "raised");
                 EXPECT_EQ(fakewv::command("process-failed 1"), "raised");
                 (void)pump_until([] { return false; }, std::chrono::milliseconds(5500));
                 EXPECT_EQ(calls(before, {"Navigate http"}).size(), 1u);
                 EXPECT_EQ(calls(before, {"NavigateToString"}).size(), 1u);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32WebView, ARuntimeWithoutTheColourInterfaceStillShowsThePage) {
    fakewv::configure("no-controller2");
    const std::size_t start = fakewv::log_size();
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 EXPECT_EQ(view_of("main")->current_url(), "http://127.0.0.1:47300/workspace");
                 EXPECT_TRUE(window.set_background_color(Rgba{1, 2, 3, 255}));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    EXPECT_EQ(calls(start, {"put_DefaultBackgroundColor"}), std::vector<std::string>{});
    EXPECT_EQ(calls(start, {"Navigate"}), std::vector<std::string>{"Navigate http://127.0.0.1:47300/workspace"});
    fakewv::configure("");
}

// The browser process ends: the controller died with it. A new environment and controller come for the
// same window, the theme's colour first, then the page it showed; a third end within the minute shows the
// offline page.
TEST(Win32WebView, TheBrowserProcessEndingMakesTheViewAgain) {
    const std::string page = "http://127.0.0.1:47300/elsewhere";
    Outcome outcome;
    run({.customise =
             [](shell::WindowBuilder& b) {
                 b.webview_background_color(Rgba{11, 12, 14, 255});
             },
         .body =
             [&](shell::App&, shell::Window&) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(view->simulate_navigation(page));
                 ASSERT_TRUE(pump_until([&] { return !calls(0, {"ContentLoading " + page}).empty(); }));
                 const std::size_t before = fakewv::log_size();
                 EXPECT_EQ(fakewv::command("process-failed 0"), "raised");
                 ASSERT_TRUE(pump_until([&] { return !calls(before, {"NavigationStarting " + page}).empty(); }));
                 EXPECT_EQ(calls(before, {"Close", "CreateCoreWebView2EnvironmentWithOptions browser=",
                                          "ControllerOptions3 put_", "CreateCoreWebView2Controller completed",
                                          "AddScriptToExecuteOnDocumentCreated completed", "Navigate "}),
                           (std::vector<std::string>{
                               "Close parent=alive", calls(0, {"CreateCoreWebView2EnvironmentWithOptions browser="})[0],
                               "ControllerOptions3 put_DefaultBackgroundColor 255,11,12,14",
                               "CreateCoreWebView2Controller completed",
                               "AddScriptToExecuteOnDocumentCreated completed", "Navigate " + page}));
                 // Twice more within the minute: the offline page, which says so.
                 for (int end = 2; end <= 3; ++end) {
                     const std::size_t made = calls(0, {"CreateCoreWebView2Controller completed"}).size();
                     EXPECT_EQ(fakewv::command("process-failed 0"), "raised") << end;
                     ASSERT_TRUE(pump_until([&] {
                         return calls(0, {"CreateCoreWebView2Controller completed"}).size() > made;
                     })) << end;
                 }
                 EXPECT_TRUE(pump_until([&] { return !calls(before, {"NavigateToString "}).empty(); }));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// The page's preferred colour scheme is the window's theme: from creation on, kept while the engine
// starts, and after each change of the theme (only a change), whoever makes it.
TEST(Win32WebView, ThePagesColourSchemeIsTheWindowsTheme) {
    fakewv::configure("delay=300");
    const std::size_t start = fakewv::log_size();
    auto schemes = [&] { return calls(start, {"put_PreferredColorScheme"}); };
    const std::string light = "put_PreferredColorScheme 1", dark = "put_PreferredColorScheme 2";
    Outcome outcome;
    run({.customise = [](shell::WindowBuilder& b) { b.theme(shell::Theme::Dark); },
         .body =
             [&](shell::App&, shell::Window& window) {
                 ASSERT_EQ(calls(start, {"CreateCoreWebView2Controller completed"}).size(), 0u)
                     << "the engine was not delayed";
                 ASSERT_TRUE(window.set_theme(shell::Theme::Light));
                 ASSERT_TRUE(wait_for_first_page(start));
                 EXPECT_EQ(schemes(), (std::vector<std::string>{dark, light}));

                 ASSERT_TRUE(window.set_theme(shell::Theme::Light));
                 EXPECT_EQ(schemes().size(), 2u) << "no change, nothing asked";
                 ASSERT_TRUE(window.set_theme(shell::Theme::Dark));
                 EXPECT_EQ(schemes(), (std::vector<std::string>{dark, light, dark}));
                 // Cleared: the window follows the system's theme, and the page with it.
                 ASSERT_TRUE(window.set_theme(std::nullopt));
                 const auto now = window.theme();
                 ASSERT_TRUE(now);
                 const auto seen = schemes();
                 EXPECT_EQ(seen.back(), *now == shell::Theme::Dark ? dark : light);
                 EXPECT_EQ(seen.size(), *now == shell::Theme::Dark ? 3u : 4u);
             },
         .wait_for_page = false},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    // Before the bridge script and the page, as every setting.
    const auto order = calls(start, {"put_PreferredColorScheme", "AddScriptToExecuteOnDocumentCreated completed"});
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), dark);
    fakewv::configure("");
}

// Another window of the process built from `definition` under `label`.
bool build_window(shell::App& app, shell::WindowConfig definition, const char* label) {
    definition.label = label;
    auto builder = shell::WindowBuilder::from(app, definition);
    return builder && builder->build();
}

// Every window's view comes from the process's one environment, made with the application's options:
// the runtime refuses a view whose options are not those of the browser process it would share.
TEST(Win32WebView, EveryWindowsViewComesFromTheOneEnvironmentWhateverItsDefinitionSays) {
    const std::size_t start = fakewv::log_size();
    Outcome outcome;
    run({.body =
             [&](shell::App& app, shell::Window&) {
                 shell::WindowConfig other = main_definition();
                 ASSERT_EQ(other.scrollBarStyle, shell::ScrollBarStyle::FluentOverlay);
                 other.scrollBarStyle = shell::ScrollBarStyle::Default;
                 ASSERT_TRUE(build_window(app, other, "second"));
                 EXPECT_TRUE(
                     pump_until([&] { return calls(start, {"CreateCoreWebView2Controller completed"}).size() == 2; }));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    EXPECT_EQ(calls(start, {"CreateCoreWebView2EnvironmentWithOptions browser="}).size(), 1u);
    EXPECT_EQ(calls(start, {"EnvironmentOptions8 "}), std::vector<std::string>{"EnvironmentOptions8 ScrollBarStyle=1"});
    EXPECT_EQ(calls(start, {"CreateCoreWebView2Controller completed"}),
              std::vector<std::string>(2, "CreateCoreWebView2Controller completed"));
    // At the end each view is closed while its window is still there.
    EXPECT_EQ(calls(start, {"Close "}), std::vector<std::string>(2, "Close parent=alive"));
}

// A window closed while its view is on its way: before the environment came, no view is asked for it;
// before its controller came, what arrives for the gone window is let go, and the process goes on.
TEST(Win32WebView, AWindowClosedBeforeItsViewArrivesLeavesNothingBehind) {
    fakewv::configure("delay=300");
    const std::size_t start = fakewv::log_size();
    Outcome outcome;
    run({.body =
             [&](shell::App& app, shell::Window&) {
                 ASSERT_TRUE(build_window(app, main_definition(), "early"));
                 ASSERT_TRUE(build_window(app, main_definition(), "late"));
                 shell::WindowSlot::destroy(*app.window("early"));
                 ASSERT_TRUE(pump_until([&] {
                     return calls(start,
                                  {"CreateCoreWebView2Controller 0x", "CreateCoreWebView2ControllerWithOptions 0x"})
                                .size() == 2;
                 }));
                 ASSERT_EQ(calls(start, {"CreateCoreWebView2Controller completed"}).size(), 0u)
                     << "the engine was not delayed";
                 shell::WindowSlot::destroy(*app.window("late"));
                 ASSERT_TRUE(wait_for_first_page(start));
                 (void)pump_until([] { return false; }, std::chrono::milliseconds(700));
                 EXPECT_EQ(app.windows().size(), 1u);
                 EXPECT_NE(fakewv::window(), nullptr);
             },
         .wait_for_page = false},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    EXPECT_EQ(calls(start, {"CreateCoreWebView2Controller completed"}),
              (std::vector<std::string>{"CreateCoreWebView2Controller completed",
                                        "CreateCoreWebView2Controller completed 0x80070578"}));
    EXPECT_EQ(calls(start, {"Close "}), std::vector<std::string>{"Close parent=alive"});
    fakewv::configure("");
}

// A bridge reply goes to the document that asked: if the page has moved on to another document by the
// time a slow command answers, the new one receives nothing. Without the move, the answer comes.
TEST(Win32WebView, AReplyReachesOnlyTheDocumentThatAsked) {
    namespace table = tarnwick::test::decision_table;
    const char* slow = "plugin:probe|slow";
    shell::Plugin probe;
    probe.name = "probe";
    probe.commands["slow"] = [](shell::App&, const nlohmann::json&) -> shell::Result<nlohmann::json> {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return nlohmann::json("late");
    };
    shell::WindowConfig definition = main_definition();
    shell::Builder builder;
    builder.plugin(probe);
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        auto window = shell::WindowBuilder::from(app, definition);
        if (!window) return std::unexpected(window.error());
        if (auto built = window->build(); !built) return std::unexpected(built.error());
        return {};
    });
    shell::Context context = table::context(table::RELEASE);
    context.grant.rows.push_back(shell::GrantRow{slow, {"main"}, {}, shell::CallContext{true, {}}, std::nullopt});
    const std::size_t start = fakewv::log_size();
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    bool ran = false;
    (void)shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Ready>(event)) return;
        ran = true;
        ASSERT_TRUE(wait_for_first_page(start));
        auto* view = view_of("main");
        const std::string page = std::string(table::RELEASE) + "/workspace";
        const std::string call = std::string(R"({"id":1,"cmd":")") + slow + R"(","args":{}})";
        ASSERT_TRUE(pump_until([&] { return !calls(start, {"ContentLoading " + page}).empty(); }));

        const std::size_t before = view->replies().size();
        view->simulate_web_message(page, call);
        ASSERT_TRUE(pump_until([&] { return view->replies().size() > before; }));
        EXPECT_EQ(view->replies().back().payload, "\"late\"");

        const std::size_t asked = view->replies().size();
        view->simulate_web_message(page, call);
        const std::size_t moved = fakewv::log_size();
        ASSERT_TRUE(view->simulate_navigation(page + "?next"));
        ASSERT_TRUE(pump_until([&] { return !calls(moved, {"ContentLoading " + page + "?next"}).empty(); }));
        (void)pump_until([] { return false; }, std::chrono::milliseconds(800));
        EXPECT_EQ(view->replies().size(), asked) << "the new document got the old one's answer";
        handle.exit(0);
    });
    EXPECT_TRUE(ran);
}

} // namespace
