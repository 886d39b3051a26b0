#include "src/window/theme_memory.hpp"

#include <string_view>
#include <variant>

#include "tarnwick/identity.hpp"

namespace tarnwick {

std::optional<std::filesystem::path> theme_file_path(const shell::App& app) {
    auto dir = app.config_dir();
    if (!dir) return std::nullopt;
    return *dir / THEME_FILE_NAME;
}

shell::Theme load_saved_theme(const shell::App& app) {
    auto path = theme_file_path(app);
    return path ? read_theme_file(*path) : shell::Theme::Light;
}

void save_theme(const shell::App& app, shell::Result<shell::Theme> theme) {
    if (!theme) return;
    if (auto path = theme_file_path(app)) write_theme_file(*path, *theme);
}

void handle_window_event(shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
    if (!std::holds_alternative<shell::window_event::CloseRequested>(event)) return;
    save_theme(app, window.theme());
}

void handle_run_event(shell::App& app, const shell::RunEvent& event) {
    if (!std::holds_alternative<shell::run_event::Exit>(event)) return;
    if (shell::Window* main = app.window(identity::MAIN_WINDOW_LABEL)) save_theme(app, main->theme());
}

} // namespace tarnwick
