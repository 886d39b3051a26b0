#pragma once

// The program's own start-up with one more hook that throws, for the fatal end that follows:
// `where` is "setup", "posted-task", "window-event", "run-event", "plugin-init" or
// "plugin-run-event". Used by the fixtures of both builds.

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "src/assembly.hpp"
#include "src/window/main_window.hpp"
#include "src/window/theme_memory.hpp"

namespace tarnwick::test {

[[noreturn]] inline void start_with_a_throwing_hook(std::string_view where) {
    const std::string what = "thrown by the " + std::string(where) + " fixture";
    const auto boom = [what] { throw std::runtime_error(what); };
    const auto ready = [](const shell::RunEvent& event) {
        return std::holds_alternative<shell::run_event::Ready>(event);
    };

    shell::Builder builder = assemble();
    shell::Plugin plugin;
    plugin.name = "thrower";
    if (where == "plugin-init")
        plugin.init = [boom](shell::App&) -> shell::Result<void> {
            boom();
            return {};
        };
    if (where == "plugin-run-event")
        plugin.on_run_event = [=](shell::App&, const shell::RunEvent& event) {
            if (ready(event)) boom();
        };
    builder.plugin(std::move(plugin));
    if (where == "setup")
        builder.setup([boom](shell::App&) -> shell::Result<void> {
            boom();
            return {};
        });
    if (where == "posted-task") {
        builder.setup([boom](shell::App& app) {
            app.run_on_main(boom);
            return setup_main_window(app);
        });
    }
    if (where == "window-event")
        builder.on_window_event([boom](shell::App&, shell::Window&, const shell::WindowEvent&) { boom(); });

    auto app = builder.build(make_context());
    if (!app) shell::fatal("error while building the Tarnwick desktop app: " + app.error().describe());
    app->run([=](shell::App& a, const shell::RunEvent& event) {
        if (where == "run-event" && ready(event)) boom();
        handle_run_event(a, event);
    });
}

} // namespace tarnwick::test
