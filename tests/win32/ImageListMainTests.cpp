// SPDX-License-Identifier: MIT
// The toolbar's pictures as the Windows window's image lists hold them, read back by drawing
// each onto a transparent bitmap, as the toolbar draws them: the pixels rendered from the SVGs,
// and greyed for a disabled button.
#include "win32/ImageListMain.h"
#include "window/Pictures.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Picture index of list as drawn at size pixels square onto transparent black: its pixels,
// premultiplied as the list draws them.
std::vector<std::uint32_t> Drawn(HIMAGELIST list, int index, int size)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    if (!bitmap)
        return {};
    HDC dc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    EXPECT_TRUE(ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL));
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> drawn(pixels, pixels + size * size);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(bitmap);
    return drawn;
}

// Where drawn and expected (both premultiplied) differ by more than the rounding of one
// premultiplication in a channel: "" if nowhere.
std::string Difference(
    const std::vector<std::uint32_t>& drawn, const std::vector<std::uint32_t>& expected)
{
    if (drawn.size() != expected.size())
        return "sizes differ";
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (int shift : { 0, 8, 16, 24 }) {
            const int a = (drawn[i] >> shift) & 0xFF, b = (expected[i] >> shift) & 0xFF;
            if (a - b > 1 || b - a > 1) {
                std::ostringstream out;
                out << "pixel " << i << ": " << std::hex << drawn[i] << ", not " << expected[i];
                return out.str();
            }
        }
    return "";
}

std::uint32_t Premultiplied(std::uint32_t pixel)
{
    const std::uint32_t alpha = pixel >> 24;
    std::uint32_t out = alpha << 24;
    for (int shift : { 0, 8, 16 })
        out |= (((pixel >> shift) & 0xFF) * alpha + 127) / 255 << shift;
    return out;
}

} // namespace

// At 100 % and 150 % each picture is its rendering; at a size with none of its own, the one
// below sits in the middle of a transparent square.
TEST(ImageListMainTest, ThePicturesAreTheRenderedPixels)
{
    for (const int size : { 16, 24, 18 }) {
        HIMAGELIST list = CreateImageListMain(size);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(ImageList_GetImageCount(list), int(Pictures::Toolbar.size()));
        for (int index = 0; index < ImageList_GetImageCount(list); ++index) {
            const Pictures::TImage rendered = Pictures::ToolbarPicture(index, size);
            const int offset = (size - rendered.Width) / 2;
            std::vector<std::uint32_t> expected(std::size_t(size * size), 0);
            for (int y = 0; y < rendered.Height; ++y)
                for (int x = 0; x < rendered.Width; ++x)
                    expected[std::size_t((y + offset) * size + x + offset)]
                        = Premultiplied(rendered.Pixels[y * rendered.Width + x]);
            EXPECT_EQ(Difference(Drawn(list, index, size), expected), "")
                << "picture " << index << " at " << size << " px";
        }
        ImageList_Destroy(list);
    }
}

// Greyed, each picture is grey, as bright as its own colours (the system's weights) and half as
// opaque.
TEST(ImageListMainTest, GreyedPicturesAreGreyAndHalfOpaque)
{
    HIMAGELIST list = CreateImageListMain(16, true);
    ASSERT_NE(list, nullptr);
    for (int index = 0; index < int(Pictures::Toolbar.size()); ++index) {
        const Pictures::TImage rendered = Pictures::ToolbarPicture(index, 16);
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < 16 * 16; ++i) {
            const std::uint32_t own = rendered.Pixels[i];
            const auto grey = std::uint32_t(std::lround(
                0.3 * ((own >> 16) & 0xFF) + 0.59 * ((own >> 8) & 0xFF) + 0.11 * (own & 0xFF)));
            const std::uint32_t alpha = ((own >> 24) + 1) / 2;
            expected.push_back(Premultiplied(alpha << 24 | grey << 16 | grey << 8 | grey));
        }
        EXPECT_EQ(Difference(Drawn(list, index, 16), expected), "") << "picture " << index;
    }
    ImageList_Destroy(list);
}
