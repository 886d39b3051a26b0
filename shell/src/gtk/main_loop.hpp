#pragma once

// Work queued on GLib's default main context, from any thread: GLib alone, so the loader and the
// module queue to the same loop.

#include <glib.h>

#include <functional>
#include <utility>

#include "common/hook_call.hpp"

namespace shell::gtk {

inline void post_to_main_loop(std::function<void()> fn) {
    if (!fn) return;
    auto run = [](gpointer data) -> gboolean {
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
            // Nobody is left to report to, and the work is lost: never go on silently.
            fatal_exception({"a posted task"});
        }
        return G_SOURCE_REMOVE;
    };
    auto free = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    g_idle_add_full(G_PRIORITY_DEFAULT, run, new std::function<void()>(std::move(fn)), free);
}

} // namespace shell::gtk
