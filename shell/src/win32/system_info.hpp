#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell::win32 {

// The roaming application-data folder joined with `identifier` (not created).
[[nodiscard]] Result<std::filesystem::path> roaming_app_data_dir(const std::string& identifier);
// The local (not roaming) application-data folder joined with `identifier` (not created).
[[nodiscard]] Result<std::filesystem::path> local_app_data_dir(const std::string& identifier);
// The user's temporary folder.
[[nodiscard]] Result<std::filesystem::path> temp_dir();
// Every display in the system's enumeration order, with its full bounds.
[[nodiscard]] Result<std::vector<Monitor>> list_monitors();

} // namespace shell::win32
