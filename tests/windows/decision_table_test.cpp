// The cross-engine decision table on the Win32 backend under Wine, through the WebView2 adapter on our
// fake runtime: each event is raised by the fake as the engine raises it, and the answer is what the
// adapter tells the engine.

#include <gtest/gtest.h>

#include "decision_table.hpp"
#include "fake_webview2/fake_client.hpp"
#include "harness_win32.hpp"
#include "shell/testing.hpp"

namespace {

namespace decision_table = tarnwick::test::decision_table;
using decision_table::Case;
using decision_table::Event;

using decision_table::OTHER;
using decision_table::RELEASE;

class Win32Decisions : public ::testing::TestWithParam<Case> {};

TEST_P(Win32Decisions, AnswerAsTheTableSays) {
    const Case& c = GetParam();
    decision_table::Asked asked;
    shell::WindowConfig definition = tarnwick::test::main_definition();

    shell::Builder builder = decision_table::builder(definition, asked);
    const std::size_t log_start = fakewv::log_size();
    auto app = builder.build(decision_table::context(RELEASE));
    ASSERT_TRUE(app.has_value()) << app.error().describe();

    std::string answer;
    std::vector<std::string> asked_in_case;
    auto run_case = [&] {
        // The engine starts asynchronously: the case begins once the first page is under way.
        ASSERT_TRUE(tarnwick::test::wait_for_first_page(log_start));
        auto* view = tarnwick::test::view_of("main");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(asked.addresses, std::vector<std::string>{std::string(RELEASE) + "/workspace"});
        asked.addresses.clear();
        const std::string input = decision_table::expand(c.input, RELEASE, OTHER);
        switch (c.event) {
        case Event::Navigation:
            answer = view->simulate_navigation(input) ? "proceed" : "cancel";
            asked_in_case = asked.addresses;
            break;
        case Event::NewWindow: {
            // The page that asks has committed in the main frame.
            const std::string opener = decision_table::expand(c.opener, RELEASE, OTHER);
            std::size_t mark = log_start;
            if (opener != RELEASE) {
                mark = fakewv::log_size();
                ASSERT_TRUE(view->simulate_navigation(opener + "/blank"));
                asked.addresses.clear();
            }
            ASSERT_TRUE(tarnwick::test::wait_for_page_shown(mark, opener + "/"));
            const int before = tarnwick::test::thread_windows();
            const bool handled = view->simulate_new_window(input, c.gesture);
            asked_in_case = asked.addresses;
            answer = handled && tarnwick::test::thread_windows() == before ? "deny" : "opened";
            break;
        }
        case Event::BridgeCall: {
            // From the page's own document: a reply to the one before it would be dropped.
            ASSERT_TRUE(tarnwick::test::pump_until([&] {
                for (const auto& line : fakewv::log(log_start))
                    if (line.starts_with("ContentLoading ")) return true;
                return false;
            }));
            const std::size_t before = view->replies().size();
            view->simulate_web_message(input, decision_table::message_of(c));
            ASSERT_TRUE(tarnwick::test::pump_until([&] { return view->replies().size() > before; }));
            const auto reply = view->replies().back(); // a copy: the list is a temporary
            answer = (reply.ok ? "ok: " : "refused: ") + reply.payload;
            break;
        }
        }
    };
    const int code = shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Ready>(event)) return;
        run_case();
        handle.exit(0);
    });
    EXPECT_EQ(code, 0);
    decision_table::expect_as_written(c, answer, asked_in_case, RELEASE, OTHER);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32Decisions, ::testing::ValuesIn(decision_table::CASES), decision_table::case_name);

} // namespace
