#pragma once

#include <functional>

namespace shell::gtk {

// SIGTERM, SIGINT and SIGHUP as a request to end: the first reaches `request` through GLib's main
// loop (the handler only wakes it), and any later one ends the process at once with 128 + its
// number, so an exit that hangs can still be stopped. A later call replaces the request.
void watch_exit_signals(std::function<void()> request);

} // namespace shell::gtk
