#include "shell/utf.hpp"

#include <optional>

namespace shell {
namespace {

constexpr char32_t REPLACEMENT = U'\uFFFD';

// Decodes the code point at `pos` and advances past it. An ill-formed sequence yields nothing
// and advances past its maximal subpart only, so the next byte starts afresh.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80) return lead;

    int trailing = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the first trailing byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }

    for (int i = 0; i < trailing; ++i) {
        if (pos >= bytes.size()) return std::nullopt;
        const unsigned char b = byte(pos);
        if (b < low || b > high) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// Decodes the code point at `i` and advances past it; an unpaired surrogate yields nothing.
std::optional<char32_t> next_code_point(std::u16string_view text, std::size_t& i) {
    const char16_t unit = text[i++];
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i++]} - 0xDC00);
    }
    return std::nullopt;
}

void append(std::string& out, char32_t cp) {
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

void append(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Every code point of `in` appended to `out`; false at the first ill-formed one when strict.
template <class Out, class In>
bool convert(In in, Out& out, bool strict) {
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        const std::optional<char32_t> cp = next_code_point(in, pos);
        if (!cp && strict) return false;
        append(out, cp.value_or(REPLACEMENT));
    }
    return true;
}

} // namespace

Result<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    if (!convert(text, out, true)) return fail("invalid UTF-8 text");
    return out;
}

Result<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    if (!convert(text, out, true)) return fail("invalid UTF-16 text");
    return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
    std::u16string out;
    (void)convert(text, out, false);
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    (void)convert(text, out, false);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    (void)convert(bytes, out, false);
    return out;
}

} // namespace shell
