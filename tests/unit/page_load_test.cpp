// What the engine interface decides when the page cannot come, is slow or its process ends: the
// offline page, its retries, the progress indication, reload keys and the bridge while it shows. On
// the fake engine, whose timers run when the test fires them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/offline_page.hpp"
#include "common/retry_schedule.hpp"
#include "decision_table.hpp"
#include "fake_backend.hpp"
#include "shell/testing.hpp"
#include "src/session/single_instance.hpp"

namespace {

using namespace std::chrono_literals;
using shell::EngineTimer;

constexpr const char* PAGE = "http://127.0.0.1:47300/workspace";
// WebKit shows the offline page under the failed address; another engine under its own.
constexpr const char* OFFLINE_DOCUMENT = "about:blank";

TEST(RetrySchedule, DoublesFromTwoSecondsToAMinuteAndStartsAfresh) {
    shell::RetrySchedule schedule;
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(static_cast<long>(schedule.next().count()));
    EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
    schedule.reset();
    EXPECT_EQ(schedule.next(), 2s);
}

TEST(OfflinePageHtml, EveryTextFromOutsideIsEscaped) {
    const std::string nasty = "<script>alert(1)</script>\"'&<img src=x onerror=alert(2)>";
    shell::OfflinePage page{shell::OfflinePage::Cause::Unreachable,  nasty, nasty, nasty,
                            "http://h/\"><script>alert(3)</script>", 4s};
    const std::string html = shell::offline_page_html(page, shell::Theme::Light);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("href=\"http://h/&quot;&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;&lt;img"), std::string::npos);
    // It runs nothing and loads nothing, whatever slipped through.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(shell::escape_html(std::string("a\0b", 3)), "a\xEF\xBF\xBD"
                                                          "b");
}

TEST(OfflinePageHtml, SaysWhatFailedAndWhenItTriesAgain) {
    shell::OfflinePage page{
        shell::OfflinePage::Cause::Unreachable, "Tarnwick", "app.example.com", "Could not connect: Connection refused",
        "https://app.example.com/workspace",    8s};
    const std::string light = shell::offline_page_html(page, shell::Theme::Light);
    EXPECT_NE(light.find("<title>Tarnwick</title>"), std::string::npos);
    EXPECT_NE(light.find(">Tarnwick can't reach app.example.com.<"), std::string::npos);
    EXPECT_NE(light.find("href=\"https://app.example.com/workspace\""), std::string::npos);
    EXPECT_NE(light.find(">Retry<"), std::string::npos);
    EXPECT_NE(light.find(">Trying again in 8 seconds.<"), std::string::npos);
    EXPECT_NE(light.find(">Could not connect: Connection refused<"), std::string::npos);
    EXPECT_NE(light.find("#1B1D22"), std::string::npos);
    EXPECT_NE(shell::offline_page_html(page, shell::Theme::Dark).find("#E8E9EC"), std::string::npos);

    page.cause = shell::OfflinePage::Cause::Stopped;
    page.next_attempt.reset();
    const std::string stopped = shell::offline_page_html(page, shell::Theme::Light);
    EXPECT_NE(stopped.find(">Tarnwick's page stopped working several times.<"), std::string::npos);
    EXPECT_NE(stopped.find(">Select Retry to load it again.<"), std::string::npos);
    EXPECT_EQ(stopped.find("Trying again"), std::string::npos);
    EXPECT_EQ(stopped.find("can't"), std::string::npos);
}

