#include "src/session/handoff_transport_posix.hpp"

#include "src/session/atomic_file.hpp"
#include "src/session/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using shell::posix::fail_errno;
using shell::posix::unique_fd;

int remaining_ms(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The address of the socket at `path`. A path longer than an address holds is reached through
// an open descriptor of its folder instead, which must stay open while the address is in use.
struct SocketAddress {
    sockaddr_un address{};
    unique_fd directory;
};

std::optional<SocketAddress> socket_address(const std::filesystem::path& path) {
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::string text = path.native();
    if (text.empty() || !path.has_filename()) return std::nullopt;
    if (text.size() >= sizeof(result.address.sun_path)) {
        result.directory = unique_fd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!result.directory) return std::nullopt;
        text = "/proc/self/fd/" + std::to_string(result.directory.get()) + "/" + path.filename().native();
        if (text.size() >= sizeof(result.address.sun_path)) return std::nullopt;
    }
    std::memcpy(result.address.sun_path, text.c_str(), text.size() + 1);
    return result;
}

// Whether `info` (of a name, not followed) is a socket, or a regular file, of this user's.
bool owned_by_us(const struct stat& info, bool socket) {
    return (socket ? S_ISSOCK(info.st_mode) : S_ISREG(info.st_mode)) && info.st_uid == ::geteuid();
}

// Waits for `events` on `fd` until `deadline`; also returns (false) when `wake` becomes readable.
bool wait_for(int fd, short events, Clock::time_point deadline, int wake = -1) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int ready = poll(fds, wake >= 0 ? 2 : 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (wake >= 0 && fds[1].revents != 0) return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLOUT, deadline)) return false;
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads exactly `size` bytes into `out` (appending), growing it as bytes arrive rather than
// trusting the announced size up front.
bool read_exact(int fd, std::vector<std::uint8_t>& out, std::size_t size, Clock::time_point deadline, int wake) {
    constexpr std::size_t CHUNK = 64 * 1024;
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline, wake)) return false;
        const std::size_t want = std::min(size, CHUNK);
        const std::size_t old = out.size();
        out.resize(old + want);
        const ssize_t got = recv(fd, out.data() + old, want, MSG_DONTWAIT);
        if (got <= 0) {
            out.resize(old);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return false;
        }
        out.resize(old + static_cast<std::size_t>(got));
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

shell::Result<void> ensure_private_directory(const std::filesystem::path& dir) {
    if (dir.empty()) return shell::fail("no runtime directory");
    std::filesystem::path made;
    for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return fail_errno("mkdir " + made.string());
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return fail_errno("stat " + dir.string());
    if (!S_ISDIR(info.st_mode)) return shell::fail(dir.string() + " is not a directory");
    if (info.st_uid != ::geteuid()) return shell::fail(dir.string() + " belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return shell::fail(dir.string() + " is writable by other users");
    return {};
}

LockFile take_lock_file(const std::filesystem::path& dir, const std::string& name) {
    LockFile lock;
    lock.file = unique_fd(::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!lock.file) return lock;
    // A file at our name that is not this user's own is no instance of ours, whoever locks it.
    struct stat info {};
    if (::fstat(lock.file.get(), &info) != 0 || !owned_by_us(info, false)) {
        lock.file.reset();
        return lock;
    }
    while (::flock(lock.file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) lock.held_elsewhere = true;
        else lock.file.reset();
        break;
    }
    return lock;
}

void release_lock_file(unique_fd& file) {
    if (!file) return;
    (void)::flock(file.get(), LOCK_UN);
    file.reset();
}

std::filesystem::path handoff_socket_path(const std::filesystem::path& dir, const std::string& window_class,
                                          const std::string& window_title) {
    return dir / (window_class + "." + window_title);
}

std::optional<PeerCredentials> peer_credentials(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool peer_allowed(const PeerCredentials& peer, uid_t own_uid) { return peer.uid == own_uid; }

std::array<std::uint8_t, FRAME_HEADER_SIZE> encode_frame_header(const FrameHeader& header) {
    std::array<std::uint8_t, FRAME_HEADER_SIZE> bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(header.data_id >> (8 * i));
    for (std::size_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(header.size >> (8 * i));
    bytes[12] = header.has_data ? 1 : 0;
    return bytes;
}

FrameHeader decode_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes) {
    FrameHeader header;
    header.data_id = 0;
    for (std::size_t i = 0; i < 8; ++i) header.data_id |= std::uint64_t{bytes[i]} << (8 * i);
    header.size = 0;
    for (std::size_t i = 0; i < 4; ++i) header.size |= std::uint32_t{bytes[8 + i]} << (8 * i);
    header.has_data = (bytes[12] & 1) != 0;
    return header;
}

// What the accepting thread and the main thread share; outlives the listener while work for
// the main thread is still queued.
struct HandOffListener::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    HandOffHandler handler;
};

shell::Result<std::unique_ptr<HandOffListener>> HandOffListener::create(std::filesystem::path path,
                                                                        HandOffHandler handler, MainThreadPoster post) {
    const std::optional<SocketAddress> address = socket_address(path);
    if (!address) return shell::fail("no socket address for " + path.string());

    std::unique_ptr<HandOffListener> listener(new HandOffListener());
    listener->m_path = std::move(path);
    listener->m_post = std::move(post);
    listener->m_shared = std::make_shared<Shared>();
    listener->m_shared->handler = std::move(handler);

    listener->m_listen = unique_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener->m_listen) return fail_errno("socket");
    if (::bind(listener->m_listen.get(), reinterpret_cast<const sockaddr*>(&address->address),
               sizeof address->address) != 0) {
        return fail_errno("bind " + listener->m_path.string());
    }
    listener->m_named = true;
    if (::chmod(listener->m_path.c_str(), 0600) != 0) return fail_errno("chmod");
    if (::listen(listener->m_listen.get(), SOMAXCONN) != 0) return fail_errno("listen");

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail_errno("pipe");
    listener->m_wake_read = unique_fd(wake[0]);
    listener->m_wake_write = unique_fd(wake[1]);
    listener->m_thread = std::thread([l = listener.get()] { l->serve(); });
    return listener;
}

