// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>

class TSettingsStore;

// The main window's layout as the operator left it, kept in the settings' Window section so
// that the next start opens it the same on either face: where the window was and its size, the
// split between table and log, and the widths of the two number columns. Each part is missing
// until the window has closed once; a part typed wrong by hand is missing too, and the
// design's stands in for it.
struct TWindowLayout
{
    struct TBounds
    {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        bool operator==(const TBounds&) const = default;
    };
    // The face's own measure of the window (Qt: the frame's corner and the inside's size;
    // Windows: the window's rectangle as it is when not maximised), in pixels.
    std::optional<std::array<int, 2>> Position = {};
    std::optional<std::array<int, 2>> Size = {};
    std::optional<std::array<int, 2>> Split = {}; // the table's height, the log's
    std::optional<std::array<int, 2>> Columns = {}; // Viewers, Available
    bool operator==(const TWindowLayout&) const = default;
};

// Reads what the store holds; never throws for a value of the wrong type or form.
TWindowLayout ReadWindowLayout(TSettingsStore& settings);
// Writes the parts the layout has, in one write. Throws ESettingsError.
void WriteWindowLayout(TSettingsStore& settings, const TWindowLayout& layout);

// Where a window of the remembered size goes on the screen of today, whose work area is given:
// no larger than it and no smaller than least, and wholly inside it, so a window left on a
// screen since taken away, or a size typed by hand, still opens in view. Without a remembered
// position it keeps centred.
TWindowLayout::TBounds PlaceInWorkArea(const std::optional<std::array<int, 2>>& position,
    std::array<int, 2> size, const TWindowLayout::TBounds& workArea, std::array<int, 2> least);
