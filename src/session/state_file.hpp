#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tarnwick {

// The saved state of one window; the field order is the file's key order and array order.
struct SavedWindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    friend bool operator==(const SavedWindowRecord&, const SavedWindowRecord&) = default;

    // A record equal to the defaults counts as no record when one is to be applied.
    [[nodiscard]] bool is_default() const { return *this == SavedWindowRecord{}; }
};

// Records by window label.
using WindowRecords = std::map<std::string, SavedWindowRecord>;

// Reads the whole state file; any deviation from the accepted form fails the whole text.
[[nodiscard]] shell::Result<WindowRecords> parse_state_file(std::string_view text);

// How records are written. Readable: the file's layout, two-space indentation, keys in field order,
// no newline after the final brace, "{}" when empty. Compact: each record as an array of its values
// in field order, no whitespace, about a fifth of the size, for a store too large for the other.
enum class StateLayout { Readable, Compact };

[[nodiscard]] std::string serialize_state_file(const WindowRecords& records,
                                               StateLayout layout = StateLayout::Readable);

} // namespace tarnwick
