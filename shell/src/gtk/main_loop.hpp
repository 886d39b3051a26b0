#pragma once

// Work queued on GLib's default main context, from any thread: GLib alone, so the loader and the
// module queue to the same loop.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "common/hook_call.hpp"

namespace shell::gtk {

namespace detail {
inline gboolean run_posted(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        // Nobody is left to report to, and the work is lost: never go on silently.
        fatal_exception({"a posted task"});
    }
    return G_SOURCE_REMOVE;
}
inline void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
} // namespace detail

inline void post_to_main_loop(std::function<void()> fn) {
    if (!fn) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, detail::run_posted, new std::function<void()>(std::move(fn)),
                    detail::free_posted);
}

// A GLib timeout on the default context; its source's id names the task.
inline std::uint64_t post_to_main_loop_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    if (!fn) return 0;
    const auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
    return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, detail::run_posted, new std::function<void()>(std::move(fn)),
                              detail::free_posted);
}

// A source that ran is gone already: only one still there is removed.
inline void cancel_main_loop_task(std::uint64_t task) {
    if (task == 0 || task > G_MAXUINT) return;
    if (GSource* source = g_main_context_find_source_by_id(nullptr, static_cast<guint>(task))) g_source_destroy(source);
}

} // namespace shell::gtk