TEST(OfflinePageHtml, TheNextAttemptLineAndTheScriptThatKeepsItTrue) {
    EXPECT_EQ(shell::next_attempt_text(1s), "Trying again in 1 second.");
    EXPECT_EQ(shell::next_attempt_text(60s), "Trying again in 60 seconds.");
    EXPECT_EQ(shell::next_attempt_text(std::nullopt), "Trying again now\u2026");
    // The script finds the page's own line, and no text gets out of its string.
    shell::OfflinePage page{shell::OfflinePage::Cause::Unreachable, "Tarnwick", "h", "", "http://h/", 16s};
    EXPECT_NE(shell::offline_page_html(page, shell::Theme::Light)
                  .find("id=\"tarnwick-next-attempt\">Trying again in 16 seconds.<"),
              std::string::npos);
    const std::string script = shell::next_attempt_script("\"); alert(1); (\"");
    EXPECT_NE(script.find("getElementById(\"tarnwick-next-attempt\")"), std::string::npos);
    EXPECT_NE(script.find("= \"\\\"); alert(1); (\\\"\";"), std::string::npos) << script;
}

// The fake engine with the rules the shell gives it, driven as an engine reports a page's loads.
struct PageLoad : ::testing::Test {
    std::vector<shell::BridgeCall> calls;
    tarnwick::test::FakeEngine engine{shell::EngineRules{
        {}, {}, [this](shell::BridgeCall call) { calls.push_back(std::move(call)); }, "Tarnwick", true, std::nullopt}};

    std::vector<std::string> requests() { return std::exchange(engine.requests, {}); }
    // What the offline page's next-attempt line is set to, as the engine is asked to run it.
    static std::string line_says(std::optional<std::chrono::seconds> wait) {
        return "script " + shell::next_attempt_script(shell::next_attempt_text(wait));
    }
    const std::string trying_now = line_says(std::nullopt);
    // A load of `url` that fails before it commits; the offline page's own load follows.
    void fails(const char* url = PAGE, const char* reason = "Could not connect: Connection refused") {
        engine.load_started(url);
        engine.load_failed(url, reason);
        engine.load_started(OFFLINE_DOCUMENT);
        engine.load_committed(OFFLINE_DOCUMENT);
    }
    void loads(const char* url = PAGE) {
        engine.load_started(url);
        engine.load_committed(url);
    }
    std::optional<long> armed(EngineTimer timer) const {
        auto delay = engine.armed_for(timer);
        return delay ? std::optional<long>(static_cast<long>(delay->count())) : std::nullopt;
    }
    std::optional<shell::Url> origin_of_a_call_from(const char* sender) {
        engine.web_message(sender, R"({"id":1,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})",
                           [](shell::Result<nlohmann::json>) {});
        return calls.back().origin_page;
    }
};

