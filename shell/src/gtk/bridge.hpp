#pragma once

#include <webkit2/webkit2.h>

#include "common/engine.hpp"
#include "gtk/gobject_ptr.hpp"

namespace shell::gtk {

// A content manager carrying the bridge: the page script in the page world, the relay and the
// message handler in an isolated world only, in every frame, at document start.
[[nodiscard]] GObjectPtr<WebKitUserContentManager> make_bridge_content_manager();

// Reports every bridge message arriving at `manager` to `engine`; disconnected by `engine` as data.
void connect_bridge(WebKitUserContentManager* manager, Engine* engine);

} // namespace shell::gtk
