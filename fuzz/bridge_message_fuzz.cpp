// Every bridge message is written by the page, which may send anything.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bridge_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = shell::decode_bridge_message(text);
    if (!message) return 0;
    if (message->id > shell::MAX_BRIDGE_CALL_ID || !message->args.is_object()) __builtin_trap();
    (void)shell::parse_theme_args(message->args);
    auto color = shell::parse_color_args(message->args);
    (void)color;
    (void)message->args.dump();
    return 0;
}
