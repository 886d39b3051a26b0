#include "src/session/handoff_transport_posix.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <future>
#include <span>

#include "fake_window.hpp"
#include "scratch_dir.hpp"
#include "src/session/single_instance.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::MainQueue;
using test::ScratchDir;

struct Received {
    std::uint64_t data_id = 0;
    bool had_data = false;
    std::vector<std::uint8_t> bytes;
};

TEST(HandOffFrame, HeaderIsLittleEndian) {
    const FrameHeader header{0x0102030405060708ull, 0x0A0B0C0Du, true};
    const auto bytes = encode_frame_header(header);
    const std::array<std::uint8_t, FRAME_HEADER_SIZE> expected = {8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decode_frame_header(bytes), header);
    EXPECT_EQ(decode_frame_header(encode_frame_header(FrameHeader{1543, 7, false})), (FrameHeader{1543, 7, false}));
}

TEST(HandOffCap, IsTheArgumentLimitPlusAPathEvenWithoutAStackLimit) {
    const auto system = static_cast<std::uint32_t>(::sysconf(_SC_ARG_MAX));
    EXPECT_EQ(posix_handoff_payload_cap(), std::min(system, 6u * 1024 * 1024) + PATH_MAX);
    // Without a limit on the stack the system's answer grows without bound; the kernel's does not.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_STACK, &unlimited) != 0) ::_exit(2);
        ::_exit(posix_handoff_payload_cap() == 6u * 1024 * 1024 + PATH_MAX ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot lift the stack's limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HandOffPeer, OnlyTheSameUserIsAllowed) {
    EXPECT_TRUE(peer_allowed(PeerCredentials{123, 1000, 1000}, 1000));
    EXPECT_FALSE(peer_allowed(PeerCredentials{123, 1001, 1000}, 1000));
    EXPECT_FALSE(peer_allowed(PeerCredentials{123, 0, 0}, 1000));
    EXPECT_FALSE(peer_allowed(PeerCredentials{123, 1000, 1000}, 0));
}

TEST(HandOffDirectory, IsMadePrivateAndCheckedForStrangers) {
    ScratchDir temp{"tarnwick-si-"};
    const fs::path dir = temp.path() / "a" / "runtime";
    ASSERT_TRUE(ensure_private_directory(dir));
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(ensure_private_directory(dir)); // again: already there

    ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
    EXPECT_FALSE(ensure_private_directory(dir));
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_TRUE(ensure_private_directory(dir)); // readable by others is no danger

    EXPECT_FALSE(ensure_private_directory(fs::path()));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ensure_private_directory(dir));
    }
}

