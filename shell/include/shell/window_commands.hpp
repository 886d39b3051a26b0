#pragma once

// The window commands the shell offers every page, by name; the grant names them with
// `command_key(WINDOW_PLUGIN, ...)`. Each is one row of the shell's window plug-in.

#include <string_view>

namespace shell::window_commands {

inline constexpr std::string_view WINDOW_PLUGIN = "window";

// {"theme": "dark" | "light" | null}; null follows the system's theme again.
inline constexpr std::string_view SET_THEME = "set_theme";
// {"color": [r, g, b, a] | null}; null restores the default.
// (Spelt COLOUR: <wingdi.h> defines SET_BACKGROUND_COLOR.)
inline constexpr std::string_view SET_BACKGROUND_COLOUR = "set_background_color";

} // namespace shell::window_commands
