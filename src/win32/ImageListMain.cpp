// SPDX-License-Identifier: MIT
#include "win32/ImageListMain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr double DesignSize = 16;
constexpr int Samples = 4; // per pixel and axis, for smooth edges

struct TColor
{
    double R, G, B;
};

// The white mark on each picture's disc.
enum class TMark { Play, Stop, Refresh };

bool MarkAt(double u, double v, TMark mark)
{
    switch (mark) {
    case TMark::Play:
        return u >= 6 && u <= 12 && std::abs(v - 8) <= 3.5 * (12 - u) / 6;
    case TMark::Stop:
        return u >= 5 && u <= 11 && v >= 5 && v <= 11;
    case TMark::Refresh: {
        // A ring turning clockwise, open from twelve to two o'clock, its head at twelve.
        constexpr double Pi = 3.14159265358979323846;
        const double du = u - 8, dv = v - 8;
        const double radius = std::sqrt(du * du + dv * dv);
        const double angle = std::atan2(dv, du); // clockwise on the screen, 0 at three o'clock
        const bool ring = radius >= 2.6 && radius <= 4.2 && (angle <= -Pi / 2 || angle >= -Pi / 9);
        const bool head = u >= 8 && u <= 10.6 && std::abs(v - 4.6) <= 2.2 * (10.6 - u) / 2.6;
        return ring || head;
    }
    }
    return false;
}

// One picture's colour at a point in design coordinates (0..16), or none outside it.
bool PictureAt(double u, double v, const TColor& disc, TMark mark, TColor& out)
{
    const double du = u - 8, dv = v - 8;
    const double distance2 = du * du + dv * dv;
    if (distance2 > 7.0 * 7.0)
        return false;
    if (MarkAt(u, v, mark))
        out = { 255, 255, 255 };
    else if (distance2 > 6.0 * 6.0)
        out = { disc.R / 1.5, disc.G / 1.5, disc.B / 1.5 }; // the outline, a shade darker
    else
        out = disc;
    return true;
}

HBITMAP DrawPicture(int size, const TColor& disc, TMark mark, bool greyed)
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
    const double scale = DesignSize / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    TColor c;
                    if (PictureAt((x + (sx + 0.5) / Samples) * scale,
                            (y + (sy + 0.5) / Samples) * scale, disc, mark, c)) {
                        if (greyed) {
                            const double grey = 0.3 * c.R + 0.59 * c.G + 0.11 * c.B;
                            c = { grey, grey, grey };
                        }
                        r += c.R;
                        g += c.G;
                        b += c.B;
                        a += 255;
                    }
                }
            }
            const double n = Samples * Samples * (greyed ? 2 : 1); // greyed: half opaque
            // The sums over the covered samples, divided by all of them: premultiplied by the
            // coverage, as an image list's 32-bit pictures are.
            const auto channel = [n](double v) {
                return static_cast<std::uint32_t>(std::clamp(v / n, 0.0, 255.0) + 0.5);
            };
            pixels[y * size + x]
                = channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    }
    return bitmap;
}

} // namespace

HIMAGELIST CreateImageListMain(int size, bool greyed)
{
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 3, 0);
    if (!list)
        return nullptr;
    const TColor green { 0x2e, 0x9d, 0x3a };
    const TColor red { 0xc8, 0x32, 0x2b };
    const TColor blue { 0x2b, 0x6c, 0xc8 };
    for (const auto& [colour, mark] : { std::pair { green, TMark::Play },
             std::pair { red, TMark::Stop }, std::pair { blue, TMark::Refresh } }) {
        if (HBITMAP picture = DrawPicture(size, colour, mark, greyed)) {
            ImageList_Add(list, picture, nullptr);
            DeleteObject(picture);
        }
    }
    return list;
}