TEST(LockFileTest, OneHolderAtATime) {
    ScratchDir temp{"tarnwick-si-"};
    LockFile first = take_lock_file(temp.path(), "m-sim");
    ASSERT_TRUE(first.file);
    EXPECT_FALSE(first.held_elsewhere);
    struct stat info {};
    ASSERT_EQ(::stat((temp.path() / "m-sim").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(::fcntl(first.file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    EXPECT_TRUE(take_lock_file(temp.path(), "m-sim").held_elsewhere);
    release_lock_file(first.file);
    EXPECT_FALSE(first.file);
    LockFile again = take_lock_file(temp.path(), "m-sim");
    EXPECT_TRUE(again.file);
    EXPECT_FALSE(again.held_elsewhere);

    EXPECT_FALSE(take_lock_file(temp.path() / "missing", "m-sim").file);
}

TEST(LockFileTest, FreedWhenTheHolderIsKilled) {
    ScratchDir temp{"tarnwick-si-"};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        LockFile held = take_lock_file(temp.path(), "m-sim");
        const char ok = held.file && !held.held_elsewhere ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, '1');

    EXPECT_TRUE(take_lock_file(temp.path(), "m-sim").held_elsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    LockFile after = take_lock_file(temp.path(), "m-sim");
    EXPECT_TRUE(after.file);
    EXPECT_FALSE(after.held_elsewhere);
}

class HandOffListenerTest : public testing::Test {
protected:
    void SetUp() override {
        path = handoff_socket_path(temp.path(), "id-sic", "id-siw");
        auto created = HandOffListener::create(
            path,
            [this](std::uint64_t data_id, const std::uint8_t* data, std::uint32_t size) -> std::uintptr_t {
                Received r{data_id, data != nullptr, {}};
                if (data != nullptr) r.bytes.assign(data, data + size);
                received.push_back(std::move(r));
                return data_id == 7 ? 9 : 1;
            },
            main.poster());
        ASSERT_TRUE(created) << created.error().message;
        listener = std::move(*created);
    }

    // Sends from another thread, as a later launch would.
    std::future<std::optional<std::uint8_t>> send_async(std::uint64_t data_id, std::vector<std::uint8_t> bytes,
                                                        bool null_data = false) {
        return std::async(std::launch::async, [this, data_id, bytes = std::move(bytes), null_data] {
            std::optional<shell::posix::unique_fd> target = connect_to_listener(path);
            if (!target) return std::optional<std::uint8_t>();
            const auto sent = send_handoff_message(target->get(), data_id, null_data ? nullptr : bytes.data(),
                                                   static_cast<std::uint32_t>(bytes.size()), 30s);
            return sent ? std::optional<std::uint8_t>(*sent) : std::nullopt;
        });
    }

    ScratchDir temp{"tarnwick-si-"};
    fs::path path;
    MainQueue main;
    std::vector<Received> received; // touched on the test's thread only, via the queue
    std::unique_ptr<HandOffListener> listener;
};

TEST_F(HandOffListenerTest, SocketIsTheUsersOnly) {
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(path.filename(), "id-sic.id-siw");
}

TEST_F(HandOffListenerTest, AnswersOnlyAfterTheMainThreadHandledTheMessage) {
    const std::vector<std::uint8_t> payload = {'C', ':', 0, 'x', 0xFF};
    auto answer = send_async(HANDOFF_DATA_ID, payload);

    // Nothing runs until the main thread takes the message, and the sender waits for it.
    while (main.size() == 0) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(answer.get(), std::optional<std::uint8_t>(1));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data_id, HANDOFF_DATA_ID);
    EXPECT_TRUE(received[0].had_data);
    EXPECT_EQ(received[0].bytes, payload);
}

TEST_F(HandOffListenerTest, PassesNullDataEmptyDataAndTheProceduresAnswer) {
    auto null_data = send_async(HANDOFF_DATA_ID, {'a', 'b'}, true);
    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(null_data.get(), std::optional<std::uint8_t>(1));
    auto empty = send_async(LEGACY_HANDOFF_DATA_ID, {});
    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(empty.get(), std::optional<std::uint8_t>(1));
    auto other = send_async(7, {'z'});
    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(other.get(), std::optional<std::uint8_t>(9));

    ASSERT_EQ(received.size(), 3u);
    EXPECT_FALSE(received[0].had_data);
    EXPECT_TRUE(received[1].bytes.empty());
    EXPECT_EQ(received[1].data_id, LEGACY_HANDOFF_DATA_ID);
    EXPECT_EQ(received[2].bytes, std::vector<std::uint8_t>{'z'});
}

TEST_F(HandOffListenerTest, ManySendersAreEachAnswered) {
    std::vector<std::future<std::optional<std::uint8_t>>> answers;
    for (std::uint8_t i = 0; i < 10; ++i) answers.push_back(send_async(HANDOFF_DATA_ID, {i}));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(main.run_one());
    for (auto& answer : answers) EXPECT_EQ(answer.get(), std::optional<std::uint8_t>(1));
    std::vector<int> seen;
    for (const Received& r : received) seen.push_back(r.bytes.at(0));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(HandOffListenerTest, StopWhileAMessageWaitsDropsIt) {
    auto answer = send_async(HANDOFF_DATA_ID, {'a'});
    while (main.size() == 0) std::this_thread::sleep_for(1ms);
    listener->unlink_name();
    listener->stop();
    EXPECT_EQ(answer.get(), std::nullopt); // closed without an answer
    ASSERT_TRUE(main.run_one()); // the queued work finds the listener gone
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_FALSE(connect_to_listener(path));
}

TEST(HandOffListenerStop, AMessageHandledJustBeforeTheStopIsStillAnswered) {
    ScratchDir temp{"tarnwick-si-"};
    const fs::path path = temp.path() / "stop";
    // The stop often comes before the serving thread has seen the message handled: repeat to meet it.
    for (int round = 0; round < 20; ++round) {
        MainQueue main;
        auto created = HandOffListener::create(
            path, [](std::uint64_t, const std::uint8_t*, std::uint32_t) -> std::uintptr_t { return 1; }, main.poster());
        ASSERT_TRUE(created) << created.error().message;
        auto answer = std::async(std::launch::async, [&] {
            std::optional<shell::posix::unique_fd> target = connect_to_listener(path);
            const std::uint8_t byte = 'a';
            return target ? send_handoff_message(target->get(), HANDOFF_DATA_ID, &byte, 1, 30s)
                          : std::unexpected(SendFailure::Closed);
        });
        while (main.size() == 0) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(main.run_one());
        (*created)->unlink_name();
        (*created)->stop();
        const auto got = answer.get();
        EXPECT_TRUE(got.has_value() && *got == 1) << "round " << round;
    }
}

TEST_F(HandOffListenerTest, OnceEndingEveryMessageNotYetHandledIsTurnedAway) {
    auto queued = send_async(HANDOFF_DATA_ID, {'a'});
    while (main.size() == 0) std::this_thread::sleep_for(1ms);
    listener->begin_ending();
    EXPECT_EQ(queued.get(), std::optional<std::uint8_t>(ANSWER_ENDING));
    ASSERT_TRUE(main.run_one()); // the queued work finds the exit begun
    // One that comes later is turned away without going to the main thread at all.
    EXPECT_EQ(send_async(HANDOFF_DATA_ID, {'b'}).get(), std::optional<std::uint8_t>(ANSWER_ENDING));
    EXPECT_EQ(main.size(), 0u);
    EXPECT_TRUE(received.empty());
}

// A raw peer: connected, and whatever it wrote.
shell::posix::unique_fd raw_peer(const fs::path& path, std::span<const std::uint8_t> bytes = {}) {
    std::optional<shell::posix::unique_fd> peer = connect_to_listener(path);
    if (!peer) return {};
    if (!bytes.empty() && ::send(peer->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return {};
    return std::move(*peer);
}

// Whether the listener has closed `peer` (read end: EOF or reset), waiting up to `wait`.
bool closed_by_listener(int peer, std::chrono::milliseconds wait) {
    pollfd one{peer, POLLIN, 0};
    if (::poll(&one, 1, static_cast<int>(wait.count())) <= 0) return false;
    std::uint8_t byte = 0;
    return ::recv(peer, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(HandOffListenerLimits, TheWorstPeerGoesNotTheNewcomer) {
    ScratchDir temp{"tarnwick-si-"};
    const fs::path path = temp.path() / "limits";
    MainQueue main;
    int handled = 0;
    ListenerLimits limits;
    limits.peers = 3;
    limits.buffered = 100;
    limits.deadline = 500ms;
    limits.cap = 1000;
    auto created = HandOffListener::create(
        path, [&](std::uint64_t, const std::uint8_t*, std::uint32_t) -> std::uintptr_t { return ++handled, 1; },
        main.poster(), limits);
    ASSERT_TRUE(created) << created.error().message;

    // Three idle peers fill the places; a fourth makes room by dropping the one that came first.
    shell::posix::unique_fd first = raw_peer(path);
    std::this_thread::sleep_for(20ms);
    shell::posix::unique_fd second = raw_peer(path), third = raw_peer(path);
    std::this_thread::sleep_for(20ms);
    shell::posix::unique_fd fourth = raw_peer(path);
    EXPECT_TRUE(closed_by_listener(first.get(), 5000ms));
    EXPECT_FALSE(closed_by_listener(fourth.get(), 50ms));

    // Unfinished messages beyond the bytes allowed: the peer holding the most goes.
    const auto header = encode_frame_header(FrameHeader{HANDOFF_DATA_ID, 1000, true});
    std::vector<std::uint8_t> big(header.begin(), header.end()), small = big;
    big.resize(big.size() + 90);
    small.resize(small.size() + 20);
    ASSERT_EQ(::send(second.get(), big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));
    EXPECT_FALSE(closed_by_listener(second.get(), 50ms));
    ASSERT_EQ(::send(third.get(), small.data(), small.size(), MSG_NOSIGNAL), static_cast<ssize_t>(small.size()));
    EXPECT_TRUE(closed_by_listener(second.get(), 5000ms));
    EXPECT_FALSE(closed_by_listener(third.get(), 50ms));

    // A peer out of time goes; nothing of theirs was handled.
    EXPECT_TRUE(closed_by_listener(fourth.get(), 5000ms));
    EXPECT_EQ(main.size(), 0u);
    EXPECT_EQ(handled, 0);
}

TEST_F(HandOffListenerTest, RefusesAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Let the other user reach the socket at all, so that only the credential check is left.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        const auto reply =
            send_handoff_message(fd, HANDOFF_DATA_ID, reinterpret_cast<const std::uint8_t*>("x"), 1, 30s);
        ::_exit(reply ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // connected, then closed without an answer
    EXPECT_EQ(main.size(), 0u);
    EXPECT_TRUE(received.empty());

    // The same user is still served afterwards.
    auto answer = send_async(HANDOFF_DATA_ID, {'a'});
    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(answer.get(), std::optional<std::uint8_t>(1));
}

TEST(HandOffSend, GivesUpWhenNobodyAnswers) {
    ScratchDir temp{"tarnwick-si-"};
    const fs::path path = temp.path() / "silent";
    shell::posix::unique_fd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    std::optional<shell::posix::unique_fd> target = connect_to_listener(path);
    ASSERT_TRUE(target);
    const std::uint8_t byte = 'a';
    EXPECT_EQ(send_handoff_message(target->get(), HANDOFF_DATA_ID, &byte, 1, 100ms),
              std::unexpected(SendFailure::TimedOut));
    EXPECT_FALSE(connect_to_listener(temp.path() / "missing"));
}

TEST(HandOffProcess, ArgumentsAreArgvAsGiven) {
    EXPECT_EQ(process_arguments(), testing::internal::GetArgvs());
    EXPECT_EQ(current_directory(), fs::current_path().string());
}

} // namespace
} // namespace tarnwick
