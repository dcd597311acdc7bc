// SPDX-License-Identifier: MIT
#include "window/ShownStreams.h"

#include "window/FormMainDesign.h"

#include <algorithm>

namespace {

constexpr char AsciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Printable ASCII shows as itself in every encoding the faces decode from, and folds to its
// lower case in every fold they use.
constexpr bool IsPlainAscii(char c) noexcept
{
    return c >= 0x20 && c < 0x7F;
}

bool IsPlainAscii(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsPlainAscii(c); });
}

enum class TAsciiMatch { Found, NotFound, NotAscii };

// text is folded already and plain ASCII, name not yet: one pass that finds text, or learns
// that name needs the face's fold after all.
TAsciiMatch FindFolded(std::string_view name, std::string_view text) noexcept
{
    const char first = text.front();
    const std::size_t size = name.size();
    for (std::size_t at = 0; at < size; ++at) {
        const char c = name[at];
        if (!IsPlainAscii(c))
            return TAsciiMatch::NotAscii;
        if (AsciiLower(c) != first || size - at < text.size())
            continue;
        std::size_t i = 1;
        while (i < text.size() && AsciiLower(name[at + i]) == text[i])
            ++i;
        if (i == text.size())
            return TAsciiMatch::Found;
    }
    return TAsciiMatch::NotFound;
}

std::optional<std::size_t> FindSorted(const std::vector<std::uint32_t>& rows, std::size_t row)
{
    const auto at = std::lower_bound(rows.begin(), rows.end(), row);
    if (at == rows.end() || *at != row)
        return std::nullopt;
    return std::size_t(at - rows.begin());
}

} // namespace

TNameFilter::TNameFilter(std::string foldedText, TFoldName fold)
    : FText(std::move(foldedText))
    , FTextIsAscii(IsPlainAscii(FText))
    , FFold(std::move(fold))
{ }

bool TNameFilter::Matches(std::string_view name) const
{
    if (FText.empty())
        return true;
    if (FTextIsAscii) {
        const TAsciiMatch match = FindFolded(name, FText);
        if (match != TAsciiMatch::NotAscii)
            return match == TAsciiMatch::Found;
    } else if (IsPlainAscii(name)) {
        return false;
    }
    return FFold(name).find(FText) != std::string::npos;
}

std::optional<std::size_t> TShownStreams::ShownIndex(std::size_t tableIndex) const
{
    if (FAll)
        return tableIndex < FTable.Count() ? std::optional(tableIndex) : std::nullopt;
    return FindSorted(FRows, tableIndex);
}

std::string TShownStreams::AvailableText(std::size_t shown) const
{
    const std::size_t row = TableIndex(shown);
    const bool available = FTable.Row(row).Available;
    std::string text(TStreamTable::AvailableText(available));
    if (Marked(row))
        ((text += FormMainDesign::ContradictedMark) += TStreamTable::AvailableText(!available))
            += FormMainDesign::ContradictedMarkEnd;
    return text;
}

void TShownStreams::ShowAll() noexcept
{
    FAll = true;
    std::vector<std::uint32_t>().swap(FRows);
}

void TShownStreams::Show(std::vector<std::uint32_t> rows) noexcept
{
    FAll = false;
    FRows = std::move(rows);
}

void TShownStreams::Unmark(std::size_t tableIndex)
{
    if (const auto at = FindSorted(FMarks, tableIndex))
        FMarks.erase(FMarks.begin() + std::ptrdiff_t(*at));
}

bool TShownStreams::Marked(std::size_t tableIndex) const
{
    return !FMarks.empty() && FindSorted(FMarks, tableIndex).has_value();
}
