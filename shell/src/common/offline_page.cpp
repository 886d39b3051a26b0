#include "common/offline_page.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

struct Palette {
    const char* text;
    const char* muted;
    const char* button;
    const char* button_text;
};

// On the window's own colours (#0B0C0E, #F1F2F4): every text at least 7:1, the button's at least 4.5:1.
// No `color-scheme`: with a dark one the engine would paint its own ground over the window's colour.
constexpr Palette DARK{"#E8E9EC", "#A3A8B1", "#60A5FA", "#0B0C0E"};
constexpr Palette LIGHT{"#1B1D22", "#50555E", "#2563EB", "#FFFFFF"};

constexpr std::string_view STYLE = R"css(
html, body { margin: 0; height: 100%; background: transparent; }
body { display: flex; align-items: center; justify-content: center; color: @TEXT@;
       font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Cantarell, "Noto Sans", sans-serif; }
main { max-width: 34em; padding: 2em; }
h1 { font-size: 1.7em; font-weight: 600; margin: 0 0 0.3em; }
p { margin: 0 0 1.2em; }
.retry { display: inline-block; padding: 0.5em 1.6em; border-radius: 6px; background: @BUTTON@; color: @BUTTON_TEXT@;
         font-weight: 600; text-decoration: none; }
.retry:focus-visible { outline: 2px solid @TEXT@; outline-offset: 2px; }
.next, .reason { color: @MUTED@; }
.reason { font-size: 0.8em; overflow-wrap: anywhere; }
)css";

void replace_all(std::string& text, std::string_view name, std::string_view value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
}

std::string style(const Palette& p) {
    std::string css(STYLE);
    replace_all(css, "@TEXT@", p.text);
    replace_all(css, "@MUTED@", p.muted);
    replace_all(css, "@BUTTON_TEXT@", p.button_text);
    replace_all(css, "@BUTTON@", p.button);
    return css;
}

// The next-attempt line's id: unlikely in a page of the application's, which a script that arrives
// after the page came back would meet.
constexpr std::string_view NEXT_ATTEMPT_ID = "tarnwick-next-attempt";

} // namespace

std::string next_attempt_text(std::optional<std::chrono::seconds> wait) {
    if (!wait) return "Trying again now\u2026";
    const auto n = std::max<std::chrono::seconds::rep>(1, wait->count());
    return "Trying again in " + std::to_string(n) + (n == 1 ? " second." : " seconds.");
}

std::string next_attempt_script(std::string_view text) {
    // As JSON: a string literal whatever the text holds, with no way out of it.
    return "(() => { const line = document.getElementById(\"" + std::string(NEXT_ATTEMPT_ID) +
           "\"); if (line) line.textContent = " + nlohmann::json(std::string(text)).dump() + "; })();";
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\0':
            out += "\xEF\xBF\xBD";
            break; // never a NUL in the document
        default:
            out += c;
        }
    }
    return out;
}

std::string offline_page_html(const OfflinePage& page, Theme theme) {
    const Palette& palette = theme == Theme::Dark ? DARK : LIGHT;
    const std::string product = escape_html(page.product);
    const std::string host = escape_html(page.host);
    const bool unreachable = page.cause == OfflinePage::Cause::Unreachable;
    const std::string lead =
        unreachable ? product + " can't reach " + host + "." : product + "'s page stopped working several times.";
    std::string html =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        // Nothing in it runs or loads, whatever its texts hold.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<title>" +
        product + "</title><style>" + style(palette) +
        "</style></head><body><main>"
        "<h1>" +
        product +
        "</h1>"
        "<p class=\"lead\">" +
        lead + "</p>" + (unreachable ? "" : "<p>Select Retry to load it again.</p>") + "<p><a class=\"retry\" href=\"" +
        escape_html(page.retry) + "\" autofocus>Retry</a></p>";
    if (page.next_attempt) {
        html += "<p class=\"next\" id=\"" + std::string(NEXT_ATTEMPT_ID) + "\">" +
                escape_html(next_attempt_text(page.next_attempt)) + "</p>";
    }
    if (!page.reason.empty()) html += "<p class=\"reason\">" + escape_html(page.reason) + "</p>";
    html += "</main></body></html>";
    return html;
}

} // namespace shell