TEST_F(PageLoad, AFailureShowsTheOfflinePageThatRetriesAt2_4_8SecondsAndStopsOnceThePageLoads) {
    fails();
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    EXPECT_NE(engine.offline_html.find("Tarnwick can't reach 127.0.0.1:47300."), std::string::npos);
    EXPECT_NE(engine.offline_html.find("Could not connect: Connection refused"), std::string::npos);
    EXPECT_TRUE(engine.offline_page_shown());
    std::vector<long> waits;
    for (int attempt = 0; attempt < 7; ++attempt) {
        waits.push_back(armed(EngineTimer::Retry).value_or(-1));
        ASSERT_TRUE(engine.fire(EngineTimer::Retry));
        EXPECT_EQ(requests(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
        // Nothing more is due while the attempt is under way.
        engine.load_started(PAGE);
        EXPECT_EQ(armed(EngineTimer::Retry), std::nullopt);
        engine.load_failed(PAGE, "Could not connect: Connection refused");
        engine.load_started(OFFLINE_DOCUMENT);
        engine.load_committed(OFFLINE_DOCUMENT);
        EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    }
    EXPECT_EQ(waits, (std::vector<long>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));

    ASSERT_TRUE(engine.fire(EngineTimer::Retry));
    loads();
    EXPECT_FALSE(engine.offline_page_shown());
    EXPECT_EQ(armed(EngineTimer::Retry), std::nullopt) << "no attempt after the page loaded";
    // A later failure starts the schedule afresh.
    requests();
    fails();
    EXPECT_EQ(armed(EngineTimer::Retry), 2000);
}

TEST_F(PageLoad, RetryGoesToTheAddressAskedForNotWhereARedirectLed) {
    engine.load_started(PAGE);
    engine.load_failed("https://login.example.com/", "TLS failure");
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    EXPECT_NE(engine.offline_html.find("can't reach login.example.com."), std::string::npos);
    EXPECT_NE(engine.offline_html.find(std::string("href=\"") + PAGE + "\""), std::string::npos);
}

TEST_F(PageLoad, CallsFromTheOfflinePageHaveNoOriginWhateverAddressTheEngineShowsItUnder) {
    loads();
    EXPECT_EQ(origin_of_a_call_from("http://127.0.0.1:47300")->origin(), "http://127.0.0.1:47300");
    engine.load_started(PAGE);
    engine.load_failed(PAGE, "reset");
    // From the moment it is asked for, before its own load has begun.
    EXPECT_EQ(origin_of_a_call_from("http://127.0.0.1:47300"), std::nullopt);
    // The offline page's own load (the first after the request that was not asked for), reported
    // under the failed address.
    engine.load_started(PAGE);
    engine.load_committed(PAGE);
    EXPECT_TRUE(engine.offline_page_shown());
    EXPECT_EQ(origin_of_a_call_from("http://127.0.0.1:47300"), std::nullopt);
    EXPECT_EQ(origin_of_a_call_from(PAGE), std::nullopt);
    // An attempt under way: the offline page still shows.
    engine.load_started(PAGE);
    EXPECT_EQ(origin_of_a_call_from(PAGE), std::nullopt);
    engine.load_committed(PAGE);
    EXPECT_EQ(origin_of_a_call_from(PAGE)->origin(), "http://127.0.0.1:47300");
}

// Where the engine lets the host choose (WebKit), the interface gives the address and knows the
// offline page's load by it: the failed address with a fragment of ours in place of its own.
TEST_F(PageLoad, WhereTheHostChoosesTheOfflinePageRunsUnderTheFailedAddressWithAFragmentOfOurs) {
    tarnwick::test::FakeEngine given{shell::EngineRules{{}, {}, {}, "Tarnwick", true, std::nullopt},
                                     shell::OfflinePageAddress::Given};
    const std::string failed = std::string(PAGE) + "#section";
    const std::string under = std::string(PAGE) + "#tarnwick-offline-page";
    given.load_started(failed);
    given.load_failed(failed, "reset");
    ASSERT_TRUE(given.offline_address.has_value());
    EXPECT_EQ(given.offline_address->href(), under);
    EXPECT_EQ(given.offline_phase(), shell::OfflinePhase::Asked);
    given.load_started(PAGE); // a load asked before it, whose start comes late, is not its own
    EXPECT_EQ(given.offline_phase(), shell::OfflinePhase::Asked);
    given.load_started(under);
    EXPECT_EQ(given.offline_phase(), shell::OfflinePhase::Loading);
    given.load_failed(under, "its own load's failure is none of the page's");
    given.load_committed(under);
    EXPECT_EQ(given.offline_phase(), shell::OfflinePhase::Shown);
    EXPECT_EQ(given.armed_for(EngineTimer::Retry), std::chrono::milliseconds(2000));
    EXPECT_EQ(given.armed_for(EngineTimer::Progress), std::nullopt);
    given.requests.clear();
    ASSERT_TRUE(given.fire(EngineTimer::Retry));
    EXPECT_EQ(given.requests, (std::vector<std::string>{trying_now, "navigate " + failed}));
    given.load_started(failed);
    given.load_committed(failed);
    EXPECT_EQ(given.offline_phase(), shell::OfflinePhase::Absent);
}

// Where the engine gives the string an address of its own (WebView2): the first start after the
// request that is not one the interface asked for before it, and its commit; a redirect is not one.
TEST_F(PageLoad, WhereTheEngineNamesItTheOfflinePagesLoadIsTheFirstStartNotAskedForBefore) {
    loads();
    engine.process_gone(); // a reload asked for: its start is yet to come
    engine.process_gone();
    engine.process_gone(); // the offline page
    EXPECT_EQ(engine.offline_address, std::nullopt);
    EXPECT_EQ(engine.offline_phase(), shell::OfflinePhase::Asked);
    engine.load_started(PAGE); // the reload's start
    engine.load_started("http://127.0.0.1:47300/elsewhere", true); // and its redirect
    EXPECT_EQ(engine.offline_phase(), shell::OfflinePhase::Asked);
    engine.load_started("data:text/html,x");
    EXPECT_EQ(engine.offline_phase(), shell::OfflinePhase::Loading);
    engine.load_stopped(); // the reload it replaced, ending
    engine.load_committed("data:text/html,x");
    EXPECT_EQ(engine.offline_phase(), shell::OfflinePhase::Shown);

    // A string the engine refused at once leaves what shows, and counts as shown.
    tarnwick::test::FakeEngine refused{shell::EngineRules{{}, {}, {}, "Tarnwick", true, std::nullopt}};
    refused.load_started(PAGE);
    refused.load_failed(PAGE, "reset");
    refused.offline_page_refused();
    EXPECT_EQ(refused.offline_phase(), shell::OfflinePhase::Shown);
    EXPECT_EQ(refused.armed_for(EngineTimer::Retry), std::chrono::milliseconds(2000));
}

TEST_F(PageLoad, ProgressShowsOnlyWhenTheDocumentHasNotCommittedAfterASecond) {
    engine.load_started(PAGE);
    EXPECT_EQ(armed(EngineTimer::Progress), 1000);
    EXPECT_EQ(armed(EngineTimer::NoResponse), 30000);
    engine.load_committed(PAGE);
    EXPECT_FALSE(engine.fire(EngineTimer::Progress)) << "a normal start shows nothing";
    EXPECT_FALSE(engine.fire(EngineTimer::NoResponse));
    EXPECT_EQ(requests(), std::vector<std::string>{});

    engine.load_started(PAGE);
    ASSERT_TRUE(engine.fire(EngineTimer::Progress));
    EXPECT_EQ(requests(), std::vector<std::string>{"progress 59,130,246"});
    engine.window_theme(shell::Theme::Dark);
    EXPECT_EQ(requests(), std::vector<std::string>{"progress 96,165,250"});
    // A redirect's or another load's start keeps it as it is.
    engine.load_started(PAGE);
    EXPECT_EQ(armed(EngineTimer::Progress), std::nullopt);
    engine.load_committed(PAGE);
    EXPECT_EQ(requests(), std::vector<std::string>{"progress off"});
}

TEST_F(PageLoad, NoResponseWithinThirtySecondsIsAFailure) {
    engine.load_started(PAGE);
    ASSERT_TRUE(engine.fire(EngineTimer::Progress));
    ASSERT_TRUE(engine.fire(EngineTimer::NoResponse));
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"progress 59,130,246", "progress off", std::string("offline page ") + PAGE}));
    EXPECT_NE(engine.offline_html.find("No response within 30 s."), std::string::npos);
    // The load it replaced ends without a word of its own.
    engine.load_stopped();
    engine.load_failed(PAGE, "cancelled");
    EXPECT_EQ(requests(), std::vector<std::string>{});
    EXPECT_EQ(armed(EngineTimer::Retry), 2000);
}

