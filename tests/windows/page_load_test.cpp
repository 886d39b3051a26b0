// The page that cannot come, on WebView2 (the fake runtime): the offline page, its retries, its
// refused calls, reload keys and the progress line, as the engine interface decides them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "fake_webview2/fake_client.hpp"
#include "harness_win32.hpp"
#include "shell/system_win32.hpp"

namespace {

using namespace tarnwick::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* PAGE = "http://127.0.0.1:47300/workspace";
const std::string NAVIGATE_PAGE = std::string("Navigate ") + PAGE;
const std::string SET_THEME = R"({"id":1,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})";

std::vector<std::string> lines_from(std::size_t first, std::string_view prefix) {
    std::vector<std::string> kept;
    for (const auto& line : fakewv::log(first)) {
        if (line.starts_with(prefix)) kept.push_back(fakewv::unescape(line));
    }
    return kept;
}

// Waits for the offline page to be shown, after line `first` of the log; answers its HTML.
std::string offline_page_after(std::size_t first, std::chrono::milliseconds timeout = 5s) {
    std::string html;
    (void)pump_until(
        [&] {
            auto shown = lines_from(first, "NavigateToString ");
            if (!shown.empty()) html = shown.back();
            return !shown.empty() && !lines_from(first, "ContentLoading about:blank").empty();
        },
        timeout);
    return html;
}

WebMessageReply call_as(FakeView& view, const char* source) {
    const std::size_t before = view.replies().size();
    view.simulate_web_message(source, SET_THEME);
    (void)pump_until([&] { return view.replies().size() > before; });
    return view.replies().size() > before ? view.replies().back() : WebMessageReply{false, "no reply"};
}

// The page fails to load (no connection can be made): the log shows the offline page with the
// reason; attempts follow 2, 4 and 8 s apart; once one loads there are no more.
TEST(Win32OfflinePage, AFailedNavigationShowsItWithTheReasonAndRetriesAt2_4_8SecondsUntilOneLoads) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window&) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 ASSERT_EQ(fakewv::command("network down 12"), "set");
                 const std::size_t start = fakewv::log_size();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 const std::string html = offline_page_after(start);
                 EXPECT_NE(html.find("Tarnwick can't reach 127.0.0.1:47300."), std::string::npos) << html;
                 EXPECT_NE(html.find("WebView2: no connection could be made (COREWEBVIEW2_WEB_ERROR_STATUS 12)"),
                           std::string::npos)
                     << html;
                 EXPECT_NE(html.find(std::string("href=\"") + PAGE + "\""), std::string::npos);
                 const auto failed_at = Clock::now();

                 std::vector<double> attempts; // seconds after the previous failure
                 auto last = failed_at;
                 for (int attempt = 1; attempt <= 3; ++attempt) {
                     const std::size_t before = lines_from(start, NAVIGATE_PAGE).size();
                     ASSERT_TRUE(pump_until([&] { return lines_from(start, NAVIGATE_PAGE).size() > before; }, 12s))
                         << "attempt " << attempt;
                     attempts.push_back(std::chrono::duration<double>(Clock::now() - last).count());
                     if (attempt == 3) break;
                     const std::size_t tried = fakewv::log_size();
                     ASSERT_FALSE(offline_page_after(tried).empty()) << "attempt " << attempt << " failed";
                     last = Clock::now();
                     // The third one finds the server.
                     if (attempt == 2) {
                         ASSERT_EQ(fakewv::command("network up"), "set");
                     }
                 }
                 ASSERT_EQ(attempts.size(), 3u);
                 EXPECT_GE(attempts[0], 1.9);
                 EXPECT_LT(attempts[0], 3.5);
                 EXPECT_GE(attempts[1], 3.9);
                 EXPECT_LT(attempts[1], 5.5);
                 EXPECT_GE(attempts[2], 7.9);
                 EXPECT_LT(attempts[2], 9.5);
                 ASSERT_TRUE(pump_until([&] { return view->current_url() == PAGE; }));
                 // The next would have come 16 s later: none does.
                 const std::size_t loaded = fakewv::log_size();
                 (void)pump_until([] { return false; }, 17s);
                 EXPECT_EQ(lines_from(loaded, "Navigate"), std::vector<std::string>{});
                 EXPECT_EQ(call_as(*view, PAGE).ok, true);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// Whatever address the engine shows it under (its own about:blank, or the failed page's), nothing
