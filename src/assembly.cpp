#include "src/assembly.hpp"

#include "src/session/single_instance.hpp"
#include "src/session/window_state.hpp"
#include "src/window/main_window.hpp"
#include "src/window/theme_memory.hpp"

namespace tarnwick {

shell::Builder assemble() {
    shell::Builder builder;
    builder.plugin(make_single_instance_plugin(bring_main_window_forward))
        .plugin(make_window_state_plugin())
        .setup(setup_main_window)
        .on_window_event(handle_window_event);
    return builder;
}

} // namespace tarnwick
