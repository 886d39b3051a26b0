#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace shell {

// A task that `post_delayed` queued; 0 stands for none.
using DelayedTask = std::uint64_t;

// Where windows carry calls made on other threads, and where the shell's timers run.
class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues `fn` on the main loop; callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` once on the main loop, `delay` from now at the earliest, unless it is cancelled
    // first; never inside this call. Main thread only. 0: the loop could not take it.
    [[nodiscard]] virtual DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Forgets a task that has not run; one that ran or was cancelled already is no matter. Main
    // thread only.
    virtual void cancel_delayed(DelayedTask task) = 0;
    [[nodiscard]] virtual bool on_main_thread() const = 0;
};

} // namespace shell
