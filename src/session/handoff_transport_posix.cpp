#include "src/session/handoff_transport_posix.hpp"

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

shell::Error system_error(const std::string& what) {
    const int err = errno;
    return shell::Error{what + ": " + std::strerror(err), err};
}

int remaining_ms(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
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

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UniqueFd::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

shell::Result<void> ensure_private_directory(const std::filesystem::path& dir) {
    if (dir.empty()) return shell::fail("no runtime directory");
    std::filesystem::path made;
    for (const auto& part : dir) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error("mkdir " + made.string()));
    }
    struct stat info{};
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(system_error("stat " + dir.string()));
    if (!S_ISDIR(info.st_mode)) return shell::fail(dir.string() + " is not a directory");
    if (info.st_uid != ::geteuid()) return shell::fail(dir.string() + " belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return shell::fail(dir.string() + " is writable by other users");
    return {};
}

NamedMutex create_named_mutex(const std::filesystem::path& dir, const std::string& name) {
    NamedMutex mutex;
    mutex.handle = UniqueFd(::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!mutex.handle.valid()) return mutex;
    while (::flock(mutex.handle.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) mutex.already_exists = true;
        else mutex.handle.reset();
        break;
    }
    return mutex;
}

void release_named_mutex(UniqueFd& handle) {
    if (!handle.valid()) return;
    (void)::flock(handle.get(), LOCK_UN);
    handle.reset();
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
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(header.data_id >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(header.size >> (8 * i));
    bytes[12] = header.has_data ? 1 : 0;
    return bytes;
}

FrameHeader decode_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes) {
    FrameHeader header;
    header.data_id = 0;
    for (int i = 0; i < 8; ++i) header.data_id |= std::uint64_t{bytes[i]} << (8 * i);
    header.size = 0;
    for (int i = 0; i < 4; ++i) header.size |= std::uint32_t{bytes[8 + i]} << (8 * i);
    header.has_data = (bytes[12] & 1) != 0;
    return header;
}

// What the accepting thread and the main thread share; outlives the window while work for
// the main thread is still queued.
struct HandOffWindow::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    HandOffWindowProc proc;
};

shell::Result<std::unique_ptr<HandOffWindow>> HandOffWindow::create(std::filesystem::path path, HandOffWindowProc proc,
                                                                    MainThreadPoster post) {
    const std::optional<sockaddr_un> address = socket_address(path);
    if (!address) return shell::fail("socket path too long: " + path.string());

    std::unique_ptr<HandOffWindow> window(new HandOffWindow());
    window->m_path = std::move(path);
    window->m_post = std::move(post);
    window->m_shared = std::make_shared<Shared>();
    window->m_shared->proc = std::move(proc);

    window->m_listen = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!window->m_listen.valid()) return std::unexpected(system_error("socket"));
    if (::bind(window->m_listen.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return std::unexpected(system_error("bind " + window->m_path.string()));
    }
    window->m_named = true;
    if (::chmod(window->m_path.c_str(), 0600) != 0) return std::unexpected(system_error("chmod"));
    if (::listen(window->m_listen.get(), SOMAXCONN) != 0) return std::unexpected(system_error("listen"));

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe"));
    window->m_wake_read = UniqueFd(wake[0]);
    window->m_wake_write = UniqueFd(wake[1]);
    window->m_thread = std::thread([w = window.get()] { w->serve(); });
    return window;
}

HandOffWindow::~HandOffWindow() {
    unlink_name();
    destroy();
}

void HandOffWindow::unlink_name() {
    if (m_named) (void)::unlink(m_path.c_str());
    m_named = false;
}

void HandOffWindow::destroy() {
    if (m_shared) {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopping = true;
            m_shared->proc = nullptr;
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

void HandOffWindow::serve() {
    const uid_t own_uid = ::geteuid();
    for (;;) {
        if (!wait_for(m_listen.get(), POLLIN, Clock::time_point::max(), m_wake_read.get())) {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopping) return;
            continue;
        }
        UniqueFd peer(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer.valid()) continue;

        // Another user's process gets nothing, not even an answer.
        const std::optional<PeerCredentials> credentials = peer_credentials(peer.get());
        if (!credentials || !peer_allowed(*credentials, own_uid)) continue;

        // A sender gives up after SEND_TIMEOUT_MS; so does the reading of its message.
        const auto deadline = Clock::now() + std::chrono::milliseconds(SEND_TIMEOUT_MS);
        std::vector<std::uint8_t> header_bytes;
        if (!read_exact(peer.get(), header_bytes, FRAME_HEADER_SIZE, deadline, m_wake_read.get())) continue;
        const FrameHeader header = decode_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE>(
            header_bytes.data(), FRAME_HEADER_SIZE));
        auto payload = std::make_shared<std::vector<std::uint8_t>>();
        if (header.has_data && !read_exact(peer.get(), *payload, header.size, deadline, m_wake_read.get())) continue;

        struct Pending {
            bool done = false;
            std::uintptr_t answer = 0;
        };
        auto pending = std::make_shared<Pending>();
        m_post([shared = m_shared, pending, payload, header] {
            HandOffWindowProc proc;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping) return;
                proc = shared->proc;
            }
            const std::uintptr_t answer =
                proc ? proc(header.data_id, header.has_data ? payload->data() : nullptr, header.size) : 0;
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

std::optional<UniqueFd> find_handoff_window(const std::filesystem::path& path) {
    const std::optional<sockaddr_un> address = socket_address(path);
    if (!address) return std::nullopt;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::nullopt;
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // Hand nothing to a listener that is not this user's.
    const std::optional<PeerCredentials> credentials = peer_credentials(socket.get());
    if (!credentials || !peer_allowed(*credentials, ::geteuid())) return std::nullopt;
    return socket;
}

std::optional<std::uint8_t> send_message_timeout(int socket, std::uint64_t data_id, const std::uint8_t* data,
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
    // Plain reads: a file stream would set up the C++ locale, a tenth of a later launch.
    std::string text;
    const UniqueFd file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    char chunk[4096];
    for (ssize_t got = 0; file.valid() && (got = ::read(file.get(), chunk, sizeof chunk)) != 0;) {
        if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
        else if (errno != EINTR) break;
    }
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
