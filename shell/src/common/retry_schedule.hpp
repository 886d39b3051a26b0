#pragma once

#include <chrono>

namespace shell {

// How long the offline page waits before it tries the page again by itself: 2 s after the first
// failure, then twice as long after each one, never longer than a minute. A page that loads starts
// the schedule afresh.
class RetrySchedule {
public:
    static constexpr std::chrono::seconds FIRST{2};
    static constexpr std::chrono::seconds LONGEST{60};

    // The wait before the next attempt; counts the attempt.
    [[nodiscard]] std::chrono::seconds next();
    void reset() { m_next = FIRST; }

private:
    std::chrono::seconds m_next = FIRST;
};

} // namespace shell
