// SPDX-License-Identifier: MIT
#include "win32/ImageListMain.h"

#include "window/Pictures.h"

#include <algorithm>
#include <cstdint>

namespace {

// Greyed as the system greys its own pictures: the colour's brightness, half opaque.
std::uint32_t Greyed(std::uint32_t pixel)
{
    const double r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    const auto grey = static_cast<std::uint32_t>(0.3 * r + 0.59 * g + 0.11 * b + 0.5);
    const std::uint32_t alpha = ((pixel >> 24) + 1) / 2;
    return alpha << 24 | grey << 16 | grey << 8 | grey;
}

// The picture in a size x size 32-bit bitmap with its alpha, not premultiplied: an image list
// premultiplies as it draws. A smaller rendering sits in its middle.
HBITMAP PictureBitmap(int size, const Pictures::TImage& picture, bool greyed)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const int shown = std::min(size, picture.Width);
    const int offset = (size - shown) / 2;
    std::fill_n(pixels, size * size, 0u);
    for (int y = 0; y < shown; ++y)
        for (int x = 0; x < shown; ++x) {
            const std::uint32_t pixel = picture.Pixels[y * picture.Width + x];
            pixels[(y + offset) * size + x + offset] = greyed ? Greyed(pixel) : pixel;
        }
    return bitmap;
}

} // namespace

HIMAGELIST CreateImageListMain(int size, bool greyed)
{
    const int count = static_cast<int>(Pictures::Toolbar.size());
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, count, 0);
    if (!list)
        return nullptr;
    for (int index = 0; index < count; ++index) {
        if (HBITMAP picture = PictureBitmap(size, Pictures::ToolbarPicture(index, size), greyed)) {
            ImageList_Add(list, picture, nullptr);
            DeleteObject(picture);
        }
    }
    return list;
}
