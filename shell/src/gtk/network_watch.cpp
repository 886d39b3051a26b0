#include "gtk/network_watch.hpp"

#include "gtk/signal_guard.hpp"

namespace shell::gtk {

void NetworkWatch::start() {
    if (m_handler != 0) return;
    m_monitor = GObjectPtr<GNetworkMonitor>::borrow(g_network_monitor_get_default());
    if (!m_monitor) return;
    m_handler = g_signal_connect(m_monitor.get(), "network-changed", G_CALLBACK(on_changed), this);
}

void NetworkWatch::stop() {
    if (m_handler != 0 && m_monitor) g_signal_handler_disconnect(m_monitor.get(), m_handler);
    m_handler = 0;
    m_monitor = {};
}

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    // Any change while the network is there: a link that came back, a route or a connection that
    // now leads somewhere. One that leaves no network is waited out by the schedule.
    if (!available) return;
    guarded_void([&] { static_cast<NetworkWatch*>(self)->m_available(); });
}

} // namespace shell::gtk
