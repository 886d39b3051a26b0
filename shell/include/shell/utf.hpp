#pragma once

// The one UTF-8 / UTF-16 codec of the shell and the program.

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// Strict: ill-formed input is an error.
[[nodiscard]] Result<std::u16string> utf8_to_utf16(std::string_view text);
[[nodiscard]] Result<std::string> utf16_to_utf8(std::u16string_view text);

// Lossy: U+FFFD stands for each maximal subpart of an ill-formed UTF-8 sequence and for each
// unpaired surrogate; never fails.
[[nodiscard]] std::u16string utf8_to_utf16_lossy(std::string_view text);
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);
// `bytes` made valid UTF-8 the same way; valid input comes back unchanged.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

} // namespace shell
