#include "src/window/link_rules.hpp"

namespace tarnwick {

bool allow_navigation(const shell::Url& address) { return address.scheme() != "file"; }

bool is_web_address(const shell::Url& address) { return address.scheme() == "http" || address.scheme() == "https"; }

// The features are never looked at; they are released with the call.
shell::NewWindowAnswer handle_new_window(const shell::Url& address,
                                         [[maybe_unused]] shell::NewWindowFeatures features) {
    if (is_web_address(address)) open_in_default_browser(address.href());
    return shell::NewWindowAnswer::Deny;
}

void open_in_default_browser(const std::string& address) {
    auto url = shell::Url::parse(address);
    if (!url || !is_web_address(*url)) return;
    launch_default_browser(url->href());
}

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);

    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quote.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // ... and in front of the closing quote.
    out.append(2 * backslashes, '\\');
    out.push_back('"');
    return out;
}

std::string browser_command_line(std::string_view address) {
    return "rundll32 url.dll,FileProtocolHandler " + quote_windows_argument(address);
}

} // namespace tarnwick
