// Where the progress line's segment is as time passes, on every engine.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/progress_line.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, TheSegmentSweepsAcrossCutAtTheEdgesAndStartsAgain) {
    struct Case {
        std::chrono::microseconds elapsed;
        double left, right;
    };
    // A 100 px line: the segment is 30 px and travels 130 px in a pass of 1.6 s.
    const std::vector<Case> cases = {
        {0us, 0, 0}, // just off the left edge
        {400ms, 2.5, 32.5}, {800ms, 35, 65}, {1500ms, 91.875, 100}, // leaving on the right
        {1600ms, 0, 0}, // the next pass
        {2400ms, 35, 65},
    };
    for (const auto& c : cases) {
        const auto span = shell::progress_segment(100, c.elapsed);
        EXPECT_DOUBLE_EQ(span.left, c.left) << c.elapsed.count();
        EXPECT_DOUBLE_EQ(span.right, c.right) << c.elapsed.count();
    }
}

} // namespace
