#pragma once

#include <cstdint>
#include <span>

namespace tarnwick {

// The size loaded when the system reports none.
inline constexpr std::int32_t FALLBACK_ICON_SIZE = 32;

// The system's icon width or height, with values below 1 replaced by the fallback.
[[nodiscard]] std::int32_t icon_size_or_fallback(int reported);

// Whether any pixel of a four-bytes-a-pixel buffer (alpha last) has a non-zero alpha.
[[nodiscard]] bool has_any_alpha(std::span<const std::uint8_t> pixels);

// For a colour bitmap without transparency: alpha 255 where the mask pixel's first byte is 0 (opaque in
// an icon mask), 0 elsewhere, for every pixel index both buffers have.
void apply_mask_alpha(std::span<std::uint8_t> colour, std::span<const std::uint8_t> mask);

// Blue-green-red-alpha to red-green-blue-alpha, in place (the swap is its own inverse).
void swap_red_blue(std::span<std::uint8_t> pixels);

} // namespace tarnwick
