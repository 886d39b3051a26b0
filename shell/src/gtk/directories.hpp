#pragma once

// The per-user folders, from GLib alone: they are needed before the window system is loaded.

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::gtk {

[[nodiscard]] inline Result<std::filesystem::path> user_config_dir(const std::string& identifier) {
    const char* base = g_get_user_config_dir();
    if (!base || !*base) return fail("The user configuration directory is unknown");
    return std::filesystem::path(base) / identifier;
}

// One part of a folder name: bytes that could split or hide the name are written as %XX.
[[nodiscard]] inline std::string folder_name_part(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '%') {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The folder within the user's runtime folder for one login session and display, so that the
// same user in two graphical sessions runs two instances; empty when neither is known.
[[nodiscard]] inline std::string session_folder_name(std::string_view session, std::string_view display) {
    // ":0" and ":0.0" are one display: the screen number does not count.
    if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
        const auto dot = display.find('.', colon);
        if (dot != std::string_view::npos) display = display.substr(0, dot);
    }
    std::string name;
    if (!session.empty()) name += "session-" + folder_name_part(session);
    if (!display.empty()) name += (name.empty() ? "display-" : ".display-") + folder_name_part(display);
    // A name the system cannot hold is shortened to a digest of itself.
    if (name.size() > 200) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
        for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
        name = "session-" + std::string(digest);
    }
    return name;
}

// The runtime folder of this login session and display: the user's runtime folder, joined
// with a folder named for the session and the display where either is known.
[[nodiscard]] inline Result<std::filesystem::path> user_runtime_dir() {
    const char* dir = g_get_user_runtime_dir();
    if (!dir || !*dir) return fail("The user runtime directory is unknown");
    const auto variable = [](const char* name) -> std::string_view {
        const char* value = g_getenv(name);
        return value ? value : "";
    };
    std::string_view display = variable("WAYLAND_DISPLAY");
    if (display.empty()) display = variable("DISPLAY");
    const std::string scope = session_folder_name(variable("XDG_SESSION_ID"), display);
    return scope.empty() ? std::filesystem::path(dir) : std::filesystem::path(dir) / scope;
}

} // namespace shell::gtk
