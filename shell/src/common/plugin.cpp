#include "shell/plugin.hpp"

namespace shell {
namespace {
constexpr std::string_view PREFIX = "plugin:";
}

std::string command_key(std::string_view plugin, std::string_view command) {
    std::string key(PREFIX);
    key += plugin;
    key += '|';
    key += command;
    return key;
}

std::optional<CommandKey> parse_command_key(std::string_view key) {
    if (!key.starts_with(PREFIX)) return std::nullopt;
    key.remove_prefix(PREFIX.size());
    const std::size_t bar = key.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
    return CommandKey{key.substr(0, bar), key.substr(bar + 1)};
}

} // namespace shell
