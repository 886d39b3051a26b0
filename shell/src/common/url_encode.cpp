#include "common/url_detail.hpp"

namespace shell::url_detail {

bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    if (set == EncodeSet::C0Control) return false;
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    switch (set) {
    case EncodeSet::Query:
        return false;
    case EncodeSet::SpecialQuery:
        return c == '\'';
    case EncodeSet::Path:
        return c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= '^') || c == '|';
    default:
        return false;
    }
}

void percent_encode_append(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr std::string_view HEX = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out.push_back('%');
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 0xF]);
}

std::string percent_encode(std::string_view in, EncodeSet set) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) percent_encode_append(out, static_cast<unsigned char>(c), set);
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

} // namespace shell::url_detail
