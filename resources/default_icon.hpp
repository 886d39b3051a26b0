#pragma once

#include <optional>

#include "shell/types.hpp"

namespace tarnwick {

// The application's icon at the system's icon size, or nothing when it cannot be loaded.
[[nodiscard]] std::optional<shell::Icon> load_default_icon();

} // namespace tarnwick
