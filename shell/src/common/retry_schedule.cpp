#include "common/retry_schedule.hpp"

#include <algorithm>

namespace shell {

std::chrono::seconds RetrySchedule::next() {
    const auto wait = m_next;
    m_next = std::min(m_next * 2, LONGEST);
    return wait;
}

} // namespace shell
