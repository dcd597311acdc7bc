// SPDX-License-Identifier: MIT
#include "window/Pictures.h"

namespace Pictures {

TImage ToolbarPicture(int index, int size) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= Toolbar.size())
        return {};
    const std::span<const TImage> sizes = Toolbar[static_cast<std::size_t>(index)];
    TImage picture = sizes.front();
    for (const TImage& image : sizes)
        if (image.Width <= size)
            picture = image;
    return picture;
}

} // namespace Pictures
