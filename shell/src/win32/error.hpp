#pragma once

#include <windows.h>

#include <string>

#include "shell/result.hpp"

namespace shell::win32 {

// `what` with the system's description of GetLastError().
[[nodiscard]] Error last_error(std::string what);
[[nodiscard]] Error from_hresult(std::string what, HRESULT result);
// The system's description of `code`, or empty.
[[nodiscard]] std::string system_text(DWORD code);

[[nodiscard]] inline std::unexpected<Error> fail_last_error(std::string what) {
    return std::unexpected(last_error(std::move(what)));
}

} // namespace shell::win32
