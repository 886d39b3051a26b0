#include "win32/webview2/conversions.hpp"

namespace shell::win32 {
namespace {

// Where a page paints nothing and no colour is set.
constexpr COREWEBVIEW2_COLOR ENGINE_DEFAULT_BACKGROUND{255, 255, 255, 255};

} // namespace

COREWEBVIEW2_COLOR engine_color(std::optional<Rgba> color) {
    if (!color) return ENGINE_DEFAULT_BACKGROUND;
    // The engine takes only opaque or fully transparent.
    return COREWEBVIEW2_COLOR{static_cast<BYTE>(color->a == 0 ? 0 : 255), color->r, color->g, color->b};
}

COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme(Theme theme) {
    return theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
}

} // namespace shell::win32
