// The hand-off message decoder takes bytes from another process. The first byte picks the
// message kind, the rest is lpData.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/utf.hpp"
#include "src/session/single_instance.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Every field must be well-formed UTF-8: decoding it again changes nothing.
void check_text(std::string_view text) { check(shell::utf8_lossy(text) == text); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t kinds[] = {tarnwick::HANDOFF_DATA_ID, tarnwick::LEGACY_HANDOFF_DATA_ID, data[0]};
    const std::uint64_t data_id = kinds[data[0] % 3];
    const std::uint8_t* bytes = size > 1 ? data + 1 : nullptr;
    const auto length = static_cast<std::uint32_t>(size - 1);

    const auto hand_off = tarnwick::decode_handoff_message(data_id, bytes, length);
    if (data_id != tarnwick::HANDOFF_DATA_ID && data_id != tarnwick::LEGACY_HANDOFF_DATA_ID) {
        check(!hand_off);
        return 0;
    }
    check(hand_off.has_value());
    check_text(hand_off->working_directory());
    for (const std::string_view argument : hand_off->arguments()) check_text(argument);

    // The current kind loses nothing but invalid sequences: re-encoding gives the decoded bytes.
    if (data_id == tarnwick::HANDOFF_DATA_ID) {
        const auto payload = tarnwick::encode_handoff_payload(hand_off->working_directory(), hand_off->argument_list());
        const std::string lossy =
            shell::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes), bytes ? length : 0));
        check(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()) == lossy);
    }

    // Both directions of the wide conversion agree on well-formed text, and the strict ones take it.
    const std::string text = shell::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    check(shell::utf16_to_utf8_lossy(shell::utf8_to_utf16_lossy(text)) == text);
    const auto wide = shell::utf8_to_utf16(text);
    check(wide && shell::utf16_to_utf8(*wide) == text);
    return 0;
}