// the offline page sends runs: the grant's own refusal.
TEST(Win32OfflinePage, ItsCallsAreRefusedWhateverAddressTheyComeFrom) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 ASSERT_EQ(fakewv::command("network down 13"), "set");
                 const std::size_t start = fakewv::log_size();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_FALSE(offline_page_after(start).empty());
                 for (const char* source : {"about:blank", PAGE, "http://127.0.0.1:47300"}) {
                     const auto reply = call_as(*view, source);
                     EXPECT_FALSE(reply.ok) << source;
                     EXPECT_EQ(reply.payload, "Command plugin:window|set_theme not allowed by ACL") << source;
                 }
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Dark), shell::Theme::Light);
                 // Retry is an ordinary navigation; once the page loads its calls run again.
                 ASSERT_EQ(fakewv::command("network up"), "set");
                 const std::size_t again = fakewv::log_size();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_TRUE(
                     pump_until([&] { return !lines_from(again, std::string("ContentLoading ") + PAGE).empty(); }));
                 EXPECT_TRUE(call_as(*view, PAGE).ok);
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Light), shell::Theme::Dark);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// Reloaded at once, then after the rule's spacing; the third end within the minute stops the
// reloading, and the offline page says so and waits to be asked.
TEST(Win32OfflinePage, ThreeProcessEndsWithinAMinuteShowIt) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window&) {
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 const std::size_t start = fakewv::log_size();
                 EXPECT_EQ(fakewv::command("process-failed 1"), "raised");
                 EXPECT_EQ(lines_from(start, "Navigate"), std::vector<std::string>{NAVIGATE_PAGE});
                 EXPECT_EQ(fakewv::command("process-failed 1"), "raised");
                 EXPECT_EQ(fakewv::command("process-failed 1"), "raised");
                 const std::string html = offline_page_after(start);
                 EXPECT_NE(html.find("Tarnwick's page stopped working several times."), std::string::npos) << html;
                 EXPECT_NE(html.find("The page&#39;s web process ended 3 times within 60 s."), std::string::npos);
                 EXPECT_EQ(html.find("Trying again"), std::string::npos);
                 const std::size_t shown = fakewv::log_size();
                 (void)pump_until([] { return false; }, 6s);
                 EXPECT_EQ(lines_from(shown, "Navigate"), std::vector<std::string>{}) << "no reload after the stop";
                 // F5 asks.
                 EXPECT_EQ(fakewv::command("key 116"), "handled");
                 EXPECT_EQ(lines_from(shown, "Navigate"), std::vector<std::string>{NAVIGATE_PAGE});
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32OfflinePage, F5AndCtrlRReloadThePageAndARaisedWindowTriesTheOfflinePageAgain) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 std::size_t start = fakewv::log_size();
                 EXPECT_EQ(fakewv::command("key 116"), "handled"); // F5
                 EXPECT_EQ(fakewv::command("key 82 ctrl"), "handled"); // Ctrl+R
                 EXPECT_EQ(fakewv::command("key 82"), "unhandled"); // R alone is the page's
                 EXPECT_EQ(lines_from(start, "Reload"), (std::vector<std::string>{"Reload", "Reload"}));
                 // A key that reaches the view from the keyboard goes the same way.
                 ::SendMessageW(view->hwnd(), WM_KEYDOWN, VK_F5, 1);
                 EXPECT_EQ(lines_from(start, "Reload").size(), 3u);

                 ASSERT_EQ(fakewv::command("network down 10"), "set");
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_FALSE(offline_page_after(start).empty());
                 start = fakewv::log_size();
                 EXPECT_EQ(fakewv::command("key 116"), "handled");
                 EXPECT_EQ(lines_from(start, "Navigate"), std::vector<std::string>{NAVIGATE_PAGE})
                     << "F5 tries again at once";
                 ASSERT_FALSE(offline_page_after(start).empty());
                 // The program brings the window forward (a later launch's hand-off): at once too.
                 start = fakewv::log_size();
                 EXPECT_TRUE(window.set_focus());
                 EXPECT_EQ(lines_from(start, "Navigate"), std::vector<std::string>{NAVIGATE_PAGE});
                 EXPECT_EQ(lines_from(start, "Reload"), std::vector<std::string>{});
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// The user comes back to the window from another one: the offline page tries again at once. Leaving
// it tries nothing.
TEST(Win32OfflinePage, ComingBackToTheWindowTriesTheOfflinePageAgainAtOnce) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 HWND host = native_of("main");
                 ASSERT_TRUE(window.show());
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 ASSERT_EQ(fakewv::command("network down 12"), "set");
                 std::size_t start = fakewv::log_size();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_FALSE(offline_page_after(start).empty());

                 const shell::win32::unique_hwnd other{::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE,
                                                                         0, 0, 100, 100, nullptr, nullptr, nullptr,
                                                                         nullptr)};
                 ASSERT_TRUE(other);
                 start = fakewv::log_size();
                 ::SetForegroundWindow(other.get());
                 ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == other.get(); }));
                 (void)pump_until([] { return false; }, 200ms);
                 EXPECT_EQ(lines_from(start, "Navigate"), std::vector<std::string>{}) << "leaving tries nothing";
                 ::SetForegroundWindow(host);
                 ASSERT_TRUE(pump_until([&] { return ::GetForegroundWindow() == host; }));
                 EXPECT_TRUE(pump_until([&] { return !lines_from(start, "Navigate").empty(); }, 500ms));
                 EXPECT_EQ(lines_from(start, "Navigate"), std::vector<std::string>{NAVIGATE_PAGE});
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// The main document has not begun to load a second after its navigation started: a 3 px line at
// the top of the view, above it, until it does; a load that comes at once shows none.
TEST(Win32OfflinePage, ASlowStartShowsTheProgressLineUntilTheContentLoads) {
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 HWND host = native_of("main");
                 ASSERT_TRUE(window.show());
                 auto shown = [](HWND hwnd) {
                     return hwnd && (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
                 };
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 auto line = [&] { return ::FindWindowExW(host, nullptr, L"TarnwickProgressLine", nullptr); };
                 (void)pump_until([] { return false; }, 1500ms);
                 EXPECT_EQ(line(), nullptr) << "a normal start shows nothing, and makes nothing";

                 ASSERT_EQ(fakewv::command("network stall"), "set");
                 const auto started = Clock::now();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_TRUE(pump_until([&] { return shown(line()); }, 3s));
                 EXPECT_GE(Clock::now() - started, 950ms);
                 RECT rect{};
                 ::GetWindowRect(line(), &rect);
                 EXPECT_EQ(rect.bottom - rect.top, 3);
                 EXPECT_EQ(::GetWindow(host, GW_CHILD), line()) << "above the view";
                 POINT origin{0, 0};
                 ::MapWindowPoints(line(), host, &origin, 1);
                 EXPECT_EQ(origin.y, 0);
                 // The segment sweeps across in the light theme's accent.
                 bool seen = false;
                 (void)pump_until(
                     [&] {
                         for (int x = 0; x < 1280 && !seen; x += 16)
                             seen = shown_color(line(), POINT{x, 1}) == RGB(0x3B, 0x82, 0xF6);
                         return seen;
                     },
                     3s);
                 EXPECT_TRUE(seen);

                 ASSERT_EQ(fakewv::command("network up"), "set");
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 EXPECT_TRUE(pump_until([&] { return !shown(line()); }));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

// A navigation the engine refuses when asked shows the offline page at once, with the engine's answer
// as the reason, rather than after the time without a response.
TEST(Win32OfflinePage, ANavigationTheEngineRefusesShowsItAtOnce) {
    fakewv::configure("fail-navigate=0x80070057");
    const std::size_t start = fakewv::log_size();
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window&) {
                 const std::string html = offline_page_after(start, 3s);
                 EXPECT_NE(html.find("Tarnwick can't reach 127.0.0.1:47300."), std::string::npos) << html;
                 EXPECT_NE(html.find("WebView2: the navigation was refused"), std::string::npos) << html;
                 EXPECT_NE(html.find("(HRESULT 0x80070057)"), std::string::npos) << html;
             },
         .wait_for_page = false},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    fakewv::configure("");
}

