#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "resources/default_icon.hpp"

namespace {

TEST(DefaultIconPosix, IsTheEmbeddedArtworkAt32Pixels) {
    const auto icon = tarnwick::load_default_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    std::ifstream in(TARNWICK_ICONS_DIR "/32x32.rgba", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(expected.size(), 32u * 32u * 4u);
    EXPECT_TRUE(icon->rgba == expected);
}

} // namespace