TEST_F(PageLoad, AStoppedLoadShowsNothingAndTheServersOwnAnswersAreThePage) {
    engine.load_started(PAGE);
    engine.load_stopped(); // cancelled, or a download
    EXPECT_FALSE(engine.fire(EngineTimer::NoResponse));
    EXPECT_FALSE(engine.offline_page_shown());
    loads("http://127.0.0.1:47300/status/500"); // committed: whatever the status, it is the page
    EXPECT_FALSE(engine.offline_page_shown());
    EXPECT_EQ(requests(), std::vector<std::string>{});
}

TEST_F(PageLoad, TheThirdProcessEndWithinAMinuteShowsTheOfflinePageWhichWaitsToBeAsked) {
    loads();
    engine.process_gone();
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("navigate ") + PAGE});
    engine.process_gone();
    ASSERT_TRUE(armed(EngineTimer::Reload).has_value());
    EXPECT_GT(*armed(EngineTimer::Reload), 4000);
    engine.process_gone();
    EXPECT_EQ(armed(EngineTimer::Reload), std::nullopt) << "the waiting reload is dropped";
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    EXPECT_NE(engine.offline_html.find("Tarnwick's page stopped working several times."), std::string::npos);
    EXPECT_NE(engine.offline_html.find("The page&#39;s web process ended 3 times within 60 s."), std::string::npos);
    EXPECT_EQ(armed(EngineTimer::Retry), std::nullopt);
    EXPECT_EQ(armed(EngineTimer::Countdown), std::nullopt);
    engine.load_started(OFFLINE_DOCUMENT);
    engine.load_committed(OFFLINE_DOCUMENT);
    EXPECT_TRUE(engine.reload_key());
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("navigate ") + PAGE});
}

