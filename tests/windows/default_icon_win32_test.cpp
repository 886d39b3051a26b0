// The default-icon loader under Wine: the executable's own icon group, and modules carrying odd icons.
#include <gtest/gtest.h>

#include <string>

#include "resources/default_icon.hpp"
#include "resources/default_icon_win32.hpp"
#include "wine_win32.hpp"

namespace {

using shell::win32::unique_hmodule;
using tarnwick::test::windows_path;

constexpr std::uint32_t SIZE = 32;

unique_hmodule load_fixture(const char* unix_path) {
    unique_hmodule module(LoadLibraryW(windows_path(unix_path).c_str()));
    EXPECT_TRUE(module) << "cannot load " << unix_path << ": " << GetLastError();
    return module;
}

// The colour the fixture generator gives pixel (x, y), as RGB.
void expect_fixture_pixel(const shell::Icon& icon, std::uint32_t x, std::uint32_t y, std::uint8_t alpha) {
    const std::size_t i = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    EXPECT_EQ(icon.rgba[i + 0], 0x80) << x << "," << y;
    EXPECT_EQ(icon.rgba[i + 1], y * 8) << x << "," << y;
    EXPECT_EQ(icon.rgba[i + 2], x * 8) << x << "," << y;
    EXPECT_EQ(icon.rgba[i + 3], alpha) << x << "," << y;
}

TEST(DefaultIcon, SystemIconSizeIs32UnderWine) {
    // The exact comparisons below rely on it: at 32 the group's 32 x 32 image is used unscaled.
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}

TEST(DefaultIcon, IsTheArtworksOwn32PixelImage) {
    const auto icon = tarnwick::load_default_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, SIZE);
    EXPECT_EQ(icon->height, SIZE);
    const auto expected = tarnwick::test::read_file(TARNWICK_ICON_RGBA);
    ASSERT_EQ(expected.size(), SIZE * SIZE * 4);
    ASSERT_EQ(icon->rgba.size(), expected.size());
    // Compared pixel by pixel so a failure names the first wrong one.
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        ASSERT_EQ(icon->rgba[i + 0], expected[i + 0]) << "red of pixel " << i / 4;
        ASSERT_EQ(icon->rgba[i + 1], expected[i + 1]) << "green of pixel " << i / 4;
        ASSERT_EQ(icon->rgba[i + 2], expected[i + 2]) << "blue of pixel " << i / 4;
        ASSERT_EQ(icon->rgba[i + 3], expected[i + 3]) << "alpha of pixel " << i / 4;
    }
}

TEST(DefaultIcon, ModuleWithoutTheIconGroupGivesNoIcon) {
    const auto module = load_fixture(TARNWICK_FIXTURE_ICON_MISSING);
    ASSERT_TRUE(module);
    const auto icon = tarnwick::load_icon_from_module(module.get());
    ASSERT_FALSE(icon.has_value());
    EXPECT_NE(icon.error().message.find("32512"), std::string::npos) << icon.error().describe();
}

TEST(DefaultIcon, NullModuleGivesNoIcon) { EXPECT_FALSE(tarnwick::load_icon_from_module(nullptr).has_value()); }

TEST(DefaultIcon, MonochromeIconGivesNoIcon) {
    const auto module = load_fixture(TARNWICK_FIXTURE_ICON_MONO);
    ASSERT_TRUE(module);
    const auto icon = tarnwick::load_icon_from_module(module.get());
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error().message, "the icon is monochrome");
}

TEST(DefaultIcon, ColourWithoutAlphaTakesItsTransparencyFromTheMask) {
    const auto module = load_fixture(TARNWICK_FIXTURE_ICON_NOALPHA);
    ASSERT_TRUE(module);
    const auto icon = tarnwick::load_icon_from_module(module.get());
    ASSERT_TRUE(icon.has_value()) << icon.error().describe();
    ASSERT_EQ(icon->width, SIZE);
    ASSERT_EQ(icon->height, SIZE);
    ASSERT_EQ(icon->rgba.size(), SIZE * SIZE * 4);
    // The mask is transparent where x < y: alpha 0 there, 255 elsewhere; rows from the top.
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) expect_fixture_pixel(*icon, x, y, x < y ? 0 : 255);
    }
}

TEST(DefaultIcon, ColourWithAlphaKeepsItAndIgnoresTheMask) {
    const auto module = load_fixture(TARNWICK_FIXTURE_ICON_ALPHAMASK);
    ASSERT_TRUE(module);
    const auto icon = tarnwick::load_icon_from_module(module.get());
    ASSERT_TRUE(icon.has_value()) << icon.error().describe();
    ASSERT_EQ(icon->rgba.size(), SIZE * SIZE * 4);
    // The mask says transparent everywhere; the image's own alpha wins.
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x)
            expect_fixture_pixel(*icon, x, y, static_cast<std::uint8_t>((x + y) * 4));
    }
}

} // namespace
