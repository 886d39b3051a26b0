#pragma once

// How the adapter says that the engine refused: in words a user can read, then the engine's code.

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

#include "shell/result.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

[[nodiscard]] std::string hresult_text(HRESULT result);
// "<stage>: <the system's words> (HRESULT 0x…)".
[[nodiscard]] std::string engine_failure(std::string_view stage, HRESULT result);
// The same, but a runtime that is not there is said so.
[[nodiscard]] std::string creation_failure(std::string_view stage, HRESULT result);
// A failed build of the window: "could not create the web view: " and the failure.
[[nodiscard]] std::unexpected<Error> creation_error(std::string_view stage, HRESULT result);
// The engine's reason a main document could not be loaded, for the offline page's small print.
[[nodiscard]] std::string web_error_text(COREWEBVIEW2_WEB_ERROR_STATUS status);

} // namespace shell::win32
