#include "icon.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include "shell/system_win32.hpp"

namespace shell::win32 {

Result<unique_hicon> make_icon(const Icon& image) {
    constexpr std::uint32_t LARGEST = 1024;
    if (image.width == 0 || image.height == 0 || image.width > LARGEST || image.height > LARGEST) {
        return fail("the icon has no usable size");
    }
    const std::size_t pixels = std::size_t{image.width} * image.height;
    if (image.rgba.size() != pixels * 4) return fail("the icon's pixel data does not match its size");

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height); // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    window_dc screen(nullptr);
    unique_hbitmap color(::CreateDIBSection(screen.get(), reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                            &bits, nullptr, 0));
    if (!color || !bits) return fail_last_error("could not create the icon's colour bitmap");
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Icons take straight (not premultiplied) alpha, in BGRA order.
        out[i * 4 + 0] = image.rgba[i * 4 + 2];
        out[i * 4 + 1] = image.rgba[i * 4 + 1];
        out[i * 4 + 2] = image.rgba[i * 4 + 0];
        out[i * 4 + 3] = image.rgba[i * 4 + 3];
    }
    ::GdiFlush();

    // An all-zero mask: the alpha channel alone decides what shows.
    const std::size_t mask_stride = ((image.width + 15) / 16) * 2;
    std::vector<std::uint8_t> mask_bits(mask_stride * image.height, 0);
    unique_hbitmap mask(
        ::CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, mask_bits.data()));
    if (!mask) return fail_last_error("could not create the icon's mask");

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    unique_hicon icon(::CreateIconIndirect(&info));
    if (!icon) return fail_last_error("could not create the icon");
    return icon;
}

} // namespace shell::win32
