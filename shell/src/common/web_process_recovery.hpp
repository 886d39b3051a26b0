#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace shell {

// What to do when the engine's process behind a page has ended: reload now, reload after
// `delay`, or stop reloading (the page stays as it is).
struct RecoveryStep {
    enum class Action { Reload, Stop };
    Action action = Action::Reload;
    std::chrono::milliseconds delay{0};

    friend bool operator==(const RecoveryStep&, const RecoveryStep&) = default;
};

// One rule for every engine. A page whose process ends is reloaded at once, or 5 s after the
// previous reload if that was less than 5 s ago; the third end within 60 s stops the reloading,
// so a page that brings its process down on every load cannot keep it busy. One per web view;
// main thread only.
class WebProcessRecovery {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds RELOAD_SPACING{5};
    static constexpr std::chrono::seconds WINDOW{60};
    static constexpr std::size_t ENDS_THAT_STOP = 3;

    explicit WebProcessRecovery(Clock clock = &std::chrono::steady_clock::now) : m_clock(std::move(clock)) {}

    // The process has ended; answers what to do and counts the reload it asks for as done at its time.
    [[nodiscard]] RecoveryStep process_ended();

private:
    Clock m_clock;
    std::deque<std::chrono::steady_clock::time_point> m_ends; // the last minute's
    std::optional<std::chrono::steady_clock::time_point> m_last_reload;
};

} // namespace shell
