#pragma once

#include <utility>

namespace shell::gtk {

// Runs a signal handler's body so that no exception unwinds into GTK's C frames; a handler
// that throws counts as having done nothing, and `fallback` is returned.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return fallback;
    }
}

template <class F>
void guarded_void(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {}
}

} // namespace shell::gtk
