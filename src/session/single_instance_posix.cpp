// The guard on Linux: the same algorithm as on Windows, on the stand-ins of
// handoff_transport_posix.hpp, all in the user's runtime directory.
#include "src/session/single_instance.hpp"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "src/session/handoff_transport_posix.hpp"

namespace tarnwick {
namespace {

// A clone of the application handle and the callback, for the window's procedure.
struct HandOffWindowData {
    shell::App app;
    HandOffCallback callback;
};

// Runs on the main thread, between the window shell's other events.
std::uintptr_t handoff_window_proc(HandOffWindowData& data, std::uint64_t data_id, const std::uint8_t* bytes,
                                   std::uint32_t size) {
    return deliver_handoff(data.app, data.callback, data_id, bytes, size);
}

// What the first instance holds until the application's clean-up before exit.
class GuardResource {
public:
    GuardResource(UniqueFd mutex, std::unique_ptr<HandOffWindow> window)
        : m_mutex(std::move(mutex)), m_window(std::move(window)) {}

    void release() {
        // The socket's name goes while the lock is still held: once the lock is free, a new
        // first instance may bind the same name, and that one must stay.
        if (m_window) m_window->unlink_name();
        release_named_mutex(m_mutex);
        if (m_window) m_window->destroy();
        m_window.reset();
    }

private:
    UniqueFd m_mutex;
    std::unique_ptr<HandOffWindow> m_window;
};

struct GuardResourceId {
    std::optional<shell::Resources::Id> id;
};

void become_first_instance(shell::App& app, HandOffCallback callback, NamedMutex mutex,
                           const std::filesystem::path& socket_path) {
    auto data = std::make_shared<HandOffWindowData>(HandOffWindowData{app, std::move(callback)});
    // A socket left by an instance that died is stale, but only the lock holder may say so.
    if (mutex.handle.valid()) (void)::unlink(socket_path.c_str());

    std::unique_ptr<HandOffWindow> window;
    if (auto created = HandOffWindow::create(
            socket_path,
            [data](std::uint64_t data_id, const std::uint8_t* bytes, std::uint32_t size) {
                return handoff_window_proc(*data, data_id, bytes, size);
            },
            [app](std::function<void()> fn) { app.run_on_main(std::move(fn)); })) {
        window = std::move(*created);
    }
    // Without a window the instance still runs; later launches just will not find it.

    auto guard = std::make_shared<GuardResource>(std::move(mutex.handle), std::move(window));
    const shell::Resources::Id id = app.resources().add([guard] { guard->release(); });
    GuardResourceId& remembered = app.state<GuardResourceId>();
    if (!remembered.id) remembered.id = id;
}

void send_hand_off(UniqueFd& target) {
    const std::vector<std::uint8_t> payload = encode_handoff_payload(current_directory(), process_arguments());
    (void)send_message_timeout(target.get(), HANDOFF_DATA_ID, payload.empty() ? nullptr : payload.data(),
                               static_cast<std::uint32_t>(payload.size()), std::chrono::milliseconds(SEND_TIMEOUT_MS));
}

} // namespace

shell::Result<void> init_single_instance_guard(shell::App& app, HandOffCallback callback) {
    const GuardNames names = guard_names(app.config().identifier);
    const shell::Result<std::filesystem::path> dir = app.runtime_dir();
    // Without a private place for the shared objects there is no guard: run as a first instance.
    if (!dir || !ensure_private_directory(*dir)) return {};

    NamedMutex mutex = create_named_mutex(*dir, names.mutex);
    const std::filesystem::path socket_path = handoff_socket_path(*dir, names.window_class, names.window_title);
    if (!mutex.already_exists) {
        become_first_instance(app, std::move(callback), std::move(mutex), socket_path);
        return {};
    }

    // A later launch: the lock file stays open until the process ends.
    run_later_launch(LaterLaunchSteps<UniqueFd>{
        .find = [&] { return find_handoff_window(socket_path); },
        .send = send_hand_off,
        .wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_DELAY_MS)); },
        .finish = [&] {
            app.cleanup_before_exit();
            ::_exit(0);
        },
    });
    ::_exit(0);
}

} // namespace tarnwick
