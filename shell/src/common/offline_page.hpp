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

// The line that says when the shell tries the page again by itself, `wait` from now; nullopt while
// an attempt is under way.
[[nodiscard]] std::string next_attempt_text(std::optional<std::chrono::seconds> wait);

// A script that puts `text` (escaped here) into the page's next-attempt line and touches nothing
// else: the shell runs it through the engine to keep the line true, as the page itself runs none.
[[nodiscard]] std::string next_attempt_script(std::string_view text);

// `text` as HTML text or attribute value.
[[nodiscard]] std::string escape_html(std::string_view text);

} // namespace shell
