#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::win32 {

// Strict: invalid input is an error. Lossy: each invalid sequence becomes U+FFFD.
enum class Conversion { Strict, Lossy };

// UTF-8 to UTF-16, for the W functions.
[[nodiscard]] Result<std::wstring> widen(std::string_view text, Conversion conversion = Conversion::Strict);
// UTF-16 from the system to UTF-8.
[[nodiscard]] Result<std::string> narrow(std::wstring_view text, Conversion conversion = Conversion::Strict);

} // namespace shell::win32
