#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/types.hpp"

namespace shell {

// What the shell's own page says when the page cannot come.
struct OfflinePage {
    enum class Cause {
        Unreachable, // no connection, no answer, or the address could not be reached
        Stopped, // the page's engine process ended too often
    };
    Cause cause = Cause::Unreachable;
    std::string product; // the program's name
    std::string host; // where the page was to come from
    std::string reason; // the engine's technical reason, in small print
    std::string retry; // the address Retry loads
    std::optional<std::chrono::seconds> next_attempt; // when the shell tries again by itself
};

// The page as one HTML document in the theme's colours. Every text from outside (the product name
// included) is escaped; the page runs no script and loads nothing; its background is left to the
// web view, so it shows the window's colour.
[[nodiscard]] std::string offline_page_html(const OfflinePage& page, Theme theme);

// `text` as HTML text or attribute value.
[[nodiscard]] std::string escape_html(std::string_view text);

} // namespace shell
