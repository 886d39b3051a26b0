#pragma once

// How the adapter says that the engine refused: in words a user can read, then the engine's code.

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::win32 {

[[nodiscard]] std::string hresult_text(HRESULT result);
// "<stage>: <the system's words> (HRESULT 0x…)".
[[nodiscard]] std::string engine_failure(std::string_view stage, HRESULT result);
// The same, but a runtime that is not there is said so.
[[nodiscard]] std::string creation_failure(std::string_view stage, HRESULT result);
// A failed build of the window: "could not create the web view: " and the failure.
[[nodiscard]] std::unexpected<Error> creation_error(std::string_view stage, HRESULT result);

} // namespace shell::win32
