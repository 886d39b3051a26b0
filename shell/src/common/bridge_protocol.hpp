#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell {

// One call as the page's bridge sends it: the JSON object {"id": n, "cmd": "...", "args": {...}}
// with exactly these three members. `id` is an integer from 0 to 2^53 - 1, so that it survives the
// trip through a script number unchanged.
// The bridge as the page meets it, described once: every engine's scripts are filled in from it.
inline constexpr std::string_view BRIDGE_OBJECT = "__SHELL_BRIDGE__"; // the page's window property
inline constexpr std::string_view BRIDGE_MODE = "brownfield";
inline constexpr std::string_view BRIDGE_TAG = "__tarnwick_bridge__"; // marks the bridge's window messages
inline constexpr std::string_view BRIDGE_HANDLER_NAME = "tarnwick"; // the engine's native message handler

// `script` with @OBJECT@, @MODE@, @TAG@ and @HANDLER@ replaced by those names as script string
// literals.
[[nodiscard]] std::string fill_bridge_script(std::string_view script);

// The answer to a call as the page's side receives it:
// {"ok": true, "value": <result>} or {"ok": false, "error": "<text>"}. As a value, for an engine
// whose relay wraps it before it becomes text; `encode_bridge_reply` is the text itself.
[[nodiscard]] nlohmann::json bridge_reply(Result<nlohmann::json> result);
[[nodiscard]] std::string encode_bridge_reply(Result<nlohmann::json> result);
// JSON text for the page, with anything that is not UTF-8 replaced (U+FFFD).
[[nodiscard]] std::string bridge_text(const nlohmann::json& value);

struct BridgeMessage {
    std::uint64_t id = 0;
    std::string cmd;
    nlohmann::json args = nlohmann::json::object();
};

inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_DEPTH = 64;
inline constexpr std::uint64_t MAX_BRIDGE_CALL_ID = (std::uint64_t{1} << 53) - 1;

[[nodiscard]] Result<BridgeMessage> decode_bridge_message(std::string_view text);

// The same in two steps, so the grant can decide on the command key before anything else about
// the call is judged: the text as a JSON object (size, depth and syntax checked), its "cmd" if that
// is a string, then the whole call.
[[nodiscard]] Result<nlohmann::json> parse_bridge_message(std::string_view text);
[[nodiscard]] const std::string* bridge_command_key(const nlohmann::json& message);
[[nodiscard]] Result<BridgeMessage> decode_parsed_bridge_message(nlohmann::json message);

// Arguments of "plugin:window|set_theme": {"theme": "dark" | "light" | null}; null clears the setting.
[[nodiscard]] Result<std::optional<Theme>> parse_theme_args(const nlohmann::json& args);

// Arguments of "plugin:window|set_background_color": {"color": [r, g, b, a] | null}, four integers
// from 0 to 255; null restores the default.
[[nodiscard]] Result<std::optional<Rgba>> parse_color_args(const nlohmann::json& args);

} // namespace shell
