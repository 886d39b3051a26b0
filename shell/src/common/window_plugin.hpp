#pragma once

#include "shell/plugin.hpp"

namespace shell {

// The shell's own window commands, a plug-in like any other whose commands run on the main thread
// with the calling window. Registered by every builder before the program's plug-ins.
[[nodiscard]] Plugin window_plugin();

} // namespace shell
