#pragma once

#include <filesystem>
#include <optional>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"
#include "src/window/theme_file.hpp"

namespace tarnwick {

// The theme file in the application configuration directory; none when the directory is unknown.
[[nodiscard]] std::optional<std::filesystem::path> theme_file_path(const shell::App& app);

// The theme remembered from the last run; light when there is none.
[[nodiscard]] shell::Theme load_saved_theme(const shell::App& app);

// Records a window's theme. A failed query leaves the file as it is; nothing is ever reported.
void save_theme(const shell::App& app, shell::Result<shell::Theme> theme);

// The window-event hook: records the theme of a window that is asked to close; the close goes ahead.
void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event);

// Records the main window's theme at exit if that window still exists.
void handle_run_event(shell::App& app, const shell::RunEvent& event);

} // namespace tarnwick
