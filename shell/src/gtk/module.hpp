#pragma once

// The contract between the program and the backend's module: its file name, next to the
// program or in ../lib/tarnwick, and the one symbol it exports.

namespace shell {
class Backend;
}

namespace shell::gtk {

inline constexpr const char* MODULE_FILE = "tarnwick-gtk.so";
inline constexpr const char* MODULE_INSTALL_DIR = "lib/tarnwick";
inline constexpr const char* MODULE_ENTRY = "tarnwick_gtk_backend_new";

// Returns a new backend that the caller owns, or null.
using ModuleEntry = Backend* (*)() noexcept;

} // namespace shell::gtk
