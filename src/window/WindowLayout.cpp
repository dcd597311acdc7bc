// SPDX-License-Identifier: MIT
#include "window/WindowLayout.h"

#include "core/SettingNames.h"
#include "core/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two numbers as the value holds them, "760 540"; positions may be negative (a screen left of
// the first), sizes may not.
std::optional<std::array<int, 2>> Numbers(const std::string& text, bool signedValues)
{
    std::array<int, 2> numbers {};
    const char* at = text.data();
    const char* const end = at + text.size();
    for (int& number : numbers) {
        // from_chars skips no white space itself, so the spaces before each number are passed
        // here; a tab is not, and makes the text unreadable.
        while (at != end && *at == ' ')
            ++at;
        const auto [next, failure] = std::from_chars(at, end, number);
        // Covers a missing second number ("760"), a word, and a number too big for int.
        if (failure != std::errc() || next == at)
            return std::nullopt;
        at = next;
        // A size of 0 is refused like a negative one, while a position of "-1280 0" is taken.
        const int least = signedValues ? -100000 : 1;
        if (number < least || number > 100000)
            return std::nullopt;
    }
    while (at != end && *at == ' ')
        ++at;
    // Anything after the second number, as in "760 540 3", refuses the whole text rather than
    // using its start.
    if (at != end)
        return std::nullopt;
    return numbers;
}

std::optional<std::array<int, 2>> Read(
    TSettingsStore& settings, const char* name, bool signedValues = false)
{
    // Caught for each value by itself, so one bad part leaves the others readable.
    try {
        return Numbers(settings.ReadString(WindowSection, name, ""), signedValues);
    } catch (const ESettingsError&) {
        return std::nullopt; // not a text at all
    }
}

} // namespace

TWindowLayout ReadWindowLayout(TSettingsStore& settings)
{
    TWindowLayout layout;
    layout.Position = Read(settings, "Position", true);
    layout.Size = Read(settings, "Size");
    layout.Split = Read(settings, "Splitter");
    layout.Columns = Read(settings, "Columns");
    return layout;
}

void WriteWindowLayout(TSettingsStore& settings, const TWindowLayout& layout)
{
    std::vector<std::pair<std::string, std::string>> values;
    const auto add = [&](const char* name, const std::optional<std::array<int, 2>>& numbers) {
        if (numbers)
            values.emplace_back(
                name, std::to_string((*numbers)[0]) + ' ' + std::to_string((*numbers)[1]));
    };
    add("Position", layout.Position);
    add("Size", layout.Size);
    add("Splitter", layout.Split);
    add("Columns", layout.Columns);
    // With no part to write the store is not called at all.
    if (!values.empty())
        settings.WriteStrings(WindowSection, values);
}

TWindowLayout::TBounds PlaceInWorkArea(const std::optional<std::array<int, 2>>& position,
    std::array<int, 2> size, const TWindowLayout::TBounds& workArea, std::array<int, 2> least)
{
    TWindowLayout::TBounds bounds;
    // least is applied last and so wins over the work area: with least 640, a width of 3000
    // becomes 1920 on a 1920 screen, but 640 on a 600 one.
    bounds.Width = std::max(std::min(size[0], workArea.Width), least[0]);
    bounds.Height = std::max(std::min(size[1], workArea.Height), least[1]);
    // Centring uses the width already limited: 760 in an area 1920 wide from 0 starts at 580.
    const int left
        = position ? (*position)[0] : workArea.Left + (workArea.Width - bounds.Width) / 2;
    const int top
        = position ? (*position)[1] : workArea.Top + (workArea.Height - bounds.Height) / 2;
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires,
    // when least makes the window wider than the area; it then starts at the area's left edge.
    // Otherwise a left of 2500 with width 760 in 0 to 1920 becomes 1160.
    bounds.Left = std::clamp(left, workArea.Left,
        std::max(workArea.Left, workArea.Left + workArea.Width - bounds.Width));
    bounds.Top = std::clamp(
        top, workArea.Top, std::max(workArea.Top, workArea.Top + workArea.Height - bounds.Height));
    return bounds;
}
