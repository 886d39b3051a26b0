#include <iterator>

#include "resources/default_icon.hpp"
#include "resources/default_icon_rgba.hpp" // generated from icons/32x32.rgba

namespace tarnwick {

namespace {
constexpr std::uint32_t EMBEDDED_ICON_SIZE = 32;
static_assert(std::size(DEFAULT_ICON_RGBA) == EMBEDDED_ICON_SIZE * EMBEDDED_ICON_SIZE * 4);
} // namespace

std::optional<shell::Icon> load_default_icon() {
    return shell::Icon{EMBEDDED_ICON_SIZE, EMBEDDED_ICON_SIZE,
                       std::vector<std::uint8_t>(std::begin(DEFAULT_ICON_RGBA), std::end(DEFAULT_ICON_RGBA))};
}

} // namespace tarnwick
