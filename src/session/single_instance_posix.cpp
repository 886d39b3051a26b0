// The guard on Linux: the same algorithm as on Windows, over the lock file and the socket
// listener and client of handoff_transport_posix.hpp. Unlike the Windows wire, the socket can
// tell a later launch that the running instance is ending, so a launch during its exit waits
// for the lock and becomes the first instance instead of being lost. The wait has no limit: the
// ending instance lets the lock go when it ends, whatever ends it.
#include "src/session/single_instance.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "src/session/handoff_transport_posix.hpp"

namespace tarnwick {
namespace {

using shell::posix::unique_fd;

// What the first instance holds until the application's clean-up before exit.
class GuardResource {
public:
    GuardResource(unique_fd lock, std::unique_ptr<HandOffListener> listener)
        : m_lock(std::move(lock)), m_listener(std::move(listener)) {}

    void begin_ending() {
        if (m_listener) m_listener->begin_ending();
    }

    void release() {
        // The socket's name goes while the lock is still held: once the lock is free, a new
        // first instance may bind the same name, and that one must stay.
        if (m_listener) m_listener->unlink_name();
        release_lock_file(m_lock);
        if (m_listener) m_listener->stop();
        m_listener.reset();
    }

private:
    unique_fd m_lock;
    std::unique_ptr<HandOffListener> m_listener;
};

ExitNotice become_first_instance(shell::App& app, HandOffCallback callback, LockFile lock,
                                 const std::filesystem::path& socket_path) {
    // A socket left by an instance that died is stale, but only the lock holder may say so.
    if (lock.file) (void)::unlink(socket_path.c_str());

    std::unique_ptr<HandOffListener> listener;
    const std::uint32_t cap = handoff_payload_cap();
    // The handler runs on the main thread, between the window shell's other events.
    if (auto created = HandOffListener::create(
            socket_path,
            [app, callback = std::move(callback), cap](std::uint64_t data_id, const std::uint8_t* bytes,
                                                       std::uint32_t size) mutable {
                return deliver_handoff(app, callback, data_id, bytes, size, cap);
            },
            [app](std::function<void()> fn) { app.run_on_main(std::move(fn)); }, ListenerLimits{.cap = cap})) {
        listener = std::move(*created);
    }
    // Without a listener the instance still runs; later launches just will not find it.

    auto guard = std::make_shared<GuardResource>(std::move(lock.file), std::move(listener));
    app.resources().add([guard] { guard->release(); });
    return [weak = std::weak_ptr<GuardResource>(guard)] {
        if (auto held = weak.lock()) held->begin_ending();
    };
}

SendOutcome send_hand_off(unique_fd& target) {
    const std::vector<std::uint8_t> payload = encode_handoff_payload(current_directory(), process_arguments());
    const auto answer =
        send_handoff_message(target.get(), HANDOFF_DATA_ID, payload.empty() ? nullptr : payload.data(),
                             static_cast<std::uint32_t>(payload.size()), std::chrono::milliseconds(SEND_TIMEOUT_MS));
    if (answer) return *answer == ANSWER_ENDING ? SendOutcome::Ending : SendOutcome::Done;
    return answer.error() == SendFailure::Closed ? SendOutcome::Closed : SendOutcome::Done;
}

// Takes the lock the running instance holds once it lets it go; without `wait`, only if it has.
bool claim_lock(unique_fd& lock, bool wait) {
    while (::flock(lock.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace

std::uint32_t handoff_payload_cap() { return posix_handoff_payload_cap(); }

shell::Result<ExitNotice> init_single_instance_guard(shell::App& app, HandOffCallback callback) {
    const GuardNames names = guard_names(app.config().identifier);
    const shell::Result<std::filesystem::path> dir = app.runtime_dir();
    // Without a private place for the shared objects there is no guard: run as a first instance.
    if (!dir || !ensure_private_directory(*dir)) return ExitNotice();

    LockFile lock = take_lock_file(*dir, names.mutex);
    const std::filesystem::path socket_path = handoff_socket_path(*dir, names.window_class, names.window_title);
    if (!lock.held_elsewhere) return become_first_instance(app, std::move(callback), std::move(lock), socket_path);

    // A later launch: the lock file stays open until the process ends, or until this launch takes it.
    const bool claimed = run_later_launch(LaterLaunchSteps<unique_fd>{
        .find = [&] { return connect_to_listener(socket_path); },
        .send = send_hand_off,
        .wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_DELAY_MS)); },
        .finish =
            [&] {
                app.cleanup_before_exit();
                ::_exit(0);
            },
        .claim = [&](bool wait) { return claim_lock(lock.file, wait); },
    });
    if (claimed) {
        lock.held_elsewhere = false;
        return become_first_instance(app, std::move(callback), std::move(lock), socket_path);
    }
    ::_exit(0);
}

} // namespace tarnwick
