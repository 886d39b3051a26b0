#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

// The scheme the shell serves its own pages under (for example "tarnwick://localhost/"); pages
// from it count as local.
inline constexpr std::string_view INTERNAL_SCHEME = "tarnwick";

// Where a calling page must come from: the application's own origin, or addresses
// matching a pattern.
struct CallContext {
    bool local = true;
    std::string remote_pattern; // used when !local
};

// One row of the grant: `command` may be called under these conditions.
struct GrantRow {
    std::string command; // "plugin:" group "|" name
    std::vector<std::string> windows; // label patterns of the hosting window
    std::vector<std::string> webviews; // label patterns of the calling web view
    CallContext context;
    std::optional<std::string> scope;
};

struct Grant {
    std::vector<GrantRow> rows;
};

// What the engine tells the shell about one call.
struct CallOrigin {
    std::string command;
    std::string window_label;
    std::string webview_label;
    // The sending frame's address, as the engine reports it; none for an opaque origin, which
    // no row matches.
    std::optional<Url> page;
};

// Shell-style wildcard match ('*', '?', '[...]').
[[nodiscard]] bool label_matches(std::string_view pattern, std::string_view label);

// Allows the call, or refuses it with "Command <key> not allowed by ACL".
// `local_origin` is the origin the application's pages are loaded from.
[[nodiscard]] Result<void> check_call(const Grant& grant, const CallOrigin& call, const Url& local_origin);

} // namespace shell
