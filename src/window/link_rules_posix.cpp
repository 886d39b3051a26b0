#include "src/window/link_rules.hpp"

#include "shell/system_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick {
namespace {

// xdg-open stands in for the Windows launch command. The caller is the main thread, which must not
// wait for a child to start: it only queues the address. A thread of the launcher's own starts each
// xdg-open with posix_spawn (no copy of the process's memory map, which a fork of a web engine's
// process costs milliseconds for) and reaps it whenever it ends, so that none stays a zombie and a
// browser that xdg-open runs in the foreground holds nothing up.
class Launcher {
public:
    static Launcher& instance() {
        // Never destroyed: its thread runs until the process ends.
        static Launcher* launcher = new Launcher;
        return *launcher;
    }

    void launch(std::string address) {
        if (m_wake < 0) return;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(address));
        }
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

private:
    struct Child {
        pid_t pid;
        shell::posix::unique_fd pidfd; // none: the system gave none; polled instead
    };

    Launcher() {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0) return;
        // Signals stay with the other threads: the launcher's thread starts with all of them blocked.
        sigset_t all, before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            std::thread([this] { run(); }).detach();
        } catch (...) {
            ::close(m_wake);
            m_wake = -1;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    [[noreturn]] void run() {
        for (;;) {
            std::vector<pollfd> watched{{m_wake, POLLIN, 0}};
            bool unwatched = false;
            for (const Child& child : m_children) {
                if (child.pidfd) watched.push_back({child.pidfd.get(), POLLIN, 0});
                else unwatched = true;
            }
            (void)::poll(watched.data(), watched.size(), unwatched ? 100 : -1);
            std::uint64_t count = 0;
            (void)!::read(m_wake, &count, sizeof count);
            reap();
            std::deque<std::string> queue;
            {
                std::lock_guard lock(m_mutex);
                queue.swap(m_queue);
            }
            for (std::string& address : queue) start(address);
        }
    }

    void start(std::string& address) {
        char program[] = "xdg-open";
        char* argv[] = {program, address.data(), nullptr};
        // Only the standard streams go to the launcher, whatever else the process holds open.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // The child gets the usual signal mask, not this thread's.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return;
        // The child is ours until it is reaped, so its number cannot meanwhile name another process.
        // (glibc 2.36 declares pidfd_open without C linkage for C++: the system call itself.)
        m_children.push_back(Child{pid, shell::posix::unique_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))});
    }

    void reap() {
        std::erase_if(m_children, [](const Child& child) {
            pid_t done = 0;
            do done = ::waitpid(child.pid, nullptr, WNOHANG);
            while (done < 0 && errno == EINTR);
            return done != 0;
        });
    }

    int m_wake = -1;
    std::mutex m_mutex;
    std::deque<std::string> m_queue; // guarded by m_mutex
    std::vector<Child> m_children; // the thread's own
};

} // namespace

void launch_default_browser(const std::string& address) { Launcher::instance().launch(address); }

} // namespace tarnwick
