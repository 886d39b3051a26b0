#pragma once

#include <windows.h>

#include "shell/result.hpp"
#include "shell/types.hpp"

namespace tarnwick {

// The icon group the executable carries.
inline constexpr WORD APP_ICON_ID = 32512;

// Loads icon group APP_ICON_ID of `module` at the system's icon size as RGBA. load_default_icon() is this
// with the executable's own module; tests pass modules that carry other icons.
[[nodiscard]] shell::Result<shell::Icon> load_icon_from_module(HMODULE module);

} // namespace tarnwick
