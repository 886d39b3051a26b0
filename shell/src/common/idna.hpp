#pragma once

// UTS #46 processing of international domain names, with the options the URL Standard's host parser
// uses: CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, nontransitional,
// no DNS length check. Data: Unicode 15.0.0 (idna_tables.hpp).

#include <optional>
#include <string>
#include <string_view>

namespace shell::idna {

// "Domain to ASCII": the ASCII form of a domain given as UTF-8 (ill-formed sequences count as
// U+FFFD, which no domain may hold), or nothing when UTS #46 records an error.
[[nodiscard]] std::optional<std::string> to_ascii(std::string_view domain);

// Unicode Normalization Form C.
[[nodiscard]] std::u32string nfc(std::u32string_view text);

// Punycode (RFC 3492) of one label, without the "xn--" prefix; nothing on malformed input or overflow.
[[nodiscard]] std::optional<std::u32string> punycode_decode(std::string_view encoded);
[[nodiscard]] std::optional<std::string> punycode_encode(std::u32string_view label);

} // namespace shell::idna
