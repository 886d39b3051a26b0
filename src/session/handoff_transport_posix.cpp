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
#include <algorithm>
#include <climits>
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

// Waits for `events` on `fd` until `deadline`.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd one{fd, events, 0};
        const int ready = poll(&one, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        return (one.revents & (events | POLLHUP | POLLERR)) != 0;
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

// Reads exactly `size` bytes into `out` until `deadline`; `closed` tells a peer that closed first
// from one that did not answer in time.
bool read_exact(int fd, std::uint8_t* out, std::size_t size, Clock::time_point deadline, bool& closed) {
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline)) return false;
        const ssize_t got = recv(fd, out, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) {
            closed = true;
            return false;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Whether the other end of `fd` has closed: a sender that gave up.
bool peer_gone(int fd) {
    pollfd one{fd, POLLRDHUP, 0};
    while (poll(&one, 1, 0) < 0) {
        if (errno != EINTR) return true;
    }
    return (one.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

shell::Result<void> ensure_private_directory(const std::filesystem::path& dir) {
    if (dir.empty()) return shell::fail("no runtime directory");
    std::filesystem::path made;
    bool parent_ours = false;
    for (const auto& part : dir) {
        made /= part;
        struct stat info {};
        if (::stat(made.c_str(), &info) == 0) {
            parent_ours = info.st_uid == ::geteuid();
            continue;
        }
        if (errno != ENOENT) return fail_errno("stat " + made.string());
        // Nothing of ours goes into another user's folder.
        if (!parent_ours) return shell::fail(made.string() + " would be made in another user's folder");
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

std::uint32_t posix_handoff_payload_cap() {
    // The system answers a quarter of the stack's limit, however large; the kernel itself takes at
    // most three quarters of 8 MiB of arguments and environment whatever the stack's limit.
    constexpr std::uint64_t KERNEL_MAXIMUM = (8u << 20) / 4 * 3;
    const long arguments = ::sysconf(_SC_ARG_MAX);
    const std::uint64_t limit = arguments > 0 ? std::uint64_t(arguments) : 131072;
    return static_cast<std::uint32_t>(std::min(limit, KERNEL_MAXIMUM) + PATH_MAX);
}

// One message on its way to the main thread and its answer back. Guarded by Shared::mutex.
struct Pending {
    enum class State { Queued, Running, Done, Dropped } state = State::Queued;
    std::uintptr_t answer = 0;
};

// What the serving thread and the main thread share; outlives the listener while work for the
// main thread is still queued.
struct HandOffListener::Shared {
    std::mutex mutex;
    bool stopping = false;
    bool ending = false;
    HandOffHandler handler;
    unique_fd wake_write; // tells the serving thread that a message was handled or the exit began

    void wake() {
        const std::uint8_t byte = 1;
        (void)!::write(wake_write.get(), &byte, 1); // a full pipe is awake already
    }
};

struct HandOffListener::Peer {
    unique_fd fd;
    Clock::time_point deadline;
    std::array<std::uint8_t, FRAME_HEADER_SIZE> header_bytes{};
    std::size_t header_got = 0;
    FrameHeader header;
    std::shared_ptr<std::vector<std::uint8_t>> payload = std::make_shared<std::vector<std::uint8_t>>();
    std::shared_ptr<Pending> pending; // set once the message went to the main thread
    std::size_t poll_index = 0; // where this peer's entry is in the poll set, 0 for none

    bool reading() const { return !pending; }
    std::size_t buffered() const { return payload->size(); }
};

shell::Result<std::unique_ptr<HandOffListener>> HandOffListener::create(std::filesystem::path path,
                                                                        HandOffHandler handler, MainThreadPoster post,
                                                                        ListenerLimits limits) {
    const std::optional<SocketAddress> address = socket_address(path);
    if (!address) return shell::fail("no socket address for " + path.string());

    std::unique_ptr<HandOffListener> listener(new HandOffListener());
    listener->m_path = std::move(path);
    listener->m_post = std::move(post);
    if (limits.cap == 0) limits.cap = posix_handoff_payload_cap();
    listener->m_limits = limits;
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
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail_errno("pipe");
    listener->m_wake_read = unique_fd(wake[0]);
    listener->m_shared->wake_write = unique_fd(wake[1]);
    listener->m_thread = std::thread([l = listener.get()] { l->serve(); });
    return listener;
}

HandOffListener::~HandOffListener() {
    unlink_name();
    stop();
}

void HandOffListener::begin_ending() {
    if (!m_shared) return;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->ending || m_shared->stopping) return;
    m_shared->ending = true;
    m_shared->wake();
}

void HandOffListener::unlink_name() {
    if (m_named) (void)::unlink(m_path.c_str());
    m_named = false;
}

void HandOffListener::stop() {
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->handler = nullptr;
        if (m_thread.joinable()) m_shared->wake();
    }
    if (m_thread.joinable()) m_thread.join();
    m_listen.reset();
    m_wake_read.reset();
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wake_write.reset();
    }
    // The poster may hold the application; dropping it here breaks the cycle through its resources.
    m_post = nullptr;
}

namespace {

using Peer = HandOffListener::Peer;

// Answers a peer and lets it go. Its socket's buffer is empty of our bytes, so one byte fits.
void answer_peer(Peer& peer, std::uint8_t answer) {
    (void)send(peer.fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    peer.fd.reset();
}

enum class ReadResult { More, Complete, Drop };

// Reads what `peer` has sent so far, one bounded step; refuses an over-long message by its header.
ReadResult read_some(Peer& peer, std::uint32_t cap) {
    constexpr std::size_t CHUNK = 64 * 1024;
    if (peer.header_got < FRAME_HEADER_SIZE) {
        const ssize_t got = recv(peer.fd.get(), peer.header_bytes.data() + peer.header_got,
                                 FRAME_HEADER_SIZE - peer.header_got, MSG_DONTWAIT);
        if (got < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::More : ReadResult::Drop;
        if (got == 0) return ReadResult::Drop;
        peer.header_got += static_cast<std::size_t>(got);
        if (peer.header_got < FRAME_HEADER_SIZE) return ReadResult::More;
        peer.header = decode_frame_header(peer.header_bytes);
        // No launch sends more: nothing of it is read.
        if (peer.header.size > cap) return ReadResult::Drop;
        if (!peer.header.has_data || peer.header.size == 0) return ReadResult::Complete;
    }
    std::vector<std::uint8_t>& payload = *peer.payload;
    const std::size_t old = payload.size();
    const std::size_t want = std::min<std::size_t>(peer.header.size - old, CHUNK);
    // Grown as bytes arrive, never to the announced size up front.
    payload.resize(old + want);
    const ssize_t got = recv(peer.fd.get(), payload.data() + old, want, MSG_DONTWAIT);
    payload.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::More : ReadResult::Drop;
    if (got == 0) return ReadResult::Drop;
    return payload.size() == peer.header.size ? ReadResult::Complete : ReadResult::More;
}

} // namespace

void HandOffListener::serve() {
    const uid_t own_uid = ::geteuid();
    std::vector<Peer> peers;
    std::size_t buffered = 0;
    Clock::time_point accept_paused_until{};
    bool ending = false;

    // Drops the reading peer that `worse` ranks first, if there is one.
    const auto drop_worst = [&](auto worse) {
        auto worst = peers.end();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (it->fd && it->reading() && (worst == peers.end() || worse(*it, *worst))) worst = it;
        }
        if (worst == peers.end()) return false;
        worst->fd.reset();
        return true;
    };
    const auto oldest = [](const Peer& a, const Peer& b) { return a.deadline < b.deadline; };
    const auto largest = [](const Peer& a, const Peer& b) { return a.buffered() > b.buffered(); };
    const auto live = [&] {
        return static_cast<std::size_t>(
            std::count_if(peers.begin(), peers.end(), [](const Peer& p) { return bool(p.fd); }));
    };

    // The message of `peer` is whole: to the main thread, unless nobody waits for it any more.
    const auto hand_on = [&](Peer& peer) {
        if (peer_gone(peer.fd.get())) {
            peer.fd.reset();
            return;
        }
        if (ending) {
            answer_peer(peer, ANSWER_ENDING);
            return;
        }
        peer.pending = std::make_shared<Pending>();
        m_post([shared = m_shared, pending = peer.pending, payload = peer.payload, header = peer.header,
                fd = peer.fd.get()] {
            HandOffHandler handler;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stopping || shared->ending) return;
                pending->state = Pending::State::Running;
                handler = shared->handler;
            }
            // The sender may have given up while the message waited: a hand-off nobody waits for is
            // dropped. The serving thread keeps the connection open while the message runs.
            const bool gone = peer_gone(fd);
            const std::uintptr_t answer =
                handler && !gone ? handler(header.data_id, header.has_data ? payload->data() : nullptr, header.size)
                                 : 0;
            std::lock_guard lock(shared->mutex);
            pending->state = gone ? Pending::State::Dropped : Pending::State::Done;
            pending->answer = answer;
            if (!shared->stopping) shared->wake();
        });
    };

    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        // Peers out of time, and those let go, leave; their descriptors go with them.
        for (Peer& peer : peers) {
            if (peer.fd && peer.reading() && now >= peer.deadline) peer.fd.reset();
        }
        buffered = 0;
        std::erase_if(peers, [](const Peer& p) { return !p.fd; });
        for (const Peer& peer : peers) buffered += peer.reading() ? peer.buffered() : 0;

        fds.assign(1, pollfd{m_wake_read.get(), POLLIN, 0});
        // When every place is taken by a peer whose message is with the main thread, newcomers wait
        // for one of them to be answered.
        const bool room = peers.size() < m_limits.peers ||
                          std::any_of(peers.begin(), peers.end(), [](const Peer& p) { return p.reading(); });
        const bool accepting = now >= accept_paused_until && room;
        if (accepting) fds.push_back({m_listen.get(), POLLIN, 0});
        Clock::time_point wake_at = now >= accept_paused_until ? Clock::time_point::max() : accept_paused_until;
        for (Peer& peer : peers) {
            peer.poll_index = 0;
            if (!peer.reading()) continue;
            peer.poll_index = fds.size();
            fds.push_back({peer.fd.get(), POLLIN, 0});
            wake_at = std::min(wake_at, peer.deadline);
        }
        if (::poll(fds.data(), fds.size(), remaining_ms(wake_at)) < 0) {
            // Out of memory for the poll set, at worst: try again in a moment rather than stop serving.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }

        if (fds[0].revents != 0) {
            std::uint8_t drain[64];
            while (::read(m_wake_read.get(), drain, sizeof drain) > 0) {}
            std::lock_guard lock(m_shared->mutex);
            ending = m_shared->ending;
            // Messages handled before a stop still get their answers.
            for (Peer& peer : peers) {
                if (peer.reading() || !peer.fd) continue;
                switch (peer.pending->state) {
                case Pending::State::Done: {
                    // A message that was handled is never answered as if turned away.
                    const auto answer = static_cast<std::uint8_t>(peer.pending->answer);
                    answer_peer(peer, answer == ANSWER_ENDING ? 1 : answer);
                    break;
                }
                case Pending::State::Dropped:
                    peer.fd.reset();
                    break;
                case Pending::State::Queued:
                    if (ending) answer_peer(peer, ANSWER_ENDING);
                    break;
                case Pending::State::Running:
                    break;
                }
            }
            if (m_shared->stopping) return;
        }

        // Each reading peer: one bounded step.
        for (Peer& peer : peers) {
            if (peer.poll_index == 0 || !peer.fd || !peer.reading() || fds[peer.poll_index].revents == 0) continue;
            const std::size_t before = peer.buffered();
            const ReadResult result = read_some(peer, m_limits.cap);
            buffered += peer.buffered() - before;
            if (result == ReadResult::Drop) {
                buffered -= peer.buffered();
                peer.fd.reset();
            } else if (result == ReadResult::Complete) {
                buffered -= peer.buffered();
                hand_on(peer);
            }
            // Too many bytes of unfinished messages: the peer holding the most goes.
            while (buffered > m_limits.buffered) {
                std::size_t most = 0;
                for (const Peer& p : peers) most = std::max(most, p.fd && p.reading() ? p.buffered() : 0);
                if (most == 0 || !drop_worst(largest)) break;
                buffered -= most;
            }
        }

        if (!accepting || (fds[1].revents & POLLIN) == 0) continue;
        for (int taken = 0; taken < 64; ++taken) {
            unique_fd fd(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the longest waiting peer makes room, or accepting rests a moment.
                    if (!drop_worst(oldest)) accept_paused_until = Clock::now() + std::chrono::milliseconds(100);
                }
                break;
            }
            // Another user's process gets nothing, not even an answer.
            const std::optional<PeerCredentials> credentials = peer_credentials(fd.get());
            if (!credentials || !peer_allowed(*credentials, own_uid)) continue;
            // Every place taken: the peer that has waited longest without a whole message makes room.
            // With none such, the newcomer goes (its sender looks again) and the rest wait in the backlog.
            if (live() >= m_limits.peers && !drop_worst(oldest)) break;
            Peer peer;
            peer.fd = std::move(fd);
            peer.deadline = Clock::now() + m_limits.deadline;
            peers.push_back(std::move(peer));
        }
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

std::expected<std::uint8_t, SendFailure> send_handoff_message(int socket, std::uint64_t data_id,
                                                              const std::uint8_t* data, std::uint32_t size,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const bool has_data = data != nullptr;
    const auto header = encode_frame_header(FrameHeader{data_id, size, has_data});
    // A write that fails before the deadline met a closed connection.
    const auto failure = [&] { return Clock::now() < deadline ? SendFailure::Closed : SendFailure::TimedOut; };
    if (!write_all(socket, header.data(), header.size(), deadline)) return std::unexpected(failure());
    if (has_data && !write_all(socket, data, size, deadline)) return std::unexpected(failure());
    std::uint8_t answer = 0;
    bool closed = false;
    if (!read_exact(socket, &answer, 1, deadline, closed))
        return std::unexpected(closed ? SendFailure::Closed : SendFailure::TimedOut);
    return answer;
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
