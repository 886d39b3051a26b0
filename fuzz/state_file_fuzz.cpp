// The window-state file reader on arbitrary bytes: whatever it accepts must serialise in either
// layout and read back to the same records, and serialise again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/session/state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarnwick::parse_state_file(input);
    if (!parsed) return 0;
    for (const auto layout : {tarnwick::StateLayout::Readable, tarnwick::StateLayout::Compact}) {
        const auto text = tarnwick::serialize_state_file(*parsed, layout);
        const auto reparsed = tarnwick::parse_state_file(text);
        if (!reparsed || *reparsed != *parsed) std::abort();
        if (tarnwick::serialize_state_file(*reparsed, layout) != text) std::abort();
    }
    return 0;
}
