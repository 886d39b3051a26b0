#include "gtk/exit_signals.hpp"

#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "gtk/signal_guard.hpp"

namespace shell::gtk {
namespace {

constexpr int EXIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

int g_wake_fd = -1; // the self-pipe's write end
volatile std::sig_atomic_t g_requested = 0;
std::function<void()> g_request; // main thread

// Async-signal-safe: one byte into the pipe, or the immediate end.
void on_exit_signal(int number) {
    if (g_requested) _exit(128 + number);
    g_requested = 1;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    (void)!::write(g_wake_fd, &byte, 1);
    errno = saved;
}

gboolean on_wake(gint fd, GIOCondition, gpointer) {
    unsigned char byte = 0;
    while (::read(fd, &byte, 1) > 0) {}
    guarded_void([] {
        if (g_request) g_request();
    });
    // The watch stays for a later application in this process; a later signal never gets here.
    return G_SOURCE_CONTINUE;
}

} // namespace

void watch_exit_signals(std::function<void()> request) {
    g_request = std::move(request);
    if (g_wake_fd >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_fd = fds[1];
    g_unix_fd_add_full(G_PRIORITY_HIGH, fds[0], G_IO_IN, on_wake, nullptr, nullptr);

    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : EXIT_SIGNALS) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : EXIT_SIGNALS) sigaction(number, &action, nullptr);
}

} // namespace shell::gtk