TEST_F(PageLoad, ReloadKeysReloadThePageAndTryTheOfflinePagesAddressAgain) {
    loads();
    EXPECT_TRUE(engine.reload_key());
    EXPECT_EQ(requests(), std::vector<std::string>{"reload"});
    fails();
    requests();
    EXPECT_TRUE(engine.reload_key());
    EXPECT_EQ(requests(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));

    tarnwick::test::FakeEngine without_keys{shell::EngineRules{{}, {}, {}, "Tarnwick", false, std::nullopt}};
    without_keys.load_started(PAGE);
    without_keys.load_committed(PAGE);
    EXPECT_FALSE(without_keys.reload_key());
    EXPECT_EQ(without_keys.requests, std::vector<std::string>{});
}

TEST_F(PageLoad, ATryAskedBeforeTheOfflinePagesLoadBeganWaitsForIt) {
    engine.load_started(PAGE);
    engine.load_failed(PAGE, "reset");
    requests();
    engine.window_raised();
    EXPECT_EQ(requests(), std::vector<std::string>{}) << "it would be taken for the offline page's own load";
    engine.load_started(OFFLINE_DOCUMENT);
    engine.load_committed(OFFLINE_DOCUMENT);
    EXPECT_EQ(requests(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
}

// A load asked for before the offline page may report its start after it was asked for: the
// offline page, which replaces it, is still what shows, with no progress and no time-out of its own.
TEST_F(PageLoad, ALoadThatBeganBeforeTheOfflinePageIsReplacedByIt) {
    loads();
    engine.process_gone(); // reloads at once
    engine.process_gone();
    engine.process_gone(); // the offline page
    EXPECT_EQ(requests(),
              (std::vector<std::string>{std::string("navigate ") + PAGE, std::string("offline page ") + PAGE}));
    engine.load_started(PAGE); // the first reload's start, late
    engine.load_started(OFFLINE_DOCUMENT);
    engine.load_committed(OFFLINE_DOCUMENT);
    EXPECT_TRUE(engine.offline_page_shown());
    EXPECT_EQ(armed(EngineTimer::Progress), std::nullopt);
    EXPECT_EQ(armed(EngineTimer::NoResponse), std::nullopt);
    EXPECT_EQ(origin_of_a_call_from(PAGE), std::nullopt);
    EXPECT_TRUE(engine.reload_key());
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("navigate ") + PAGE}) << "F5 tries the page again";
}

TEST_F(PageLoad, ARetryDueDuringAnAttemptWaitsForItsOutcome) {
    fails();
    engine.load_started(PAGE); // the user's own attempt
    ASSERT_TRUE(engine.fire(EngineTimer::Retry));
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    engine.load_stopped();
    EXPECT_EQ(armed(EngineTimer::Retry), 2000) << "it came to nothing: the same wait again";
}

