#include "bridge_protocol.hpp"

#include <array>
#include <utility>

namespace shell {
namespace {

using nlohmann::json;

// The single member `key` of an arguments object, or an error naming the expected form.
Result<const json*> only_member(const json& args, std::string_view key, std::string_view expected) {
    auto wrong = [&] { return fail("invalid arguments: expected " + std::string(expected)); };
    if (!args.is_object() || args.size() != 1) return wrong();
    auto it = args.find(key);
    if (it == args.end()) return wrong();
    return &*it;
}

} // namespace

std::string fill_bridge_script(std::string_view script) {
    const std::pair<std::string_view, std::string_view> names[] = {{"@OBJECT@", BRIDGE_OBJECT},
                                                                   {"@MODE@", BRIDGE_MODE},
                                                                   {"@TAG@", BRIDGE_TAG},
                                                                   {"@HANDLER@", BRIDGE_HANDLER_NAME}};
    std::string out;
    out.reserve(script.size());
    while (!script.empty()) {
        const auto at = script.find('@');
        out.append(script.substr(0, at));
        if (at == std::string_view::npos) break;
        script.remove_prefix(at);
        bool filled = false;
        for (const auto& [placeholder, name] : names) {
            if (!script.starts_with(placeholder)) continue;
            out += json(name).dump();
            script.remove_prefix(placeholder.size());
            filled = true;
            break;
        }
        if (!filled) {
            out += '@';
            script.remove_prefix(1);
        }
    }
    return out;
}

json bridge_reply(Result<json> result) {
    if (!result) return json{{"ok", false}, {"error", std::move(result.error().message)}};
    return json{{"ok", true}, {"value", std::move(*result)}};
}

std::string encode_bridge_reply(Result<json> result) { return bridge_text(bridge_reply(std::move(result))); }

std::string bridge_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Result<nlohmann::json> parse_bridge_message(std::string_view text) {
    if (text.size() > MAX_BRIDGE_MESSAGE_BYTES)
        return fail("bridge message too large: " + std::to_string(text.size()) + " bytes, at most " +
                    std::to_string(MAX_BRIDGE_MESSAGE_BYTES));

    bool too_deep = false;
    json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t, json&) {
        if (static_cast<std::size_t>(depth) > MAX_BRIDGE_MESSAGE_DEPTH) too_deep = true;
        return !too_deep;
    };
    json message = json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/false);
    if (too_deep) return fail("bridge message nested too deeply");
    if (message.is_discarded()) return fail("bridge message is not valid JSON");
    if (!message.is_object()) return fail("bridge message is not a JSON object");
    return message;
}

const std::string* bridge_command_key(const json& message) {
    if (!message.is_object()) return nullptr;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return nullptr;
    return cmd->get_ptr<const std::string*>();
}

Result<BridgeMessage> decode_parsed_bridge_message(json message) {
    if (!message.is_object()) return fail("bridge message is not a JSON object");
    for (const auto& [key, value] : message.items())
        if (key != "id" && key != "cmd" && key != "args")
            return fail("bridge message has an unknown member \"" + key + "\"");

    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > MAX_BRIDGE_CALL_ID)
        return fail("bridge message needs \"id\": an integer from 0 to 2^53 - 1");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return fail("bridge message needs \"cmd\": a string");
    auto args = message.find("args");
    if (args == message.end() || !args->is_object()) return fail("bridge message needs \"args\": an object");

    return BridgeMessage{id->get<std::uint64_t>(), cmd->get<std::string>(), std::move(*args)};
}

Result<BridgeMessage> decode_bridge_message(std::string_view text) {
    auto message = parse_bridge_message(text);
    if (!message) return error_of(message);
    return decode_parsed_bridge_message(std::move(*message));
}

Result<std::optional<Theme>> parse_theme_args(const json& args) {
    constexpr std::string_view EXPECTED = R"({"theme": "dark" | "light" | null})";
    auto theme = only_member(args, "theme", EXPECTED);
    if (!theme) return error_of(theme);
    const json& value = **theme;
    if (value.is_null()) return std::optional<Theme>{};
    if (value == "dark") return std::optional<Theme>{Theme::Dark};
    if (value == "light") return std::optional<Theme>{Theme::Light};
    return fail("invalid arguments: expected " + std::string(EXPECTED));
}

Result<std::optional<Rgba>> parse_color_args(const json& args) {
    constexpr std::string_view EXPECTED = R"({"color": [r, g, b, a] | null} with integers from 0 to 255)";
    auto color = only_member(args, "color", EXPECTED);
    if (!color) return error_of(color);
    const json& value = **color;
    if (value.is_null()) return std::optional<Rgba>{};
    if (!value.is_array() || value.size() != 4) return fail("invalid arguments: expected " + std::string(EXPECTED));
    std::array<std::uint8_t, 4> channels{};
    for (std::size_t i = 0; i < 4; ++i) {
        const json& channel = value[i];
        if (!channel.is_number_unsigned() || channel.get<std::uint64_t>() > 255)
            return fail("invalid arguments: expected " + std::string(EXPECTED));
        channels[i] = static_cast<std::uint8_t>(channel.get<std::uint64_t>());
    }
    return std::optional<Rgba>{Rgba{channels[0], channels[1], channels[2], channels[3]}};
}

} // namespace shell
