#pragma once

// The guard's transport on Linux, all in the user's runtime directory: an exclusive lock on a
// file marks the first instance, which listens on a Unix-domain socket; a later launch connects
// and sends one framed message, answered with one byte once the first instance has handled it.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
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
#include "shell/system_posix.hpp"
#include "src/session/single_instance.hpp"

namespace tarnwick {

// Makes `dir` if it is missing (0700 for every level made, and only inside a folder of this
// user's) and checks that it belongs to this user and that nobody else can write to it.
[[nodiscard]] shell::Result<void> ensure_private_directory(const std::filesystem::path& dir);

// The lock on `dir`/`name`, taken without waiting: `file` is invalid when the file could not be
// opened or is not a regular file of this user's (another user's lock is no instance of ours);
// `held_elsewhere` when another process holds the lock. The kernel drops the lock when the
// holder dies.
struct LockFile {
    shell::posix::unique_fd file;
    bool held_elsewhere = false;
};
[[nodiscard]] LockFile take_lock_file(const std::filesystem::path& dir, const std::string& name);
// Gives the lock up and closes the file.
void release_lock_file(shell::posix::unique_fd& file);

// Where the first instance listens: named like the Windows hand-off window, by its class and
// title. The path may be longer than a socket address holds: binding and connecting reach it
// through a descriptor of its folder.
[[nodiscard]] std::filesystem::path
handoff_socket_path(const std::filesystem::path& dir, const std::string& window_class, const std::string& window_title);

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

// The answer of an instance that has begun to exit and takes no more hand-offs. A message that
// was handled is never answered so (a handler's 0 goes as 1).
inline constexpr std::uint8_t ANSWER_ENDING = 0;

// The system's argument limit (`sysconf(_SC_ARG_MAX)`, at most what the kernel takes) plus a path
// for the working directory: what a real launch can carry.
[[nodiscard]] std::uint32_t posix_handoff_payload_cap();

// Handles one message on the main thread; its result is the answer byte.
using HandOffHandler =
    std::function<std::uintptr_t(std::uint64_t data_id, const std::uint8_t* data, std::uint32_t size)>;
// Queues work on the main thread (from any thread).
using MainThreadPoster = std::function<void(std::function<void()>)>;

// How many peers the listener serves at once, how long each has to send its message, and how
// many bytes of messages not yet complete it holds in all. A newcomer beyond the peers makes
// room by dropping the peer that has waited longest without sending its message, and a read
// beyond the bytes drops the peer holding the most, so no peer or set of peers can hold up
// another for longer than it takes them to be dropped.
struct ListenerLimits {
    std::size_t peers = 256;
    std::chrono::milliseconds deadline{SEND_TIMEOUT_MS}; // a sender gives up after as long
    std::size_t buffered = 16u << 20;
    std::uint32_t cap = 0; // the largest payload taken; 0: posix_handoff_payload_cap()
};

// The first instance's listening socket: peers are served together on a thread of its own, each
// message is handled on the main thread, and its sender is answered once it has been handled.
// A message announcing more than the cap is refused by its header: the connection closes with
// nothing of the payload read. A message whose sender has gone before it is handled (its
// connection closed: it gave up waiting) is dropped unhandled.
class HandOffListener {
public:
    // Binds `path`; an existing file there is the caller's to remove first.
    [[nodiscard]] static shell::Result<std::unique_ptr<HandOffListener>>
    create(std::filesystem::path path, HandOffHandler handler, MainThreadPoster post, ListenerLimits limits = {});
    HandOffListener(const HandOffListener&) = delete;
    HandOffListener& operator=(const HandOffListener&) = delete;
    ~HandOffListener();

    // On the main thread, once the exit has begun: from now on no message is handled, and each
    // one not yet handled (and each that comes later) is answered ANSWER_ENDING. Idempotent.
    void begin_ending();
    // Removes the socket's name, so no later launch finds this listener.
    void unlink_name();
    // Stops serving, drops the handler and closes the socket and every peer's connection, unanswered
    // but for messages already handled; messages still queued for the main thread are then
    // dropped. Idempotent.
    void stop();

    struct Shared;
    struct Peer;

private:
    HandOffListener() = default;
    void serve();

    std::filesystem::path m_path;
    bool m_named = false;
    ListenerLimits m_limits;
    shell::posix::unique_fd m_listen;
    shell::posix::unique_fd m_wake_read;
    MainThreadPoster m_post;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

// A connection to the listener at `path`, if one of this user listens there; a socket of
// another user's is not connected to at all.
[[nodiscard]] std::optional<shell::posix::unique_fd> connect_to_listener(const std::filesystem::path& path);

// Why a message got no answer: the listener closed the connection first (it refused the message,
// or it is going), or no answer came in time.
enum class SendFailure { Closed, TimedOut };

// Sends one message and waits for the answer until `timeout` has passed since the call began.
// A null `data` sends no bytes.
[[nodiscard]] std::expected<std::uint8_t, SendFailure> send_handoff_message(int socket, std::uint64_t data_id,
                                                                            const std::uint8_t* data,
                                                                            std::uint32_t size,
                                                                            std::chrono::milliseconds timeout);

// This process's arguments as the system gave them, the program name first.
[[nodiscard]] std::vector<std::string> process_arguments();
// The working directory, or "" when it cannot be determined.
[[nodiscard]] std::string current_directory();

} // namespace tarnwick
