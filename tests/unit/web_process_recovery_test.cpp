// The reload rule for a page whose engine process ended, on a clock the test turns.

#include <gtest/gtest.h>

#include "common/web_process_recovery.hpp"

namespace {

using namespace std::chrono_literals;
using shell::RecoveryStep;
using shell::WebProcessRecovery;
using Action = RecoveryStep::Action;

struct Recovery : ::testing::Test {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    WebProcessRecovery rule{[this] { return now; }};

    RecoveryStep end_after(std::chrono::milliseconds elapsed) {
        now += elapsed;
        return rule.process_ended();
    }
};

const RecoveryStep NOW{Action::Reload, 0ms};
const RecoveryStep STOP{Action::Stop, 0ms};
RecoveryStep after(std::chrono::milliseconds delay) { return {Action::Reload, delay}; }

TEST_F(Recovery, FirstEndReloadsAtOnceAndAQuickSecondWaitsForFiveSecondsAfterTheFirstReload) {
    EXPECT_EQ(end_after(0ms), NOW);
    EXPECT_EQ(end_after(1200ms), after(3800ms));
    // The page's process ends right after the delayed reload: the third end within a minute.
    EXPECT_EQ(end_after(3900ms), STOP);
    // And it stays stopped while the minute lasts.
    EXPECT_EQ(end_after(10s), STOP);
}

TEST_F(Recovery, EndsFiveSecondsApartReloadAtOnce) {
    EXPECT_EQ(end_after(0ms), NOW);
    EXPECT_EQ(end_after(5s), NOW);
}

TEST_F(Recovery, AnEndAMinuteAfterTheOthersStartsAfresh) {
    EXPECT_EQ(end_after(0ms), NOW);
    EXPECT_EQ(end_after(1s), after(4s));
    EXPECT_EQ(end_after(61s), NOW);
    EXPECT_EQ(end_after(1s), after(4s));
}

TEST_F(Recovery, OnlyEndsOfTheLastMinuteCount) {
    EXPECT_EQ(end_after(0ms), NOW);
    EXPECT_EQ(end_after(30s), NOW);
    EXPECT_EQ(end_after(30s), NOW); // the first is exactly a minute old
    EXPECT_EQ(end_after(29s), STOP); // the second and third are within the minute
}

TEST_F(Recovery, ThirdEndJustInsideTheMinuteStops) {
    EXPECT_EQ(end_after(0ms), NOW);
    EXPECT_EQ(end_after(20s), NOW);
    EXPECT_EQ(end_after(39999ms), STOP);
}

TEST_F(Recovery, ADelayIsRoundedUpToWholeMilliseconds) {
    EXPECT_EQ(end_after(0ms), NOW);
    now += std::chrono::microseconds(1500);
    EXPECT_EQ(rule.process_ended(), after(4999ms));
}

} // namespace
