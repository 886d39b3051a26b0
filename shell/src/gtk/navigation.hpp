#pragma once

#include <webkit2/webkit2.h>

#include "common/engine.hpp"

namespace shell::gtk {

// Reports the view's navigation and new-window requests to `engine` and carries out its answers;
// no web view window ever opens a second window of its own. Disconnected by `engine` as data.
void connect_navigation(WebKitWebView* view, Engine* engine);

} // namespace shell::gtk
