#include "common/page_style.hpp"

#include <nlohmann/json.hpp>

namespace shell {
namespace {

// Text colours rather than `color-scheme: dark`, which has the engines paint a dark ground of their
// own (WebKit's #1E1E1E) in place of the window's colour. A plain-text document asks for a dark scheme
// itself ("light dark"): the light scheme here keeps its ground the web view's colour too. The same
// light text as the offline page's.
constexpr std::string_view UNSTYLED_PAGE_CSS = R"css(@media (prefers-color-scheme: dark) {
  :root:not(:has(style, link[rel~="stylesheet" i])) { color: #E8E9EC; color-scheme: light; }
  :root:not(:has(style, link[rel~="stylesheet" i])) :link { color: #8AB4F8; }
  :root:not(:has(style, link[rel~="stylesheet" i])) :visited { color: #C58AF9; }
})css";

} // namespace

std::string_view unstyled_page_css() { return UNSTYLED_PAGE_CSS; }

const std::string& unstyled_page_script() {
    // First among the document's adopted sheets; a page that sets its own replaces them.
    static const std::string script =
        "(() => {\n  try {\n    const sheet = new CSSStyleSheet();\n    sheet.replaceSync(" +
        nlohmann::json(std::string(UNSTYLED_PAGE_CSS)).dump() +
        ");\n    document.adoptedStyleSheets = [sheet, ...document.adoptedStyleSheets];\n"
        "  } catch (_) {}\n})();\n";
    return script;
}

} // namespace shell
