#pragma once

#include <webkit2/webkit2.h>

#include "shell/builder.hpp"

namespace shell::gtk {

// The window's two link rules, kept alive by the window as long as the view's signals may call them.
struct NavigationRules {
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
};

// Routes the view's navigation and new-window requests through `rules`; no web view window ever
// opens a second window of its own.
void connect_navigation(WebKitWebView* view, NavigationRules* rules);

} // namespace shell::gtk
