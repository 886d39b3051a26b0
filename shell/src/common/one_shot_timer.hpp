#pragma once

// A timer that runs its task once, on the main loop of the `MainThread` it is given: the backend's
// in the program, a test's own clock in the tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/main_thread.hpp"

namespace shell {

class OneShotTimer {
public:
    explicit OneShotTimer(MainThread& runner) : m_runner(&runner) {}
    // A task that has not run never runs once its timer is gone.
    ~OneShotTimer() { stop(); }
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Runs `task` once after `delay`, in place of whatever the timer was started for before. The
    // task may start the timer again, or destroy it.
    void start(std::chrono::milliseconds delay, std::function<void()> task);
    void stop();
    [[nodiscard]] bool is_running() const { return m_pending != 0; }
    // What it was started with, while it runs.
    [[nodiscard]] std::optional<std::chrono::milliseconds> delay() const {
        return is_running() ? std::optional(m_delay) : std::nullopt;
    }
    // Runs the task now, as if it were due, for a test that decides which timer comes due when
    // rather than moving a clock. Nothing happens unless it runs.
    void fire_now();

private:
    void run();

    MainThread* m_runner;
    DelayedTask m_pending = 0;
    std::uint64_t m_started = 0; // which start a queued task belongs to
    std::chrono::milliseconds m_delay{0};
    std::function<void()> m_task;
};

} // namespace shell
