#pragma once

#include <string_view>
#include <utility>

namespace shell {

// What a diagnostic calls the code an exception escaped: "the setup hook", or "the run-event
// hook" of the plug-in "window-state".
struct HookName {
    std::string_view kind;
    std::string_view plugin = {};
};

// Inside a catch block: an exception escaped a hook of the program or a posted task, whose work
// is then lost, so the process must not go on as if it had been done. The diagnostic names the
// hook and the exception, then the fatal end (code 7).
[[noreturn]] void fatal_exception(HookName name) noexcept;

// Runs a hook of the program; an exception escaping it is fatal.
template <class F>
decltype(auto) call_hook(HookName name, F&& hook) {
    try {
        return std::forward<F>(hook)();
    } catch (...) {
        fatal_exception(name);
    }
}

} // namespace shell
