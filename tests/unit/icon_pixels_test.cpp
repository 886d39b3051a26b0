#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "resources/icon_pixels.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconPixels, SizeBelowOneFallsBackTo32) {
    const struct {
        int reported;
        std::int32_t used;
    } cases[] = {{-5, 32}, {0, 32}, {1, 1}, {16, 16}, {32, 32}, {48, 48}};
    for (const auto& c : cases) EXPECT_EQ(tarnwick::icon_size_or_fallback(c.reported), c.used) << c.reported;
}

TEST(IconPixels, AnyAlphaLooksOnlyAtTheFourthByte) {
    EXPECT_FALSE(tarnwick::has_any_alpha(Bytes{}));
    EXPECT_FALSE(tarnwick::has_any_alpha(Bytes{255, 255, 255, 0, 9, 9, 9, 0}));
    EXPECT_TRUE(tarnwick::has_any_alpha(Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(IconPixels, MaskZeroMeansOpaqueAndOnlyItsFirstByteCounts) {
    Bytes colour{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    const Bytes mask{0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0};
    tarnwick::apply_mask_alpha(colour, mask);
    EXPECT_EQ(colour, (Bytes{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255}));
}

TEST(IconPixels, MaskCoversOnlyThePixelsBothBuffersHave) {
    Bytes colour{1, 2, 3, 0, 4, 5, 6, 7};
    tarnwick::apply_mask_alpha(colour, Bytes{0, 0, 0, 0});
    EXPECT_EQ(colour, (Bytes{1, 2, 3, 255, 4, 5, 6, 7}));

    Bytes short_colour{1, 2, 3, 9};
    tarnwick::apply_mask_alpha(short_colour, Bytes{255, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(short_colour, (Bytes{1, 2, 3, 0}));
}

TEST(IconPixels, SwapTurnsBgraIntoRgba) {
    Bytes pixels{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
    tarnwick::swap_red_blue(pixels);
    EXPECT_EQ(pixels, (Bytes{0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0xDD}));
}

} // namespace
