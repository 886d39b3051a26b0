#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class Theme { Light, Dark };

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    friend constexpr bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    friend constexpr bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position; // top-left in virtual-screen coordinates
    PhysicalSize size; // full bounds, not the work area
    double scale_factor = 1.0;
};

// An RGBA image, rows from the top, four bytes a pixel (red, green, blue, alpha).
struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

} // namespace shell
