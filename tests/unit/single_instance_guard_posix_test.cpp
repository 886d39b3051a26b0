// The guard on a real application with a fake backend; later launches are forked processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "shell/testing.hpp"
#include "shell/builder.hpp"
#include "src/session/handoff_transport_posix.hpp"
#include "src/session/single_instance.hpp"
#include "fake_backend.hpp"
#include "scratch_dir.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Delivery {
    std::vector<std::string> args;
    std::string cwd;
    bool on_main_thread = false;
};

class SingleInstanceGuard : public testing::Test {
protected:
    SingleInstanceGuard() { use_root(top); }

    // Where the fake backend's folders go; its runtime folder is `root`/runtime.
    void use_root(fs::path where) {
        root = std::move(where);
        runtime = root / "runtime";
        const GuardNames names = guard_names("com.tarnwick.desktop");
        socket_path = handoff_socket_path(runtime, names.window_class, names.window_title);
        mutex_name = names.mutex;
    }

    static shell::Context context() {
        shell::Context context;
        context.config.identifier = "com.tarnwick.desktop";
        context.config.release_base = shell::Url::parse("http://127.0.0.1:47300/").value();
        shell::WindowConfig main_window;
        main_window.label = "main";
        main_window.visible = false;
        context.config.windows.push_back(main_window);
        return context;
    }

    // Builds an application whose only plug-in is the guard; the callback records and, after
    // `exit_after` deliveries, brings the window forward and ends the loop.
    shell::App build(tarnwick::test::Log& log, int exit_after = 1) {
        auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
        backend_ptr = backend.get();
        auto callback = [this, exit_after](shell::App& app, const HandOff& hand_off) {
            deliveries.push_back(Delivery{hand_off.argument_list(), std::string(hand_off.working_directory()),
                                          backend_ptr->on_main_thread()});
            bring_main_window_forward(app, hand_off);
            if (static_cast<int>(deliveries.size()) == exit_after) app.exit(0);
        };
        return shell::testing::build(shell::Builder().plugin(make_single_instance_plugin(callback)), context(),
                                     std::move(backend))
            .value();
    }

    // A later launch in a child process: builds the same application there, which must end
    // the child with 0 from inside the build.
    pid_t fork_later_launch() {
        const pid_t child = ::fork();
        if (child == 0) {
            tarnwick::test::Log child_log;
            auto result =
                shell::testing::build(shell::Builder().plugin(make_single_instance_plugin(bring_main_window_forward)),
                                      context(), std::make_unique<tarnwick::test::FakeBackend>(child_log, root));
            ::_exit(result ? 98 : 99); // the build came back: not a later launch
        }
        return child;
    }

    static int exit_status(pid_t child) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // A short name: the socket's whole path must fit a socket address.
    test::ScratchDir scratch{"tarnwick-guard-"};
    fs::path top = scratch.path(), root, runtime, socket_path;
    std::string mutex_name;
    tarnwick::test::FakeBackend* backend_ptr = nullptr;
    std::vector<Delivery> deliveries;
};

TEST_F(SingleInstanceGuard, FirstInstanceHoldsTheNamesPrivatelyUntilCleanUp) {
    tarnwick::test::Log log;
    shell::App app = build(log);
    struct stat info {};
    ASSERT_EQ(::stat(runtime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(socket_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(take_lock_file(runtime, mutex_name).held_elsewhere);

    app.cleanup_before_exit();
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
    EXPECT_FALSE(take_lock_file(runtime, mutex_name).held_elsewhere);
    app.cleanup_before_exit(); // a second clean-up finds nothing left
}

TEST_F(SingleInstanceGuard, HandOffDuringStartUpIsDeliveredOnTheMainThreadOnceTheLoopRuns) {
    tarnwick::test::Log log;
    shell::App app = build(log);

    // Sent before the loop runs: the sender waits for its answer.
    const std::vector<std::string> args = {"prog", "--open", ""};
    auto answer = std::async(std::launch::async, [&] {
        std::optional<shell::posix::unique_fd> target = connect_to_listener(socket_path);
        std::optional<std::uint8_t> result;
        if (target) {
            const auto payload = encode_handoff_payload(std::string_view("/work dir"), args);
            if (auto sent = send_handoff_message(target->get(), HANDOFF_DATA_ID, payload.data(),
                                                 static_cast<std::uint32_t>(payload.size()), 30s))
                result = *sent;
        }
        // Nothing delivered: the loop would wait for ever, so the test fails here rather than at its time-out.
        if (!result) app.run_on_main([&app] { app.exit(1); });
        return result;
    });

    EXPECT_EQ(shell::testing::run_loop(app, [](shell::App&, const shell::RunEvent&) {}), 0);
    EXPECT_EQ(answer.get(), std::optional<std::uint8_t>(1));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].args, args);
    EXPECT_EQ(deliveries[0].cwd, "/work dir");
    EXPECT_TRUE(deliveries[0].on_main_thread);

    const auto lines = log.lines();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("main.unminimize"), at("main.show"));
    EXPECT_LT(at("main.show"), at("main.set_focus"));
    EXPECT_LT(at("main.set_focus"), static_cast<long>(lines.size()));
    // The loop's end released the guard.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
}

