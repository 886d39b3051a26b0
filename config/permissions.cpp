#include "config/permissions.hpp"

#include "shell/plugin.hpp"
#include "shell/window_commands.hpp"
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

std::string window_command(std::string_view name) {
    return shell::command_key(shell::window_commands::WINDOW_PLUGIN, name);
}

} // namespace

shell::Grant make_grant() {
    return shell::Grant{.rows = {
                            main_window_row(window_command(shell::window_commands::SET_BACKGROUND_COLOUR)),
                            main_window_row(window_command(shell::window_commands::SET_THEME)),
                        }};
}

} // namespace tarnwick
