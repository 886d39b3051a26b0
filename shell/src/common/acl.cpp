#include "shell/acl.hpp"

#include <optional>

#include "shell/plugin.hpp"

namespace shell {
namespace {

// Matches one bracket expression at the start of `pattern` against `c`. Answers the length of
// the expression and whether it matched, or none when the bracket is not closed (then '[' is literal).
std::optional<std::pair<std::size_t, bool>> match_bracket(std::string_view pattern, char c) {
    std::size_t i = 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = pattern[i + 2];
            if (high == '\\' && i + 3 < pattern.size()) {
                high = pattern[i + 3];
                ++i;
            }
            i += 2;
        }
        if (low <= c && c <= high) matched = true;
        ++i;
    }
    if (i >= pattern.size()) return std::nullopt;
    return std::pair{i + 1, matched != negated};
}

// Matches the pattern element at the start of `pattern` (not '*') against `c`; answers its length or 0.
std::size_t match_one(std::string_view pattern, char c) {
    switch (pattern[0]) {
    case '?':
        return 1;
    case '[':
        if (auto bracket = match_bracket(pattern, c)) return bracket->second ? bracket->first : 0;
        return c == '[' ? 1 : 0;
    case '\\':
        if (pattern.size() > 1) return pattern[1] == c ? 2 : 0;
        return c == '\\' ? 1 : 0;
    default:
        return pattern[0] == c ? 1 : 0;
    }
}

bool is_local(const Url& page, const Url& local_origin) {
    return page.same_origin(local_origin) || page.scheme() == INTERNAL_SCHEME;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& pattern : patterns)
        if (label_matches(pattern, label)) return true;
    return false;
}

} // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
    // Greedy match with one backtrack point: the most recent '*'.
    std::size_t p = 0, l = 0;
    std::optional<std::pair<std::size_t, std::size_t>> star; // pattern after '*', label position
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = std::pair{++p, l};
            continue;
        }
        if (p < pattern.size()) {
            if (std::size_t n = match_one(pattern.substr(p), label[l])) {
                p += n;
                ++l;
                continue;
            }
        }
        if (!star) return false;
        p = star->first;
        l = ++star->second;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Result<void> check_call(const Grant& grant, const CallOrigin& call, const Url& local_origin) {
    if (parse_command_key(call.command) && call.page) {
        for (const GrantRow& row : grant.rows) {
            if (row.command != call.command) continue;
            bool context = row.context.local ? is_local(*call.page, local_origin)
                                             : label_matches(row.context.remote_pattern, call.page->href());
            if (context &&
                (any_matches(row.windows, call.window_label) || any_matches(row.webviews, call.webview_label)))
                return {};
        }
    }
    return fail("Command " + call.command + " not allowed by ACL");
}

} // namespace shell
