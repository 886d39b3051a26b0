#pragma once

#include <string>
#include <string_view>

namespace shell {

// The text an address names as its scheme, whether or not the address parses: what comes before
// the first ':' once the URL parser's own clean-up is done (leading and trailing C0 controls and
// spaces trimmed, every tab and newline removed), in ASCII lower case. "" without a ':'.
[[nodiscard]] std::string scheme_text(std::string_view input);

// Whether that text is "file": the address means a local file, even one the parser refuses.
[[nodiscard]] bool is_file_scheme_text(std::string_view input);

} // namespace shell
