// String conversion, folders, monitors and the window icon.

#include <gtest/gtest.h>

#include <cwctype>

#include "common/backend.hpp"
#include "harness_win32.hpp"
#include "shell/system_win32.hpp"

namespace {

using namespace tarnwick::test;
using shell::win32::Conversion;
using shell::win32::narrow;
using shell::win32::widen;

TEST(Win32Strings, RoundTripAndInvalidInput) {
    const std::string text = "Tarnwick \xE2\x80\x93 \xC3\xBC \xF0\x9F\x98\x80";
    auto wide = widen(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, L"Tarnwick \u2013 \u00FC \U0001F600");
    EXPECT_EQ(narrow(*wide).value_or(""), text);
    EXPECT_EQ(widen("").value_or(L"x"), L"");

    EXPECT_FALSE(widen("a\xFF"
                       "b"));
    EXPECT_EQ(widen("a\xFF"
                    "b",
                    Conversion::Lossy)
                  .value_or(L""),
              L"a\uFFFDb");
    const wchar_t lone[] = {L'a', 0xD800, L'b', 0};
    EXPECT_FALSE(narrow(lone));
    EXPECT_EQ(narrow(lone, Conversion::Lossy).value_or(""), "a\xEF\xBF\xBD"
                                                            "b");
}

std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

TEST(Win32Folders, ConfigDirIsUnderRoamingAppData) {
    auto backend = shell::make_backend();
    auto dir = backend->config_dir("com.tarnwick.desktop");
    ASSERT_TRUE(dir) << dir.error().describe();
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_EQ(dir->filename().wstring(), L"com.tarnwick.desktop");
    EXPECT_TRUE(lower(dir->wstring()).ends_with(L"\\appdata\\roaming\\com.tarnwick.desktop")) << dir->string();
    for (const char* bad : {"", "..", "a/b", "a\\..\\b", "c:x"}) EXPECT_FALSE(backend->config_dir(bad)) << bad;
    auto runtime = backend->runtime_dir();
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(std::filesystem::is_directory(*runtime));
}

TEST(Win32Monitors, CoverTheVirtualScreenWithFullBounds) {
    auto backend = shell::make_backend();
    auto monitors = backend->monitors();
    ASSERT_TRUE(monitors) << monitors.error().describe();
    ASSERT_FALSE(monitors->empty());
    LONG left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
    for (const auto& m : *monitors) {
        EXPECT_FALSE(m.name.empty());
        EXPECT_GT(m.scale_factor, 0.0);
        left = std::min(left, static_cast<LONG>(m.position.x));
        top = std::min(top, static_cast<LONG>(m.position.y));
        right = std::max(right, static_cast<LONG>(m.position.x + static_cast<LONG>(m.size.width)));
        bottom = std::max(bottom, static_cast<LONG>(m.position.y + static_cast<LONG>(m.size.height)));
    }
    EXPECT_EQ(left, ::GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_EQ(top, ::GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_EQ(right - left, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(bottom - top, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // The primary monitor is listed with its whole area, not the work area.
    bool primary = false;
    for (const auto& m : *monitors) {
        primary |= m.position.x == 0 && m.position.y == 0 &&
                   static_cast<int>(m.size.width) == ::GetSystemMetrics(SM_CXSCREEN) &&
                   static_cast<int>(m.size.height) == ::GetSystemMetrics(SM_CYSCREEN);
    }
    EXPECT_TRUE(primary);
}

// The icon's colour pixels as the system keeps them, in RGBA order.
std::vector<std::uint8_t> icon_rgba(HICON icon, int size) {
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return {};
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    HDC dc = ::GetDC(nullptr);
    const int rows = ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), bgra.data(), &bmi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    if (rows != size) return {};
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

TEST(Win32Icon, EveryWindowGetsTheDefaultIcon) {
    shell::Icon image{16, 16, {}};
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Top half one colour, bottom half another, half transparent: rows and channels must not swap.
            const bool top = y < 8;
            image.rgba.insert(image.rgba.end(),
                              {static_cast<std::uint8_t>(top ? 200 : 10), 20, static_cast<std::uint8_t>(top ? 30 : 220),
                               static_cast<std::uint8_t>(top ? 255 : 128)});
        }
    }
    Outcome outcome;
    run({.icon = image,
         .body =
             [&](shell::App&, shell::Window&) {
                 HWND hwnd = native_of("main");
                 for (WPARAM which : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
                     auto icon = reinterpret_cast<HICON>(::SendMessageW(hwnd, WM_GETICON, which, 0));
                     ASSERT_NE(icon, nullptr);
                     const auto pixels = icon_rgba(icon, 16);
                     ASSERT_EQ(pixels.size(), image.rgba.size());
                     EXPECT_EQ(pixels, image.rgba);
                 }
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

} // namespace
