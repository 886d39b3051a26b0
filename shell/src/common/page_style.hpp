#pragma once

#include <string>
#include <string_view>

namespace shell {

// Pages without a style sheet of their own (a server's bare 404 or 500) follow the window's colour
// scheme, which the engine reports to pages as `prefers-color-scheme`: in the dark theme their text
// is light on the web view's (the window's) colour. A page with any <style> or linked style sheet
// is left exactly as it styles itself.
// Each engine adds it below every page's own rules: WebKit as a user style sheet, engines without
// one through `unstyled_page_script`.
[[nodiscard]] std::string_view unstyled_page_css();

// The same rules adopted into each document as it is created, for a document-start script.
[[nodiscard]] const std::string& unstyled_page_script();

} // namespace shell