HandOffListener::~HandOffListener() {
    unlink_name();
    stop();
}

void HandOffListener::unlink_name() {
    if (m_named) (void)::unlink(m_path.c_str());
    m_named = false;
}

void HandOffListener::stop() {
    if (m_shared) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopping = true;
            m_shared->handler = nullptr;
        }
        m_shared->changed.notify_all();
    }
    if (m_thread.joinable()) {
        const std::uint8_t byte = 1;
        (void)!::write(m_wake_write.get(), &byte, 1);
        m_thread.join();
    }
    m_listen.reset();
    m_wake_read.reset();
    m_wake_write.reset();
    // The poster may hold the application; dropping it here breaks the cycle through its resources.
    m_post = nullptr;
}

void HandOffListener::serve() {
    const uid_t own_uid = ::geteuid();
    for (;;) {
        if (!wait_for(m_listen.get(), POLLIN, Clock::time_point::max(), m_wake_read.get())) {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping) return;
            continue;
        }
        unique_fd peer(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) continue;

        // Another user's process gets nothing, not even an answer.
        const std::optional<PeerCredentials> credentials = peer_credentials(peer.get());
        if (!credentials || !peer_allowed(*credentials, own_uid)) continue;

        // A sender gives up after SEND_TIMEOUT_MS; so does the reading of its message.
        const auto deadline = Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
        std::vector<std::uint8_t> header_bytes;
        if (!read_exact(peer.get(), header_bytes, FRAME_HEADER_SIZE, deadline, m_wake_read.get())) continue;
        const FrameHeader header = decode_frame_header(
            std::span<const std::uint8_t, FRAME_HEADER_SIZE>(header_bytes.data(), FRAME_HEADER_SIZE));
        auto payload = std::make_shared<std::vector<std::uint8_t>>();
        if (header.has_data && !read_exact(peer.get(), *payload, header.size, deadline, m_wake_read.get())) continue;

        struct Pending {
            bool done = false;
            std::uintptr_t answer = 0;
        };
        auto pending = std::make_shared<Pending>();
        m_post([shared = m_shared, pending, payload, header] {
            HandOffHandler handler;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping) return;
                handler = shared->handler;
            }
            const std::uintptr_t answer =
                handler ? handler(header.data_id, header.has_data ? payload->data() : nullptr, header.size) : 0;
            {
                std::lock_guard lock(shared->mutex);
                pending->done = true;
                pending->answer = answer;
            }
            shared->changed.notify_all();
        });

        std::uint8_t answer = 0;
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->changed.wait(lock, [&] { return pending->done || m_shared->stopping; });
            if (!pending->done) return;
            answer = static_cast<std::uint8_t>(pending->answer);
        }
        // The sender may have given up meanwhile; that is its business.
        (void)write_all(peer.get(), &answer, 1, Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS));
    }
}

std::optional<unique_fd> connect_to_listener(const std::filesystem::path& path) {
    // A socket of another user's at our name is not even connected to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !owned_by_us(info, true)) return std::nullopt;
    const std::optional<SocketAddress> address = socket_address(path);
    if (!address) return std::nullopt;
    unique_fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) !=
           0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Hand nothing to a listener that is not this user's.
    const std::optional<PeerCredentials> credentials = peer_credentials(socket.get());
    if (!credentials || !peer_allowed(*credentials, ::geteuid())) return std::nullopt;
    return socket;
}

std::optional<std::uint8_t> send_handoff_message(int socket, std::uint64_t data_id, const std::uint8_t* data,
                                                 std::uint32_t size, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const bool has_data = data != nullptr;
    const auto header = encode_frame_header(FrameHeader{data_id, size, has_data});
    if (!write_all(socket, header.data(), header.size(), deadline)) return std::nullopt;
    if (has_data && !write_all(socket, data, size, deadline)) return std::nullopt;
    std::vector<std::uint8_t> answer;
    if (!read_exact(socket, answer, 1, deadline, -1)) return std::nullopt;
    return answer.front();
}

std::vector<std::string> process_arguments() {
    // Bounded only by what the kernel lets a command line be; a failed read is no arguments.
    const std::string text = read_file_bounded("/proc/self/cmdline", std::size_t{1} << 30).value_or(std::string());
    std::vector<std::string> arguments;
    // Every argument ends with a NUL, the last one included.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::string current_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace tarnwick
