#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace tarnwick {

// Replaces the file at `path` with `bytes` in one step: the bytes go to a new temporary file in the
// same directory, are flushed to disk, and the temporary then takes the file's name. A crash or a
// failed write leaves either the old content or the new, never a torn mix; on failure the temporary
// is removed. The parent directory must exist.
[[nodiscard]] shell::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace tarnwick
