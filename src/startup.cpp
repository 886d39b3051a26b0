#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "resources/default_icon.hpp"
#include "src/assembly.hpp"
#include "src/window/theme_memory.hpp"

namespace tarnwick {

shell::Context make_context() {
    auto config = make_app_config();
    if (!config) shell::fatal("error while building the Tarnwick desktop app: " + config.error().describe());
    return shell::Context{std::move(*config), load_default_icon(), make_grant()};
}

void start(const std::function<shell::Context()>& make) {
    shell::Builder builder = assemble();
    auto app = builder.build(make());
    if (!app) shell::fatal("error while building the Tarnwick desktop app: " + app.error().describe());
    app->run(handle_run_event);
}

} // namespace tarnwick
