#include "common/window_plugin.hpp"

#include "common/bridge_protocol.hpp"
#include "shell/window.hpp"
#include "shell/window_commands.hpp"

namespace shell {
namespace {

// A window request whose arguments `parse` reads; it answers null once done.
template <class Parse, class Request>
Command window_command(Parse parse, Request request) {
    return Command::for_window([parse, request](Window& window, const nlohmann::json& args) -> Result<nlohmann::json> {
        auto value = parse(args);
        if (!value) return error_of(value);
        if (auto done = request(window, *value); !done) return error_of(done);
        return nullptr;
    });
}

} // namespace

Plugin window_plugin() {
    using namespace window_commands;
    Plugin plugin;
    plugin.name = std::string(WINDOW_PLUGIN);
    // One row per command: its name, how its arguments read, the window's call.
    plugin.commands[std::string(SET_THEME)] =
        window_command(parse_theme_args, [](Window& w, std::optional<Theme> theme) { return w.set_theme(theme); });
    plugin.commands[std::string(SET_BACKGROUND_COLOUR)] = window_command(
        parse_color_args, [](Window& w, std::optional<Rgba> color) { return w.set_background_color(color); });
    return plugin;
}

} // namespace shell