TEST_F(SingleInstanceGuard, LaterLaunchSendsItsArgvAndDirectoryAndExitsZero) {
    tarnwick::test::Log log;
    shell::App app = build(log);
    const pid_t child = fork_later_launch();
    ASSERT_NE(child, -1);

    EXPECT_EQ(shell::testing::run_loop(app, [](shell::App&, const shell::RunEvent&) {}), 0);
    EXPECT_EQ(exit_status(child), 0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].args, testing::internal::GetArgvs());
    EXPECT_EQ(deliveries[0].cwd, fs::current_path().string());
}

TEST_F(SingleInstanceGuard, A100ByteRuntimeFolderStillHandsOff) {
    const std::size_t own = (top / "runtime").native().size();
    ASSERT_LT(own, 99u);
    use_root(top / std::string(100 - own - 1, 'r'));
    ASSERT_EQ(runtime.native().size(), 100u);

    tarnwick::test::Log log;
    shell::App app = build(log);
    const pid_t child = fork_later_launch();
    ASSERT_NE(child, -1);
    EXPECT_EQ(shell::testing::run_loop(app, [](shell::App&, const shell::RunEvent&) {}), 0);
    EXPECT_EQ(exit_status(child), 0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].args, testing::internal::GetArgvs());
}

TEST_F(SingleInstanceGuard, AnotherUsersLockAndSocketAtOurNamesAreIgnoredAndGetNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's files needs root";
    constexpr uid_t OTHER = 65534;
    ASSERT_TRUE(ensure_private_directory(runtime));
    // Another user's lock file, held, and another user's socket, listening.
    const fs::path lock_path = runtime / mutex_name;
    shell::posix::unique_fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT, 0666));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::fchown(lock.get(), OTHER, OTHER), 0);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    shell::posix::unique_fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chown(socket_path.c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(::listen(listener.get(), 16), 0);

    // The launch runs as a first instance: its build comes back.
    const pid_t child = ::fork();
    if (child == 0) {
        tarnwick::test::Log child_log;
        auto result =
            shell::testing::build(shell::Builder().plugin(make_single_instance_plugin(bring_main_window_forward)),
                                  context(), std::make_unique<tarnwick::test::FakeBackend>(child_log, root));
        ::_exit(result ? 3 : 4);
    }
    ASSERT_NE(child, -1);
    EXPECT_EQ(exit_status(child), 3);
    EXPECT_EQ(::accept(listener.get(), nullptr, nullptr), -1) << "the other user's socket was connected to";
    EXPECT_EQ(fs::file_size(lock_path), 0u);
}

TEST_F(SingleInstanceGuard, LaterLaunchWithoutAListenerGivesUpAndExitsZero) {
    // The lock is held but nobody listens, as when the first instance could not make its socket.
    ASSERT_TRUE(ensure_private_directory(runtime));
    LockFile held = take_lock_file(runtime, mutex_name);
    ASSERT_FALSE(held.held_elsewhere);
    const pid_t child = fork_later_launch();
    ASSERT_NE(child, -1);
    EXPECT_EQ(exit_status(child), 0);
}

TEST_F(SingleInstanceGuard, StaleSocketIsReplacedAndDeadInstanceIsSucceeded) {
    // A socket file whose owner died without removing it.
    ASSERT_TRUE(ensure_private_directory(runtime));
    {
        shell::posix::unique_fd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_FALSE(connect_to_listener(socket_path));

    tarnwick::test::Log log;
    shell::App app = build(log);
    EXPECT_TRUE(connect_to_listener(socket_path));
}

TEST_F(SingleInstanceGuard, WithoutARuntimeDirectoryItRunsAsAFirstInstance) {
    fs::create_directories(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0); // anyone could plant files here
    tarnwick::test::Log log;
    shell::App app = build(log);
    EXPECT_FALSE(fs::exists(runtime / mutex_name));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
}

} // namespace
} // namespace tarnwick
