#pragma once

#include <gio/gio.h>

#include <functional>

#include "gtk/gobject_ptr.hpp"

namespace shell::gtk {

// Hears the system's network monitor (GLib's: netlink, or the desktop's network service): calls
// `available` whenever the network changes and is available, from the main loop. Quiet until
// `start`, so that a start whose page comes never asks the system.
class NetworkWatch {
public:
    explicit NetworkWatch(std::function<void()> available) : m_available(std::move(available)) {}
    ~NetworkWatch() { stop(); }
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    void start();
    void stop();

private:
    static void on_changed(GNetworkMonitor*, gboolean available, gpointer self);

    std::function<void()> m_available;
    GObjectPtr<GNetworkMonitor> m_monitor;
    gulong m_handler = 0;
};

} // namespace shell::gtk
