#include "common/one_shot_timer.hpp"

#include <utility>

namespace shell {

void OneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> task) {
    stop();
    m_task = std::move(task);
    m_delay = delay;
    const std::uint64_t started = ++m_started;
    // Cancelled with the timer: the task never runs with `this` gone. The start it belongs to is
    // checked as well, so that a loop that ran it late still runs only the latest.
    m_pending = m_runner->post_delayed(delay, [this, started] {
        if (started == m_started && m_pending != 0) run();
    });
}

void OneShotTimer::stop() {
    if (m_pending != 0) m_runner->cancel_delayed(std::exchange(m_pending, 0));
    m_task = nullptr;
}

void OneShotTimer::fire_now() {
    if (!is_running()) return;
    m_runner->cancel_delayed(m_pending);
    run();
}

void OneShotTimer::run() {
    m_pending = 0;
    // Off the timer first: the task may start it again or destroy it.
    auto task = std::exchange(m_task, nullptr);
    if (task) task();
}

} // namespace shell
