#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "shell/types.hpp"

namespace tarnwick {

inline constexpr std::string_view THEME_FILE_NAME = ".window-theme";
// The file holds one word; anything larger is not ours and is not read.
inline constexpr std::size_t THEME_FILE_READ_LIMIT = 4 * 1024;

// The file's text for a theme: "dark" or "light".
[[nodiscard]] std::string_view theme_text(shell::Theme theme);

// Dark only for valid UTF-8 whose text, with White_Space trimmed from both ends, is exactly "dark".
[[nodiscard]] shell::Theme parse_theme_text(std::string_view text);

// Light whenever the file cannot be read: anything but a regular file (or a link to one) of
// at most THEME_FILE_READ_LIMIT bytes, or a failed read.
[[nodiscard]] shell::Theme read_theme_file(const std::filesystem::path& path);

// Replaces the file with the theme's word, creating the missing directories. Best effort: every
// failure is dropped, and a failed write keeps the previous content.
void write_theme_file(const std::filesystem::path& path, shell::Theme theme);

} // namespace tarnwick
