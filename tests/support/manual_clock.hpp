#pragma once

// The main loop's delayed tasks on a clock that only the test moves: nothing runs until it says.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/main_thread.hpp"

namespace tarnwick::test {

class ManualClock {
public:
    shell::DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) {
        const shell::DelayedTask id = ++m_last;
        m_tasks.push_back(Task{id, m_now + delay, std::move(fn)});
        return id;
    }
    void cancel(shell::DelayedTask id) {
        std::erase_if(m_tasks, [id](const Task& t) { return t.id == id; });
    }
    // Moves the clock on by `by`, running each task as it comes due: the earliest first, and those
    // due together in the order they were posted. A task may post or cancel others.
    void advance(std::chrono::milliseconds by) {
        const auto until = m_now + by;
        for (;;) {
            auto next = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.id < b.id;
            });
            if (next == m_tasks.end() || next->due > until) break;
            m_now = next->due;
            auto fn = std::move(next->fn);
            m_tasks.erase(next);
            fn();
        }
        m_now = until;
    }
    [[nodiscard]] std::size_t pending() const { return m_tasks.size(); }
    [[nodiscard]] std::chrono::milliseconds now() const { return m_now; }

private:
    struct Task {
        shell::DelayedTask id;
        std::chrono::milliseconds due;
        std::function<void()> fn;
    };
    std::vector<Task> m_tasks;
    std::chrono::milliseconds m_now{0};
    shell::DelayedTask m_last = 0;
};

// A main thread that is the test's own: posts run as the clock moves, at once.
class ManualMainThread final : public shell::MainThread {
public:
    ManualClock clock;

    void post(std::function<void()> fn) override {
        (void)clock.post_delayed(std::chrono::milliseconds{0}, std::move(fn));
    }
    shell::DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return clock.post_delayed(delay, std::move(fn));
    }
    void cancel_delayed(shell::DelayedTask task) override { clock.cancel(task); }
    bool on_main_thread() const override { return true; }
};

} // namespace tarnwick::test
