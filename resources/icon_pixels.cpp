#include "resources/icon_pixels.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {
constexpr std::size_t BYTES_PER_PIXEL = 4;
}

std::int32_t icon_size_or_fallback(int reported) { return reported < 1 ? FALLBACK_ICON_SIZE : reported; }

bool has_any_alpha(std::span<const std::uint8_t> pixels) {
    for (std::size_t i = 3; i < pixels.size(); i += BYTES_PER_PIXEL) {
        if (pixels[i] != 0) return true;
    }
    return false;
}

void apply_mask_alpha(std::span<std::uint8_t> colour, std::span<const std::uint8_t> mask) {
    const std::size_t count = std::min(colour.size(), mask.size()) / BYTES_PER_PIXEL;
    for (std::size_t p = 0; p < count; ++p) {
        colour[p * BYTES_PER_PIXEL + 3] = mask[p * BYTES_PER_PIXEL] == 0 ? 255 : 0;
    }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
    for (std::size_t i = 0; i + 2 < pixels.size(); i += BYTES_PER_PIXEL) std::swap(pixels[i], pixels[i + 2]);
}

} // namespace tarnwick
