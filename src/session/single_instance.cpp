#include "src/session/single_instance.hpp"

#include <utility>

#include "shell/window.hpp"
#include "tarnwick/identity.hpp"

namespace tarnwick {
namespace {

constexpr char32_t REPLACEMENT = U'\uFFFD';

// Decodes the code point at `pos` and advances past it. An ill-formed sequence yields
// U+FFFD and advances past its maximal subpart only, so the next byte starts afresh.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80) return lead;

    int trailing = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trailing byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return REPLACEMENT;
    }

    for (int i = 0; i < trailing; ++i) {
        if (pos >= bytes.size()) return REPLACEMENT;
        const unsigned char b = byte(pos);
        if (b < low || b > high) return REPLACEMENT;
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

GuardNames guard_names(std::string_view identifier) {
    const std::string id(identifier);
    return GuardNames{id + "-sim", id + "-sic", id + "-siw"};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const char32_t cp = next_code_point(bytes, pos);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::vector<std::uint8_t> encode_handoff_payload(std::u16string_view working_directory,
                                                 std::span<const std::u16string> arguments) {
    std::vector<std::uint8_t> payload;
    append_bytes(payload, utf16_to_utf8_lossy(working_directory));
    for (const std::u16string& argument : arguments) {
        payload.push_back(0x00);
        append_bytes(payload, utf16_to_utf8_lossy(argument));
    }
    return payload;
}

std::vector<std::uint8_t> encode_handoff_payload(std::string_view working_directory,
                                                 std::span<const std::string> arguments) {
    std::vector<std::uint8_t> payload;
    append_bytes(payload, working_directory);
    for (const std::string& argument : arguments) {
        payload.push_back(0x00);
        append_bytes(payload, argument);
    }
    return payload;
}

std::optional<HandOff> decode_handoff_message(std::uint64_t data_id, const std::uint8_t* data, std::uint32_t size) {
    if (data_id != HANDOFF_DATA_ID && data_id != LEGACY_HANDOFF_DATA_ID) return std::nullopt;

    std::string_view bytes;
    if (data != nullptr) bytes = std::string_view(reinterpret_cast<const char*>(data), size);
    char separator = '\0';
    if (data_id == LEGACY_HANDOFF_DATA_ID) {
        bytes = bytes.substr(0, bytes.find('\0'));
        separator = '|';
    }

    // Decoding never produces the separator from anything but itself, so decoding first and
    // splitting after gives the same fields as the other way round.
    std::vector<std::string> fields = split(utf8_lossy(bytes), separator);
    HandOff hand_off;
    hand_off.working_directory = std::move(fields.front());
    hand_off.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
    return hand_off;
}

std::uintptr_t deliver_handoff(shell::App& app, const HandOffCallback& callback, std::uint64_t data_id,
                               const std::uint8_t* data, std::uint32_t size) noexcept {
    try {
        if (std::optional<HandOff> hand_off = decode_handoff_message(data_id, data, size); hand_off && callback) {
            callback(app, std::move(hand_off->arguments), std::move(hand_off->working_directory));
        }
    } catch (...) {
        // A callback's failure stays in the running instance; the sender only learns it was received.
    }
    return 1;
}

shell::Plugin make_single_instance_plugin(HandOffCallback callback) {
    shell::Plugin plugin;
    plugin.name = std::string(SINGLE_INSTANCE_PLUGIN_NAME);
    plugin.init = [callback = std::move(callback)](shell::App& app) -> shell::Result<void> {
        return init_single_instance_guard(app, callback);
    };
    return plugin;
}

void bring_main_window_forward(shell::App& app, const std::vector<std::string>& /*args*/,
                               const std::string& /*cwd*/) {
    shell::Window* window = app.window(identity::MAIN_WINDOW_LABEL);
    if (window == nullptr) return;
    // Each request is independent: one failing must not keep the window from the others.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

} // namespace tarnwick
