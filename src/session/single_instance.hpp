#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugin.hpp"
#include "shell/result.hpp"

namespace tarnwick {

// The hand-off message's identifiers. Both instances are this program, so these are a protocol.
inline constexpr std::uint64_t HANDOFF_DATA_ID = 1543;
inline constexpr std::uint64_t LEGACY_HANDOFF_DATA_ID = 1542;

// A later launch looks for the running instance this many times, waiting after each miss.
inline constexpr int FIND_WINDOW_ATTEMPTS = 40;
inline constexpr unsigned RETRY_DELAY_MS = 25;
// How long a later launch waits for the running instance to take its message.
inline constexpr unsigned SEND_TIMEOUT_MS = 10000;

inline constexpr std::string_view SINGLE_INSTANCE_PLUGIN_NAME = "single-instance";

// Receives the application, the argument list and the working directory of a later launch.
using HandOffCallback = std::function<void(shell::App&, std::vector<std::string>, std::string)>;

// The shared objects' names: the identifier followed directly by a suffix.
struct GuardNames {
    std::string mutex; // "-sim"
    std::string window_class; // "-sic"
    std::string window_title; // "-siw"
};
[[nodiscard]] GuardNames guard_names(std::string_view identifier);

// The payload a later launch sends: the working directory, then 0x00 and each argument, as
// they are (the first instance decodes them lossily).
[[nodiscard]] std::vector<std::uint8_t> encode_handoff_payload(std::string_view working_directory,
                                                               std::span<const std::string> arguments);

struct HandOff {
    std::string working_directory;
    std::vector<std::string> arguments;
    friend bool operator==(const HandOff&, const HandOff&) = default;
};

// Decodes one message; nullopt for a `data_id` that is neither hand-off kind. A null `data`
// counts as no bytes.
[[nodiscard]] std::optional<HandOff> decode_handoff_message(std::uint64_t data_id, const std::uint8_t* data,
                                                            std::uint32_t size);

// Decodes a message and, if it is a hand-off, runs the callback. Never throws.
// Returns the answer the sender gets, always 1.
std::uintptr_t deliver_handoff(shell::App& app, const HandOffCallback& callback, std::uint64_t data_id,
                               const std::uint8_t* data, std::uint32_t size) noexcept;

// The steps of a later launch, injected so the loop is the same on every system.
// `finish` ends the process on a real system; tests let it return.
template <class Target>
struct LaterLaunchSteps {
    std::function<std::optional<Target>()> find;
    std::function<void(Target&)> send;
    std::function<void()> wait;
    std::function<void()> finish;
};

// Looks for the running instance up to FIND_WINDOW_ATTEMPTS times, sends to the first found,
// waits after every miss (the last one included), then finishes whether or not it sent.
template <class Target>
void run_later_launch(const LaterLaunchSteps<Target>& steps) {
    for (int attempt = 0; attempt < FIND_WINDOW_ATTEMPTS; ++attempt) {
        if (std::optional<Target> target = steps.find()) {
            steps.send(*target);
            break;
        }
        steps.wait();
    }
    steps.finish();
}

// The system's half of the guard (single_instance_win32.cpp / single_instance_posix.cpp):
// claims the first instance's name (a named mutex, a lock file) and starts taking hand-offs (a
// window, a socket listener), or hands off and ends the process.
[[nodiscard]] shell::Result<void> init_single_instance_guard(shell::App& app, HandOffCallback callback);

// The plug-in "single-instance": only an initialisation step.
[[nodiscard]] shell::Plugin make_single_instance_plugin(HandOffCallback callback);

// The program's hand-off callback: un-minimise, show and focus the window `main`.
void bring_main_window_forward(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

} // namespace tarnwick
