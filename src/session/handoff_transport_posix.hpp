#pragma once

// The Linux stand-ins for the guard's Windows objects: the named mutex is an exclusive lock on
// a file, the hand-off window a Unix-domain socket, FindWindowW a connect and
// SendMessageTimeoutW one framed message with a one-byte answer. All in the user's runtime directory.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace tarnwick {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

// Makes `dir` if it is missing (0700 for every level made) and checks that it belongs to this
// user and that nobody else can write to it.
[[nodiscard]] shell::Result<void> ensure_private_directory(const std::filesystem::path& dir);

// CreateMutexW and GetLastError in one: `handle` is invalid when the lock file could not be
// opened or is not a regular file of this user's (another user's lock is no instance of ours);
// `already_exists` when another process holds the lock. The kernel drops the lock when the
// holder dies.
struct NamedMutex {
    UniqueFd handle;
    bool already_exists = false;
};
[[nodiscard]] NamedMutex create_named_mutex(const std::filesystem::path& dir, const std::string& name);
// ReleaseMutex then CloseHandle.
void release_named_mutex(UniqueFd& handle);

// Where the hand-off window of a class and title listens. The path may be longer than a socket
// address holds: binding and connecting reach it through a descriptor of its folder.
[[nodiscard]] std::filesystem::path handoff_socket_path(const std::filesystem::path& dir, const std::string& window_class,
                                                        const std::string& window_title);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
[[nodiscard]] std::optional<PeerCredentials> peer_credentials(int socket);
// Only the same user may hand off, and be handed off to.
[[nodiscard]] bool peer_allowed(const PeerCredentials& peer, uid_t own_uid);

// One message on the wire: dwData (u64), cbData (u32), a flag byte (bit 0: lpData present),
// then cbData bytes if lpData is present. Little-endian.
inline constexpr std::size_t FRAME_HEADER_SIZE = 13;
struct FrameHeader {
    std::uint64_t data_id = 0;
    std::uint32_t size = 0;
    bool has_data = true;
    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};
[[nodiscard]] std::array<std::uint8_t, FRAME_HEADER_SIZE> encode_frame_header(const FrameHeader& header);
[[nodiscard]] FrameHeader decode_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes);

// Handles one message on the main thread; its result is the answer byte.
using HandOffWindowProc = std::function<std::uintptr_t(std::uint64_t data_id, const std::uint8_t* data,
                                                       std::uint32_t size)>;
// Queues work on the main thread (from any thread).
using MainThreadPoster = std::function<void(std::function<void()>)>;

// The hand-off window: a listening socket whose messages are accepted on a thread of its own
// and handled on the main thread; each sender is answered once its message has been handled.
class HandOffWindow {
public:
    // Binds `path`; an existing file there is the caller's to remove first.
    [[nodiscard]] static shell::Result<std::unique_ptr<HandOffWindow>> create(std::filesystem::path path,
                                                                              HandOffWindowProc proc,
                                                                              MainThreadPoster post);
    HandOffWindow(const HandOffWindow&) = delete;
    HandOffWindow& operator=(const HandOffWindow&) = delete;
    ~HandOffWindow();

    // Removes the socket's name, so no later launch finds this window.
    void unlink_name();
    // Stops accepting, drops the procedure and closes the socket; messages still queued for
    // the main thread are then dropped. Idempotent.
    void destroy();

    struct Shared;

private:
    HandOffWindow() = default;
    void serve();

    std::filesystem::path m_path;
    bool m_named = false;
    UniqueFd m_listen;
    UniqueFd m_wake_read;
    UniqueFd m_wake_write;
    MainThreadPoster m_post;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

// FindWindowW: a connection to the window at `path`, if one of this user listens there; a
// socket of another user's is not connected to at all.
[[nodiscard]] std::optional<UniqueFd> find_handoff_window(const std::filesystem::path& path);

// SendMessageTimeoutW: sends one message and waits until `timeout` has passed since the call
// began for the answer. nullopt on failure or time-out. A null `data` sends no bytes.
[[nodiscard]] std::optional<std::uint8_t> send_message_timeout(int socket, std::uint64_t data_id,
                                                               const std::uint8_t* data, std::uint32_t size,
                                                               std::chrono::milliseconds timeout);

// This process's arguments as the system gave them, the program name first.
[[nodiscard]] std::vector<std::string> process_arguments();
// The working directory, or "" when it cannot be determined.
[[nodiscard]] std::string current_directory();

} // namespace tarnwick
