// The progress line's segment, which both backends draw from the same function.

#include <gtest/gtest.h>

#include "common/progress_line.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, TheSegmentSweepsInFromTheLeftAndOutAtTheRightOncePerPeriod) {
    const struct {
        std::chrono::microseconds elapsed;
        double left, right;
    } cases[] = {
        {0us, 0, 0}, // just off the left edge
        {400ms, 25, 325}, // a quarter of the way across 1000 + 300, less the segment
        {800ms, 350, 650}, {1599ms, 999, 1000}, // leaving at the right
        {1600ms, 0, 0}, // and again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        const shell::ProgressSpan span = shell::progress_span(1000, c.elapsed);
        EXPECT_NEAR(span.left, c.left, 1.0);
        EXPECT_NEAR(span.right, c.right, 1.0);
    }
}

} // namespace
