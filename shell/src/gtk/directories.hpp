#pragma once

// The per-user folders, by the XDG base-directory rules, from the environment (and, for the
// runtime folder, its owner and mode): they are needed before the window system is loaded, and
// a later launch, which ends there, should not pay for loading GLib.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::gtk {

// Reads one environment variable: null when unset. Tests give their own.
using EnvironmentLookup = const char* (*)(const char* name);

inline const char* process_environment(const char* name) { return std::getenv(name); }

namespace detail {

[[nodiscard]] inline std::string_view variable(EnvironmentLookup lookup, const char* name) {
    const char* value = lookup(name);
    return value ? value : "";
}

// $HOME, else the user database's entry; empty when neither is known.
[[nodiscard]] inline std::filesystem::path home_dir(EnvironmentLookup lookup) {
    if (const std::string_view home = variable(lookup, "HOME"); !home.empty()) return home;
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

// A base folder: the variable's value where it is an absolute path (the rules say a relative one
// is to be ignored), else `fallback` in the home folder.
[[nodiscard]] inline std::filesystem::path base_dir(EnvironmentLookup lookup, const char* name, const char* fallback) {
    if (const std::string_view value = variable(lookup, name); value.starts_with('/')) return value;
    const std::filesystem::path home = home_dir(lookup);
    return home.is_absolute() ? home / fallback : std::filesystem::path();
}

} // namespace detail

[[nodiscard]] inline Result<std::filesystem::path> user_config_dir(const std::string& identifier,
                                                                   EnvironmentLookup lookup = process_environment) {
    const std::filesystem::path base = detail::base_dir(lookup, "XDG_CONFIG_HOME", ".config");
    if (base.empty()) return fail("The user configuration directory is unknown");
    return base / identifier;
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
        std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
        for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
        name = "session-" + std::string(digest);
    }
    return name;
}

// Whether `dir` may serve as the user's runtime folder: the base-directory rules ask that it be
// owned by the user, with access for the user alone (mode 0700). A symbolic link counts as the
// folder it leads to, so one to another user's folder fails.
using RuntimeFolderCheck = bool (*)(const std::filesystem::path& dir);

[[nodiscard]] inline bool runtime_folder_is_private(const std::filesystem::path& dir) {
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// The runtime folder of this login session and display: the user's runtime folder (where
// $XDG_RUNTIME_DIR is unset, or names a folder that fails the check, the cache folder, as GLib
// answers), joined with a folder named for the session and the display where either is known.
[[nodiscard]] inline Result<std::filesystem::path>
user_runtime_dir(EnvironmentLookup lookup = process_environment,
                 RuntimeFolderCheck usable = runtime_folder_is_private) {
    std::filesystem::path dir;
    if (const std::string_view runtime = detail::variable(lookup, "XDG_RUNTIME_DIR");
        runtime.starts_with('/') && usable(std::filesystem::path(runtime)))
        dir = runtime;
    else dir = detail::base_dir(lookup, "XDG_CACHE_HOME", ".cache");
    if (dir.empty()) return fail("The user runtime directory is unknown");
    std::string_view display = detail::variable(lookup, "WAYLAND_DISPLAY");
    if (display.empty()) display = detail::variable(lookup, "DISPLAY");
    const std::string scope = session_folder_name(detail::variable(lookup, "XDG_SESSION_ID"), display);
    return scope.empty() ? dir : dir / scope;
}

} // namespace shell::gtk
