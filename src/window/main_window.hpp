#pragma once

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "tarnwick/identity.hpp"

namespace tarnwick {

inline constexpr shell::Rgba DARK_BACKGROUND{11, 12, 14, 255};
inline constexpr shell::Rgba LIGHT_BACKGROUND{241, 242, 244, 255};

using identity::MAIN_WINDOW_LABEL;

[[nodiscard]] constexpr shell::Rgba background_for(shell::Theme theme) {
    return theme == shell::Theme::Dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
}

// The setup hook: builds the one window, in the remembered theme and its colours.
[[nodiscard]] shell::Result<void> setup_main_window(shell::App& app);

} // namespace tarnwick
