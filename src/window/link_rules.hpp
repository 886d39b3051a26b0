#pragma once

#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "shell/url.hpp"

namespace tarnwick {

// The main document may go anywhere but to a local file.
[[nodiscard]] bool allow_navigation(const shell::Url& address);

// Never opens a window in the shell; web addresses go to the default browser instead.
[[nodiscard]] shell::NewWindowAnswer handle_new_window(const shell::Url& address, shell::NewWindowFeatures features);

// Hands an http or https address to the user's default browser without waiting for it. The text is
// parsed again and only its normalised form is passed on; anything else, and every failure, is dropped.
void open_in_default_browser(const std::string& address);

[[nodiscard]] bool is_web_address(const shell::Url& address);

// Quotes one argument by the rules Windows programs use to split their command line, only where needed.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument);

// The default-browser launch's command line on Windows.
[[nodiscard]] std::string browser_command_line(std::string_view address);

// The system layer: starts the launch command for an already checked address.
void launch_default_browser(const std::string& address);

} // namespace tarnwick
