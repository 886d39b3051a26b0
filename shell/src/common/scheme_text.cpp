#include "common/scheme_text.hpp"

namespace shell {
namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::string scheme_text(std::string_view input) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string scheme;
    for (const char c : input) {
        if (is_tab_or_newline(c)) continue;
        if (c == ':') return scheme;
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return {};
}

bool is_file_scheme_text(std::string_view input) { return scheme_text(input) == "file"; }

} // namespace shell
