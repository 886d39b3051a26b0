#pragma once

// Pieces of the address parser shared by its source files; not part of the shell's API.

#include <optional>
#include <string>
#include <string_view>

namespace shell::url_detail {

// Which bytes a component escapes. Every set also escapes C0 controls and all bytes above 0x7E,
// so escaping UTF-8 input byte by byte yields the UTF-8 percent-encoding of each code point.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

[[nodiscard]] bool in_encode_set(unsigned char c, EncodeSet set);
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set);
[[nodiscard]] std::string percent_encode(std::string_view in, EncodeSet set);
[[nodiscard]] std::string percent_decode(std::string_view in);

[[nodiscard]] inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
[[nodiscard]] inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
[[nodiscard]] inline bool is_ascii_hex(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
[[nodiscard]] inline char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Parses a host and returns its serialisation ("[...]" for IPv6), or nothing on failure.
// Domains go through UTS #46 "domain to ASCII" (idna.hpp); the result is their ASCII form.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

} // namespace shell::url_detail
