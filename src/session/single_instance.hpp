#pragma once

#include <cstddef>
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

// One decoded message. Its text is held once and its fields are read from it in place, so a
// message of many fields costs no string per field.
class HandOff {
public:
    // The fields of `text` separated by `separator`: the working directory, then the arguments.
    HandOff(std::string text, char separator);

    class Arguments {
    public:
        class iterator {
        public:
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            std::string_view operator*() const { return m_field; }
            iterator& operator++();
            iterator operator++(int) {
                iterator before = *this;
                ++*this;
                return before;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.m_end == b.m_end && (a.m_end || a.m_rest.data() == b.m_rest.data());
            }

        private:
            friend class Arguments;
            iterator(std::string_view rest, char separator);
            std::string_view m_rest; // from the current field's first byte to the text's end
            std::string_view m_field;
            char m_separator = '\0';
            bool m_end = true;
        };
        iterator begin() const { return m_present ? iterator(m_rest, m_separator) : iterator(); }
        iterator end() const { return {}; }
        [[nodiscard]] bool empty() const { return !m_present; }

    private:
        friend class HandOff;
        std::string_view m_rest;
        char m_separator = '\0';
        bool m_present = false;
    };

    [[nodiscard]] std::string_view working_directory() const;
    // Empty when the text holds one field only.
    [[nodiscard]] Arguments arguments() const;
    // The arguments as strings of their own, for a caller that keeps them.
    [[nodiscard]] std::vector<std::string> argument_list() const;

private:
    std::string m_text;
    char m_separator;
};

// Receives the application and a later launch's working directory and arguments.
using HandOffCallback = std::function<void(shell::App&, const HandOff&)>;

// The largest payload a real launch can produce, and so the largest the first instance takes: a
// longer one is refused by its announced size alone. Per system (single_instance_<system>.cpp).
[[nodiscard]] std::uint32_t handoff_payload_cap();

// Windows: a command line holds 32,767 UTF-16 units and a path as many; a unit is at most three
// bytes of UTF-8, and each separator stands for at least one unit of the command line but the first.
inline constexpr std::uint32_t WIN32_HANDOFF_PAYLOAD_CAP = 3u * (32767u + 32767u) + 1u;

// What deliver_handoff answers for a message longer than the cap.
inline constexpr std::uintptr_t HANDOFF_REFUSED = 0;

// Decodes one message; nullopt for a `data_id` that is neither hand-off kind. A null `data`
// counts as no bytes.
[[nodiscard]] std::optional<HandOff> decode_handoff_message(std::uint64_t data_id, const std::uint8_t* data,
                                                            std::uint32_t size);

// Decodes a message and, if it is a hand-off, runs the callback. Never throws. Returns the
// answer the sender gets: HANDOFF_REFUSED, before reading a byte, for a `size` over `cap`;
// otherwise 1.
std::uintptr_t deliver_handoff(shell::App& app, const HandOffCallback& callback, std::uint64_t data_id,
                               const std::uint8_t* data, std::uint32_t size, std::uint32_t cap) noexcept;

// How one send of a later launch ended: taken (or given up on: the running instance does not
// answer); turned away by a running instance that is ending; or closed unanswered (the instance
// let its listener go, or dropped this peer).
enum class SendOutcome { Done, Ending, Closed };

// The steps of a later launch, injected so the loop is the same on every system.
// `finish` ends the process on a real system; tests let it return. `claim`, where the system
// has it, takes the first instance's place once it is free: at once or not at all when `wait` is
// false, else once the running instance has let it go.
template <class Target>
struct LaterLaunchSteps {
    std::function<std::optional<Target>()> find;
    std::function<SendOutcome(Target&)> send;
    std::function<void()> wait;
    std::function<void()> finish;
    std::function<bool(bool wait)> claim;
};

// Looks for the running instance up to FIND_WINDOW_ATTEMPTS times, sends to the first found,
// waits after every miss (the last one included), then finishes whether or not it sent.
// With `claim`, every miss (and every send closed unanswered, which counts as one) first tries to
// take the first instance's place, and a launch turned away by an ending instance waits for that
// place. Returns true when it was taken: the caller is then the first instance and `finish` was
// not called.
template <class Target>
bool run_later_launch(const LaterLaunchSteps<Target>& steps) {
    for (int attempt = 0; attempt < FIND_WINDOW_ATTEMPTS; ++attempt) {
        if (std::optional<Target> target = steps.find()) {
            const SendOutcome outcome = steps.send(*target);
            if (outcome == SendOutcome::Done || !steps.claim) break;
            if (outcome == SendOutcome::Ending) {
                if (steps.claim(true)) return true;
                break;
            }
        }
        if (steps.claim && steps.claim(false)) return true;
        steps.wait();
    }
    steps.finish();
    return false;
}

// The system's half of the guard (single_instance_win32.cpp / single_instance_posix.cpp):
// claims the first instance's name (a named mutex, a lock file) and starts taking hand-offs (a
// window, a socket listener), or hands off and ends the process.
// Returns what the plug-in calls once the application begins to exit (may be empty).
using ExitNotice = std::function<void()>;
[[nodiscard]] shell::Result<ExitNotice> init_single_instance_guard(shell::App& app, HandOffCallback callback);

// The plug-in "single-instance": an initialisation step, and the start of the exit passed to
// the system's half.
[[nodiscard]] shell::Plugin make_single_instance_plugin(HandOffCallback callback);

// The program's hand-off callback: un-minimise, show and focus the window `main`.
void bring_main_window_forward(shell::App& app, const HandOff& hand_off);

} // namespace tarnwick
