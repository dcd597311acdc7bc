// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

// The program's pictures, each drawn once as SVG (src/app/resources/pictures) and rendered at
// build time (cmake/Pictures.cmake), for both faces to show the same pixels.
namespace Pictures {

// 0xAARRGGBB pixels, top row first, not premultiplied: what QImage::Format_ARGB32 reads and
// what a 32-bit image list takes (it premultiplies them itself as it draws).
struct TImage
{
    int Width = 0;
    int Height = 0;
    const std::uint32_t* Pixels = nullptr;
};

// The toolbar's pictures in ImageListMain's order (0 Connect, 1 Disconnect, 2 Refresh), each
// rendered square at the sizes its button takes from 100 % to 300 % scaling, smallest first.
extern const std::span<const std::span<const TImage>> Toolbar;

// A toolbar picture at size pixels square, or at the largest rendered size below it where it
// has none of its own (the smallest, below that); no pixels where index names no picture.
TImage ToolbarPicture(int index, int size) noexcept;

// The About box's side bar at its designed size, then at twice it.
extern const std::span<const TImage> SideBar;

} // namespace Pictures
