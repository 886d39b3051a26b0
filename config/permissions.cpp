#include "config/permissions.hpp"

#include "tarnwick/identity.hpp"

namespace tarnwick {
namespace {

shell::GrantRow main_window_row(std::string command) {
    return shell::GrantRow{
        .command = std::move(command),
        .windows = {std::string(identity::MAIN_WINDOW_LABEL)},
        .webviews = {},
        .context = shell::CallContext{.local = true, .remote_pattern = {}},
        .scope = std::nullopt,
    };
}

} // namespace

shell::Grant make_grant() {
    return shell::Grant{.rows = {
                            main_window_row("plugin:window|set_background_color"),
                            main_window_row("plugin:window|set_theme"),
                        }};
}

} // namespace tarnwick
