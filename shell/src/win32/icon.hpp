#pragma once

#include "shell/system_win32.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell::win32 {

// An icon with the image's colours and straight alpha.
[[nodiscard]] Result<unique_hicon> make_icon(const Icon& image);

} // namespace shell::win32
