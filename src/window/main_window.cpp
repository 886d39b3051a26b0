#include "src/window/main_window.hpp"

#include <algorithm>

#include "shell/builder.hpp"
#include "src/window/link_rules.hpp"
#include "src/window/theme_memory.hpp"

namespace tarnwick {

shell::Result<void> setup_main_window(shell::App& app) {
    // Decided before the window exists, so its very first paint is in the right colour.
    const shell::Theme theme = load_saved_theme(app);

    const auto& definitions = app.config().windows;
    const auto definition =
        std::ranges::find_if(definitions, [](const shell::WindowConfig& w) { return w.label == MAIN_WINDOW_LABEL; });
    if (definition == definitions.end()) {
        shell::fatal("the application's configuration file must define the main window, labelled \"main\"");
    }

    auto builder = shell::WindowBuilder::from(app, *definition);
    if (!builder) return shell::error_of(builder);

    const shell::Rgba color = background_for(theme);
    builder->background_color(color)
        .webview_background_color(color)
        .theme(theme)
        .on_navigation(allow_navigation)
        .on_new_window(handle_new_window);

    if (auto window = builder->build(); !window) return shell::error_of(window);
    return {};
}

} // namespace tarnwick
