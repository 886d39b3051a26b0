// The shell's one-shot timer over the main loop's delayed tasks, and the engine interface's timers
// on it: on a clock the test moves.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/one_shot_timer.hpp"
#include "fake_backend.hpp"
#include "manual_clock.hpp"

namespace {

using namespace std::chrono_literals;
using shell::EngineTimer;
using shell::OneShotTimer;
using tarnwick::test::ManualMainThread;

TEST(OneShotTimer, RunsOnceWhenDueAndARestartOrStopReplacesWhatWasDue) {
    ManualMainThread main;
    OneShotTimer timer(main);
    std::vector<std::string> ran;
    timer.start(100ms, [&] { ran.push_back("first"); });
    EXPECT_TRUE(timer.is_running());
    EXPECT_EQ(timer.delay(), 100ms);
    // One millisecond short of the delay nothing may run; the next one reaches exactly 100 ms,
    // which already counts as due.
    main.clock.advance(99ms);
    EXPECT_TRUE(ran.empty());
    main.clock.advance(1ms);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_FALSE(timer.is_running());
    EXPECT_EQ(timer.delay(), std::nullopt);
    main.clock.advance(1s);
    EXPECT_EQ(ran.size(), 1u) << "once";

    timer.start(100ms, [&] { ran.push_back("replaced"); });
    main.clock.advance(50ms);
    timer.start(100ms, [&] { ran.push_back("second"); });
    // This is 110 ms after the replaced start but only 60 ms after the restart, so neither task
    // may have run. The next 40 ms complete the second wait.
    main.clock.advance(60ms);
    EXPECT_EQ(ran.size(), 1u) << "the restart counts from itself";
    main.clock.advance(40ms);
    EXPECT_EQ(ran.back(), "second");
    timer.start(10ms, [&] { ran.push_back("stopped"); });
    timer.stop();
    main.clock.advance(1s);
    EXPECT_EQ(ran.back(), "second");
    // Stopping has to withdraw the delayed task from the loop, not merely make it do nothing when
    // it comes due.
    EXPECT_EQ(main.clock.pending(), 0u) << "nothing is left on the loop";
}

TEST(OneShotTimer, ATaskMayStartItsTimerAgainOrDestroyIt) {
    ManualMainThread main;
    auto timer = std::make_unique<OneShotTimer>(main);
    int runs = 0;
    std::function<void()> again = [&] {
        // The first two runs start the timer again from inside its own task and the third does
        // not. They fall due at 1, 2 and 3 s, all within the single 10 s advance.
        if (++runs < 3) timer->start(1s, again);
    };
    timer->start(1s, again);
    main.clock.advance(10s);
    EXPECT_EQ(runs, 3);

    // The task destroys the timer that is running it, so the timer must not touch its own members
    // once the task returns.
    timer->start(1s, [&] { timer.reset(); });
    main.clock.advance(1s);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(main.clock.pending(), 0u);
}

TEST(OneShotTimer, OneThatGoesFirstNeverRunsItsTask) {
    ManualMainThread main;
    bool ran = false;
    {
        OneShotTimer timer(main);
        timer.start(1s, [&] { ran = true; });
    }
    // Looked at before the clock moves, which shows that the destructor itself withdrew the task.
    EXPECT_EQ(main.clock.pending(), 0u);
    main.clock.advance(1s);
    EXPECT_FALSE(ran);
}

TEST(OneShotTimer, FireNowRunsOnlyARunningTimerOnce) {
    ManualMainThread main;
    OneShotTimer timer(main);
    int runs = 0;
    // Never started, so there is no task to run and the call does nothing.
    timer.fire_now();
    timer.start(1s, [&] { ++runs; });
    // Runs the task at once and takes it off the loop; were it still pending, the advance below
    // would count a second run. The last call finds the timer already spent.
    timer.fire_now();
    main.clock.advance(1s);
    timer.fire_now();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(main.clock.pending(), 0u);
}

// The engine interface arms its own timers on the main thread it is given: a slow start's progress
// comes from the clock, and an engine that goes, or whose view went, leaves nothing due.
TEST(EngineTimers, RunOnTheMainThreadAndGoWithTheEngineOrItsView) {
    ManualMainThread main;
    const shell::EngineRules rules{{}, {}, {}, "Tarnwick", true, std::nullopt};
    auto engine = std::make_unique<tarnwick::test::FakeEngine>(rules, main);
    engine->load_started("http://127.0.0.1:47300/workspace");
    EXPECT_EQ(main.clock.pending(), 2u) << "progress and the time without a response";
    main.clock.advance(999ms);
    EXPECT_EQ(engine->requests, std::vector<std::string>{});
    main.clock.advance(1ms);
    EXPECT_EQ(engine->requests, std::vector<std::string>{"progress 59,130,246"});
    // Brings the total to 30 s since the load started, when the wait for a response ends: progress
    // goes off before the offline page is asked for.
    main.clock.advance(29s);
    EXPECT_EQ(engine->requests, (std::vector<std::string>{"progress 59,130,246", "progress off",
                                                          "offline page http://127.0.0.1:47300/workspace"}))
        << "no response within 30 s";
    EXPECT_GT(main.clock.pending(), 0u) << "the retry and its countdown";
    // The engine goes while the main thread still exists, and its timers must take their pending
    // tasks with them.
    engine.reset();
    EXPECT_EQ(main.clock.pending(), 0u);

    // The loop is empty at this point, so whatever is pending from here on belongs to this second
    // engine.
    tarnwick::test::FakeEngine closed(rules, main);
    closed.load_started("http://127.0.0.1:47300/workspace");
    closed.view_closed();
    EXPECT_EQ(main.clock.pending(), 0u);
    // Two ends are needed: with an open view the first reloads at once, and it is the second that
    // arms a delayed reload.
    closed.process_gone();
    closed.process_gone();
    EXPECT_EQ(main.clock.pending(), 0u) << "nothing is armed for a view that went";
}

} // namespace