TEST_F(PageLoad, AThemeChangeRedrawsTheOfflinePageOnceItIsShown) {
    fails();
    requests();
    engine.window_theme(shell::Theme::Dark);
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    EXPECT_NE(engine.offline_html.find("#E8E9EC"), std::string::npos);
    // Changed again while that one is on its way: drawn once it is shown.
    engine.window_theme(shell::Theme::Light);
    EXPECT_EQ(requests(), std::vector<std::string>{});
    engine.load_started(OFFLINE_DOCUMENT);
    engine.load_committed(OFFLINE_DOCUMENT);
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    EXPECT_NE(engine.offline_html.find("#1B1D22"), std::string::npos);
    EXPECT_TRUE(engine.offline_page_shown());
}

TEST_F(PageLoad, TheOfflinePagesLineCountsTheWaitDownAndSaysWhenAnAttemptIsUnderWay) {
    fails();
    fails(); // the second wait: 4 s
    requests();
    EXPECT_EQ(armed(EngineTimer::Retry), 4000);
    std::vector<std::string> said;
    while (engine.fire(EngineTimer::Countdown)) {
        for (auto& r : requests()) said.push_back(r);
    }
    EXPECT_EQ(said, (std::vector<std::string>{line_says(3s), line_says(2s), line_says(1s)}));
    ASSERT_TRUE(engine.fire(EngineTimer::Retry));
    EXPECT_EQ(requests(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
    // An attempt that comes to nothing waits the same again, from the whole wait.
    engine.load_started(PAGE);
    engine.load_stopped();
    EXPECT_EQ(requests(), std::vector<std::string>{line_says(4s)});
    ASSERT_TRUE(engine.fire(EngineTimer::Countdown));
    requests();
    // Drawn again in another theme: with the time that is left, and nothing said into it on its way.
    engine.window_theme(shell::Theme::Dark);
    EXPECT_NE(engine.offline_html.find("Trying again in 3 seconds."), std::string::npos);
    ASSERT_TRUE(engine.fire(EngineTimer::Countdown));
    EXPECT_EQ(requests(), std::vector<std::string>{std::string("offline page ") + PAGE});
    engine.load_started(OFFLINE_DOCUMENT);
    engine.load_committed(OFFLINE_DOCUMENT);
    ASSERT_TRUE(engine.fire(EngineTimer::Countdown));
    EXPECT_EQ(requests(), std::vector<std::string>{line_says(1s)});
    // Once the page is there, nothing counts.
    ASSERT_TRUE(engine.fire(EngineTimer::Retry));
    loads();
    EXPECT_EQ(armed(EngineTimer::Countdown), std::nullopt);
}

// The user coming back to the window and the network coming back: both try at once, where the page
// could not be reached and no attempt is under way; the schedule goes on from there.
TEST_F(PageLoad, ActivationAndANetworkThatCameBackTryAtOnce) {
    using Event = std::function<void(shell::Engine&)>;
    const std::pair<const char*, Event> events[] = {{"activated",
                                                     [](shell::Engine& e) {
                                                         e.window_active(false);
                                                         e.window_active(true);
                                                     }},
                                                    {"network", [](shell::Engine& e) { e.network_available(); }}};
    for (const auto& [name, event] : events) {
        SCOPED_TRACE(name);
        tarnwick::test::FakeEngine e{shell::EngineRules{{}, {}, {}, "Tarnwick", true, std::nullopt}};
        auto happens = [&] {
            event(e);
            return std::exchange(e.requests, {});
        };
        auto offline_page_loads = [&] {
            e.load_started(OFFLINE_DOCUMENT);
            e.load_committed(OFFLINE_DOCUMENT);
        };
        e.load_started(PAGE);
        EXPECT_EQ(happens(), std::vector<std::string>{}) << "the first load is under way";
        e.load_committed(PAGE);
        EXPECT_EQ(happens(), std::vector<std::string>{}) << "the page is there";

        e.load_started(PAGE);
        e.load_failed(PAGE, "Could not connect: Connection refused");
        e.requests.clear();
        EXPECT_EQ(happens(), std::vector<std::string>{}) << "the offline page has not shown yet";
        offline_page_loads();
        e.requests.clear();
        EXPECT_EQ(happens(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
        e.load_started(PAGE);
        EXPECT_EQ(happens(), std::vector<std::string>{}) << "never in place of the attempt under way";
        e.load_failed(PAGE, "Could not connect: Connection refused");
        EXPECT_EQ(e.armed_for(EngineTimer::Retry), std::chrono::milliseconds(4000)) << "the back-off goes on";
        offline_page_loads();
        e.requests.clear();
        EXPECT_EQ(happens(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
        e.load_committed(PAGE);

        // A page that brought its process down waits to be asked.
        e.process_gone();
        e.process_gone();
        e.process_gone();
        offline_page_loads();
        e.requests.clear();
        EXPECT_TRUE(e.offline_page_shown());
        EXPECT_EQ(happens(), std::vector<std::string>{});
    }

    // The window's first activation is its start, not the user coming back.
    fails();
    requests();
    engine.window_active(true);
    EXPECT_EQ(requests(), std::vector<std::string>{});
    engine.window_active(false);
    engine.window_active(true);
    EXPECT_EQ(requests(), (std::vector<std::string>{trying_now, std::string("navigate ") + PAGE}));
}

// Through the whole shell: the grant's refusal for the offline page's calls, and a later launch's
// hand-off (the program's own callback) trying the page again at once.
struct OfflinePageInTheShell : ::testing::Test {
    tarnwick::test::Log log;
    std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("tarnwick-offline-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(OfflinePageInTheShell, ItsCallsAreRefusedAndAHandOffTriesAgainAtOnce) {
    tarnwick::test::decision_table::Asked asked;
    shell::AppConfig config;
    config.identifier = "com.tarnwick.test";
    config.product_name = "Tarnwick";
    config.release_base = *shell::Url::parse("http://127.0.0.1:47300/");
    shell::WindowConfig definition;
    definition.label = "main";
    definition.url = shell::AppPath{"workspace"};
    shell::Builder builder = tarnwick::test::decision_table::builder(definition, asked);
    auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
    tarnwick::test::FakeBackend* fake_backend = backend.get();
    auto app = shell::testing::build(
        builder, shell::Context{config, std::nullopt, tarnwick::test::decision_table::grant()}, std::move(backend));
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    shell::App handle = *app;

    std::vector<std::string> answers;
    std::vector<std::string> after_hand_off;
    fake_backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        tarnwick::test::FakeEngine& engine = b.created.front()->engine;
        auto call = [&](const char* sender) {
            engine.web_message(sender, R"({"id":1,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})",
                               [&](shell::Result<nlohmann::json> result) {
                                   answers.push_back(result ? "ok" : result.error().message);
                               });
        };
        engine.load_started(PAGE);
        engine.load_failed(PAGE, "Could not connect: Connection refused");
        engine.load_started(PAGE); // the offline page's own, reported under the failed address
        engine.load_committed(PAGE);
        call("http://127.0.0.1:47300");
        engine.requests.clear();
        tarnwick::bring_main_window_forward(handle, tarnwick::HandOff("/", '\0'));
        after_hand_off = engine.requests;
        engine.load_started(PAGE);
        engine.load_committed(PAGE);
        call("http://127.0.0.1:47300");
        handle.exit(0);
    };
    EXPECT_EQ(shell::testing::run_loop(handle, {}), 0);
    EXPECT_EQ(answers, (std::vector<std::string>{"Command plugin:window|set_theme not allowed by ACL", "ok"}));
    EXPECT_EQ(after_hand_off,
              (std::vector<std::string>{"script " + shell::next_attempt_script(shell::next_attempt_text(std::nullopt)),
                                        std::string("navigate ") + PAGE}));
}

} // namespace
