#include "common/progress_line.hpp"

#include <algorithm>

namespace shell {
namespace {

constexpr double SEGMENT = 0.3; // of the width

} // namespace

ProgressSpan progress_segment(double width, std::chrono::microseconds elapsed) {
    const double segment = width * SEGMENT;
    const double phase =
        static_cast<double>(elapsed.count() % PROGRESS_SWEEP.count()) / static_cast<double>(PROGRESS_SWEEP.count());
    // From just off the left edge to just off the right.
    const double x = phase * (width + segment) - segment;
    return ProgressSpan{std::max(0.0, x), std::min(x + segment, width)};
}

} // namespace shell
