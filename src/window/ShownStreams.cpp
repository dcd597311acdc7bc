// SPDX-License-Identifier: MIT
#include "window/ShownStreams.h"

#include "window/FormMainDesign.h"

#include <algorithm>
#include <functional>
#include <string>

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

std::optional<std::size_t> FindSorted(const std::vector<std::uint32_t>& rows, std::size_t row)
{
    const auto at = std::lower_bound(rows.begin(), rows.end(), row);
    if (at == rows.end() || *at != row)
        return std::nullopt;
    return std::size_t(at - rows.begin());
}

} // namespace

// Boyer-Moore with its good-suffix rule stops at the first match within a bounded number of
// comparisons per byte of the name, where a naive search can make one per byte of the text.
// The text is folded already, so its letters are lower case.
struct TNameFilter::TSearch
{
    explicit TSearch(std::string text)
        : Text(std::move(text))
        , Searcher(Text.begin(), Text.end())
    { }

    bool In(std::string_view name) const
    {
        return Searcher(name.begin(), name.end()).first != name.end();
    }
    // A plain-ASCII name in lower case, in a buffer kept from row to row.
    bool InLowered(std::string_view name) const
    {
        Lowered.resize(name.size());
        std::transform(name.begin(), name.end(), Lowered.begin(), AsciiLower);
        return In(Lowered);
    }

    const std::string Text;
    const std::boyer_moore_searcher<std::string::const_iterator> Searcher;
    mutable std::string Lowered; // the window thread's only, as the filter is
};

TNameFilter::TNameFilter(std::string foldedText, TFoldName fold)
    : FSearch(std::make_unique<const TSearch>(std::move(foldedText)))
    , FTextIsAscii(IsPlainAscii(FSearch->Text))
    , FFold(std::move(fold))
{ }

TNameFilter::TNameFilter(TNameFilter&&) noexcept = default;
TNameFilter::~TNameFilter() = default;

bool TNameFilter::Matches(std::string_view name) const
{
    if (FSearch->Text.empty())
        return true;
    const bool nameIsAscii = IsPlainAscii(name);
    if (nameIsAscii && FTextIsAscii)
        return FSearch->InLowered(name);
    if (nameIsAscii)
        return false;
    return FSearch->In(FFold(name));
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
