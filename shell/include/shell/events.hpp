#pragma once

#include <string>
#include <variant>

#include "shell/types.hpp"

namespace shell {

namespace window_event {
struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
// Asked to close and still existing; the close goes ahead after the hooks return.
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
};
} // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                                 window_event::Destroyed, window_event::Focused, window_event::ThemeChanged>;

namespace run_event {
struct Ready {};
struct ExitRequested {
    int code = 0;
};
// The final notification: the loop is ending.
struct Exit {};
struct WindowEvent {
    std::string label;
    shell::WindowEvent event;
};
} // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::ExitRequested, run_event::Exit, run_event::WindowEvent>;

} // namespace shell
