#include "win32/webview2/conversions.hpp"

namespace shell::win32 {

COREWEBVIEW2_COLOR engine_color(Rgba color) {
    // The engine takes only opaque or fully transparent.
    return COREWEBVIEW2_COLOR{static_cast<BYTE>(color.a == 0 ? 0 : 255), color.r, color.g, color.b};
}

COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme(Theme theme) {
    return theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
}

} // namespace shell::win32
