#include "common/web_process_recovery.hpp"

namespace shell {

RecoveryStep WebProcessRecovery::process_ended() {
    const auto now = m_clock();
    while (!m_ends.empty() && now - m_ends.front() >= WINDOW) m_ends.pop_front();
    m_ends.push_back(now);
    if (m_ends.size() >= ENDS_THAT_STOP) return {RecoveryStep::Action::Stop, {}};

    std::chrono::steady_clock::duration delay{0};
    if (m_last_reload && now - *m_last_reload < RELOAD_SPACING) delay = *m_last_reload + RELOAD_SPACING - now;
    m_last_reload = now + delay;
    // Rounded up, so a timer never fires before the spacing is over.
    return {RecoveryStep::Action::Reload, std::chrono::ceil<std::chrono::milliseconds>(delay)};
}

} // namespace shell
