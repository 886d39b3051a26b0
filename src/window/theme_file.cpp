#include "src/window/theme_file.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "src/session/atomic_file.hpp"

namespace tarnwick {
namespace {

// The code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
    for (char32_t w : WHITE_SPACE)
        if (w == c) return true;
    return false;
}

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes
};

// Decodes one code point at the start of `text`; none for anything but well-formed UTF-8
// (no overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<Decoded> decode_one(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return std::nullopt;

    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

} // namespace

std::string_view theme_text(shell::Theme theme) { return theme == shell::Theme::Dark ? "dark" : "light"; }

shell::Theme parse_theme_text(std::string_view text) {
    // Byte range of the text between the leading and the trailing white space.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen_content = false;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_one(text.substr(at));
        if (!decoded) return shell::Theme::Light;
        if (!is_white_space(decoded->code_point)) {
            if (!seen_content) begin = at;
            seen_content = true;
            end = at + decoded->length;
        }
        at += decoded->length;
    }
    if (seen_content && text.substr(begin, end - begin) == "dark") return shell::Theme::Dark;
    return shell::Theme::Light;
}

shell::Theme read_theme_file(const std::filesystem::path& path) {
    const auto text = read_file_bounded(path, THEME_FILE_READ_LIMIT);
    return text ? parse_theme_text(*text) : shell::Theme::Light;
}

void write_theme_file(const std::filesystem::path& path, shell::Theme theme) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    (void)write_file_atomically(path, theme_text(theme));
}

} // namespace tarnwick
