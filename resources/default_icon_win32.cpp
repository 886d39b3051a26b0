#include "resources/default_icon_win32.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "resources/default_icon.hpp"
#include "resources/icon_pixels.hpp"
#include "shell/system_win32.hpp"

namespace tarnwick {

namespace {

using shell::win32::fail_last_error;
using shell::win32::unique_hbitmap;
using shell::win32::unique_hdc;
using shell::win32::unique_hicon;

// The bitmap's pixels at width x height, 32 bits a pixel, rows from the top.
[[nodiscard]] shell::Result<std::vector<std::uint8_t>> read_bitmap(HBITMAP bitmap, std::int32_t width,
                                                                   std::int32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const unique_hdc dc(CreateCompatibleDC(nullptr));
    if (!dc) return fail_last_error("CreateCompatibleDC failed");
    const int rows = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    if (rows != height)
        return fail_last_error("GetDIBits read " + std::to_string(rows) + " of " + std::to_string(height) + " rows");
    return pixels;
}

} // namespace

shell::Result<shell::Icon> load_icon_from_module(HMODULE module) {
    const std::int32_t width = icon_size_or_fallback(GetSystemMetrics(SM_CXICON));
    const std::int32_t height = icon_size_or_fallback(GetSystemMetrics(SM_CYICON));
    if (module == nullptr) return shell::fail("no module handle");

    const unique_hicon icon(static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(APP_ICON_ID), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) return fail_last_error("LoadImageW found no icon " + std::to_string(APP_ICON_ID));

    ICONINFO parts{};
    if (!GetIconInfo(icon.get(), &parts)) return fail_last_error("GetIconInfo failed");
    // GetIconInfo hands over copies of both bitmaps; they are ours to delete from here on.
    const unique_hbitmap colour(parts.hbmColor);
    const unique_hbitmap mask(parts.hbmMask);
    if (!colour) return shell::fail("the icon is monochrome");

    auto pixels = read_bitmap(colour.get(), width, height);
    if (!pixels) return shell::error_of(std::move(pixels));
    if (!has_any_alpha(*pixels)) {
        if (!mask) return shell::fail("the icon has neither alpha nor a mask");
        auto mask_pixels = read_bitmap(mask.get(), width, height);
        if (!mask_pixels) return shell::error_of(std::move(mask_pixels));
        apply_mask_alpha(*pixels, *mask_pixels);
    }
    swap_red_blue(*pixels);
    return shell::Icon{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(*pixels)};
}

std::optional<shell::Icon> load_default_icon() {
    // Without an icon the application simply has no default window icon; nothing is reported.
    auto icon = load_icon_from_module(GetModuleHandleW(nullptr));
    if (!icon) return std::nullopt;
    return std::move(*icon);
}

} // namespace tarnwick
