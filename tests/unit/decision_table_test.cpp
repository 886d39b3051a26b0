// The cross-engine decision table on the fake engine, through the whole shell: the window's rules,
// the grant and a plug-in, as the program hands them over.

#include <gtest/gtest.h>

#include <filesystem>

#include "decision_table.hpp"
#include "fake_backend.hpp"
#include "scratch_dir.hpp"
#include "shell/testing.hpp"

namespace {

namespace decision_table = tarnwick::test::decision_table;
using decision_table::Case;
using decision_table::Event;

using decision_table::OTHER;
using decision_table::RELEASE;

struct FakeEngineDecisions : ::testing::TestWithParam<Case> {
    tarnwick::test::Log log;
    tarnwick::test::ScratchDir scratch{"tarnwick-decisions-"};
    std::filesystem::path root = scratch.path();
};

TEST_P(FakeEngineDecisions, AnswerAsTheTableSays) {
    const Case& c = GetParam();
    decision_table::Asked asked;
    shell::WindowConfig definition;
    definition.label = "main";
    definition.url = shell::AppPath{"workspace"};

    shell::Builder builder = decision_table::builder(definition, asked);
    auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
    tarnwick::test::FakeBackend* fake_backend = backend.get();
    auto app = shell::testing::build(builder, decision_table::context(RELEASE), std::move(backend));
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    shell::App handle = *app;

    std::string answer;
    fake_backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        tarnwick::test::FakeEngine& engine = b.created.front()->engine;
        ASSERT_EQ(asked.addresses, std::vector<std::string>{std::string(RELEASE) + "/workspace"})
            << "the first load goes through the rule";
        asked.addresses.clear();
        const std::string input = decision_table::expand(c.input, RELEASE, OTHER);
        switch (c.event) {
        case Event::Navigation:
            answer = engine.navigation_starting(input) == shell::NavigationDecision::Proceed ? "proceed" : "cancel";
            handle.exit(0);
            break;
        case Event::NewWindow: {
            // The page that asks, shown in the main frame.
            const std::string opener = decision_table::expand(c.opener, RELEASE, OTHER) + "/blank";
            engine.load_started(opener);
            engine.load_committed(opener);
            const shell::NewWindowSource source{c.gesture};
            answer = engine.new_window_requested(input, source) == shell::NewWindowDecision::Deny ? "deny" : "?";
            handle.exit(0);
            break;
        }
        case Event::BridgeCall:
            engine.web_message(input, decision_table::message_of(c), [&](shell::Result<nlohmann::json> result) {
                answer = result ? "ok: " + result->dump() : "refused: " + result.error().message;
                handle.exit(0);
            });
            break;
        }
    };
    EXPECT_EQ(shell::testing::run_loop(handle, {}), 0);
    decision_table::expect_as_written(c, answer, asked.addresses, RELEASE, OTHER);
}

INSTANTIATE_TEST_SUITE_P(Table, FakeEngineDecisions, ::testing::ValuesIn(decision_table::CASES),
                         decision_table::case_name);

} // namespace
