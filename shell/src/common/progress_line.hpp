#pragma once

// The progress line's moving segment, drawn alike by every backend: 30 % of the width, sweeping from
// just off the left edge to just off the right once a period.

#include <algorithm>
#include <chrono>

namespace shell {

inline constexpr std::chrono::microseconds PROGRESS_SWEEP{1'600'000}; // one pass across
inline constexpr double PROGRESS_SEGMENT = 0.3; // of the width

// Where the segment is, `elapsed` after the line showed, clipped to [0, width]; empty once
// `right <= left`.
struct ProgressSpan {
    double left = 0;
    double right = 0;
};

[[nodiscard]] inline ProgressSpan progress_span(double width, std::chrono::microseconds elapsed) {
    const double segment = width * PROGRESS_SEGMENT;
    const double phase =
        static_cast<double>(elapsed.count() % PROGRESS_SWEEP.count()) / static_cast<double>(PROGRESS_SWEEP.count());
    const double x = phase * (width + segment) - segment;
    return ProgressSpan{std::max(0.0, x), std::min(x + segment, width)};
}

} // namespace shell
