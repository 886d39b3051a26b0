#include "common/page_style.hpp"

#include <nlohmann/json.hpp>

namespace shell {
namespace {

constexpr std::string_view UNSTYLED_PAGE_CSS =
    R"css(:root:not(:has(style, link[rel~="stylesheet" i])) { color-scheme: light dark; })css";

} // namespace

std::string_view unstyled_page_css() { return UNSTYLED_PAGE_CSS; }

const std::string& unstyled_page_script() {
    // First among the document's adopted sheets; a page that sets its own replaces them.
    static const std::string script = "(() => {\n  try {\n    const sheet = new CSSStyleSheet();\n    sheet.replaceSync(" +
                                      nlohmann::json(std::string(UNSTYLED_PAGE_CSS)).dump() +
                                      ");\n    document.adoptedStyleSheets = [sheet, ...document.adoptedStyleSheets];\n"
                                      "  } catch (_) {}\n})();\n";
    return script;
}

} // namespace shell
