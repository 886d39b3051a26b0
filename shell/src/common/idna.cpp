// UTS #46 "domain to ASCII": map, normalise, break into labels, decode and validate each, encode.
#include "common/idna.hpp"
#include "common/idna_lookup.hpp"
#include "common/idna_tables.hpp"

#include "shell/utf.hpp"

#include <vector>

namespace shell::idna {
namespace {

namespace t = idna_tables;
using idna_detail::run_of;

constexpr char32_t ZWNJ = 0x200C;
constexpr char32_t ZWJ = 0x200D;
constexpr unsigned VIRAMA = 9;

std::size_t mapping_run(char32_t cp) { return run_of(t::MAP_KEYS, t::MAP_KEYS_SIZE, cp, 2); }
t::Status status_of(char32_t cp) { return static_cast<t::Status>(t::MAP_KEYS[mapping_run(cp)] & 3); }

std::uint32_t props_of(char32_t cp) { return t::PROPS[run_of(t::PROPS, t::PROPS_SIZE, cp, 9)]; }
t::Bidi bidi_of(char32_t cp) { return static_cast<t::Bidi>((props_of(cp) >> 4) & 0x1F); }
t::Joining joining_of(char32_t cp) { return static_cast<t::Joining>((props_of(cp) >> 1) & 0x7); }
bool is_mark(char32_t cp) { return (props_of(cp) & 1) != 0; }

std::u32string code_points(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16_lossy(utf8);
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Appends the mapping of `cp`; false when it is disallowed.
bool map_into(std::u32string& out, char32_t cp) {
    const std::size_t run = mapping_run(cp);
    switch (static_cast<t::Status>(t::MAP_KEYS[run] & 3)) {
    case t::DISALLOWED:
        return false;
    case t::VALID:
        out.push_back(cp);
        return true;
    case t::IGNORED:
        return true;
    case t::MAPPED:
        break;
    }
    // The pool is well-formed UTF-8 of our own making.
    const unsigned char* p = t::MAP_POOL + t::MAP_OFFSETS[run];
    const unsigned char* end = t::MAP_POOL + t::MAP_OFFSETS[run + 1];
    while (p < end) {
        const unsigned lead = *p++;
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 0; k < extra; ++k) c = (c << 6) | (*p++ & 0x3F);
        out.push_back(c);
    }
    return true;
}

// CheckJoiners: the ContextJ rules of IDNA2008 for ZERO WIDTH NON-JOINER and JOINER at `i`.
bool joiner_allowed(const std::u32string& label, std::size_t i) {
    if (i > 0 && idna_detail::combining_class(label[i - 1]) == VIRAMA) return true;
    if (label[i] == ZWJ) return false;
    // (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D})
    bool before = false;
    for (std::size_t j = i; j-- > 0;) {
        const t::Joining jt = joining_of(label[j]);
        if (jt == t::JT_T) continue;
        before = jt == t::JT_L || jt == t::JT_D;
        break;
    }
    if (!before) return false;
    for (std::size_t j = i + 1; j < label.size(); ++j) {
        const t::Joining jt = joining_of(label[j]);
        if (jt == t::JT_T) continue;
        return jt == t::JT_R || jt == t::JT_D;
    }
    return false;
}

bool valid_label(const std::u32string& label, bool decoded) {
    if (label.empty()) return true;
    if (decoded && nfc(label) != label) return false;
    if (is_mark(label.front())) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char32_t cp = label[i];
        if (cp == '.' || status_of(cp) != t::VALID) return false;
        if ((cp == ZWNJ || cp == ZWJ) && !joiner_allowed(label, i)) return false;
    }
    return true;
}

bool is_rtl(t::Bidi b) { return b == t::R || b == t::AL || b == t::AN; }

// RFC 5893's rule for one label of a domain that holds right-to-left text. A label with no
// right-to-left character need not begin with a left-to-right one: the URL Standard's own tests
// accept "1.<Arabic>".
bool bidi_allowed(const std::u32string& label) {
    if (label.empty()) return true;
    std::vector<t::Bidi> classes;
    classes.reserve(label.size());
    bool rtl = false;
    for (const char32_t cp : label) {
        classes.push_back(bidi_of(cp));
        rtl = rtl || is_rtl(classes.back());
    }
    std::size_t last = classes.size();
    while (last > 0 && classes[last - 1] == t::NSM) --last;
    if (last == 0) return false;
    const t::Bidi end = classes[last - 1];
    if (rtl) {
        if (classes.front() != t::R && classes.front() != t::AL) return false;
        bool en = false;
        bool an = false;
        for (const t::Bidi b : classes) {
            switch (b) {
            case t::EN:
                en = true;
                break;
            case t::AN:
                an = true;
                break;
            case t::R:
            case t::AL:
            case t::ES:
            case t::CS:
            case t::ET:
            case t::ON:
            case t::BN:
            case t::NSM:
                break;
            default:
                return false;
            }
        }
        return !(en && an) && (end == t::R || end == t::AL || end == t::EN || end == t::AN);
    }
    for (const t::Bidi b : classes) {
        switch (b) {
        case t::L:
        case t::EN:
        case t::ES:
        case t::CS:
        case t::ET:
        case t::ON:
        case t::BN:
        case t::NSM:
            break;
        default:
            return false;
        }
    }
    return end == t::L || end == t::EN;
}

bool is_ascii(std::u32string_view s) {
    for (const char32_t c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> to_ascii(std::string_view domain) {
    std::u32string mapped;
    mapped.reserve(domain.size());
    for (const char32_t cp : code_points(domain)) {
        if (!map_into(mapped, cp)) return std::nullopt;
    }
    const std::u32string normalised = nfc(mapped);

    std::vector<std::u32string> labels;
    bool bidi_domain = false;
    for (std::size_t start = 0;;) {
        const std::size_t dot = std::min(normalised.find(U'.', start), normalised.size());
        std::u32string label = normalised.substr(start, dot - start);
        const bool encoded = label.starts_with(U"xn--");
        if (encoded) {
            if (!is_ascii(label)) return std::nullopt;
            const std::string ascii(label.begin() + 4, label.end());
            auto decoded = punycode_decode(ascii);
            if (!decoded) return std::nullopt;
            label = std::move(*decoded);
        }
        if (!valid_label(label, encoded)) return std::nullopt;
        for (const char32_t cp : label) bidi_domain = bidi_domain || is_rtl(bidi_of(cp));
        labels.push_back(std::move(label));
        if (dot == normalised.size()) break;
        start = dot + 1;
    }

    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (bidi_domain && !bidi_allowed(labels[i])) return std::nullopt;
        if (i > 0) out.push_back('.');
        if (is_ascii(labels[i])) {
            for (const char32_t c : labels[i]) out.push_back(static_cast<char>(c));
            continue;
        }
        auto encoded = punycode_encode(labels[i]);
        if (!encoded) return std::nullopt;
        out += "xn--" + *encoded;
    }
    return out;
}

} // namespace shell::idna
