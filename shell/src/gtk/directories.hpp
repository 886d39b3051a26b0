#pragma once

// The per-user folders, from GLib alone: they are needed before the window system is loaded.

#include <glib.h>

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell::gtk {

[[nodiscard]] inline Result<std::filesystem::path> user_config_dir(const std::string& identifier) {
    const char* base = g_get_user_config_dir();
    if (!base || !*base) return fail("The user configuration directory is unknown");
    return std::filesystem::path(base) / identifier;
}

[[nodiscard]] inline Result<std::filesystem::path> user_runtime_dir() {
    const char* dir = g_get_user_runtime_dir();
    if (!dir || !*dir) return fail("The user runtime directory is unknown");
    return std::filesystem::path(dir);
}

} // namespace shell::gtk
