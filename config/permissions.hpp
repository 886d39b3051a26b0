#pragma once

#include "shell/acl.hpp"

namespace tarnwick {

// What the web content may call: the main window's theme and background colour, from local pages only.
[[nodiscard]] shell::Grant make_grant();

} // namespace tarnwick