// The engine may report an address of its own for the offline page's string (about:blank has been seen):
// it is still the shell's own page, known by its navigation. Its calls are refused and the attempts go on.
TEST(Win32OfflinePage, ItIsTheShellsOwnWhateverAddressTheEngineReportsForIt) {
    fakewv::configure("string-uri=about:blank");
    Outcome outcome;
    run({.body =
             [&](shell::App&, shell::Window& window) {
                 auto* view = view_of("main");
                 ASSERT_TRUE(pump_until([&] { return !lines_from(0, "NavigationCompleted").empty(); }));
                 ASSERT_EQ(fakewv::command("network down 12"), "set");
                 const std::size_t start = fakewv::log_size();
                 ASSERT_TRUE(view->simulate_navigation(PAGE));
                 ASSERT_FALSE(offline_page_after(start).empty());
                 ASSERT_FALSE(lines_from(start, "NavigationStarting about:blank allowed").empty());
                 const std::size_t shown = fakewv::log_size();
                 EXPECT_FALSE(call_as(*view, PAGE).ok);
                 EXPECT_EQ(window.theme().value_or(shell::Theme::Dark), shell::Theme::Light);
                 EXPECT_TRUE(pump_until([&] { return !lines_from(shown, NAVIGATE_PAGE).empty(); }, 4s))
                     << "no attempt after the offline page";
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    fakewv::configure("");
}

} // namespace
