#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "common/backend.hpp"
#include "gtk/gobject_ptr.hpp"

namespace shell::gtk {

using BridgeReceiver = std::function<void(BridgeCall)>;

// A content manager carrying the bridge: the page script in the page world, the relay and the
// message handler in an isolated world only, in every frame, at document start.
[[nodiscard]] GObjectPtr<WebKitUserContentManager> make_bridge_content_manager();

// Hands every bridge message arriving at `manager` to `*receiver`, which must outlive the connection.
void connect_bridge(WebKitUserContentManager* manager, BridgeReceiver* receiver);

} // namespace shell::gtk
