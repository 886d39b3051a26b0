#pragma once

// The progress line's moving segment, the same on every engine: each backend only paints it.

#include <chrono>

namespace shell {

// One pass of the segment across the line.
inline constexpr std::chrono::microseconds PROGRESS_SWEEP{1'600'000};

// The part of a line `width` wide that the segment covers, `elapsed` after the line showed: from
// `left` to `right`, cut at both ends of the line (nothing at all as a pass begins).
struct ProgressSpan {
    double left = 0;
    double right = 0;
};
[[nodiscard]] ProgressSpan progress_segment(double width, std::chrono::microseconds elapsed);

} // namespace shell
