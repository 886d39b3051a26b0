#include "src/window/theme_file.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "shell/utf.hpp"
#include "src/session/atomic_file.hpp"

namespace tarnwick {
namespace {

// The code points with the Unicode White_Space property, all in the Basic Multilingual Plane.
constexpr std::array<char16_t, 25> WHITE_SPACE = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char16_t c) { return std::find(WHITE_SPACE.begin(), WHITE_SPACE.end(), c) != WHITE_SPACE.end(); }

} // namespace

std::string_view theme_text(shell::Theme theme) { return theme == shell::Theme::Dark ? "dark" : "light"; }

shell::Theme parse_theme_text(std::string_view text) {
    // Text that is not well-formed UTF-8 names no theme. A surrogate is never white space, so
    // trimming code units trims code points.
    const shell::Result<std::u16string> decoded = shell::utf8_to_utf16(text);
    if (!decoded) return shell::Theme::Light;
    std::u16string_view content = *decoded;
    while (!content.empty() && is_white_space(content.front())) content.remove_prefix(1);
    while (!content.empty() && is_white_space(content.back())) content.remove_suffix(1);
    return content == u"dark" ? shell::Theme::Dark : shell::Theme::Light;
}

shell::Theme read_theme_file(const std::filesystem::path& path) {
    const auto text = read_file_bounded(path, THEME_FILE_READ_LIMIT);
    return text ? parse_theme_text(*text) : shell::Theme::Light;
}

void write_theme_file(const std::filesystem::path& path, shell::Theme theme) {
    (void)write_file_atomically(path, theme_text(theme));
}

} // namespace tarnwick
