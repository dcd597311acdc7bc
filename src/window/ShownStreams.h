// SPDX-License-Identifier: MIT
#pragma once

#include "core/StreamTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A stream's name as the window shows it (decoded from the locale's encoding, its control
// characters as their marks), case-folded, in UTF-8. Each face folds with its own text
// functions; the filter's text is folded by the same rule.
using TFoldName = std::function<std::string(std::string_view name)>;

// Whether a name contains the filter's text, case-insensitive, as shown. Names of plain ASCII
// (most of them) are compared here; any other goes through the face's fold. The search is
// prepared once per text and takes time in proportion to the name, whatever the text, as a
// server's names may be 16 KiB each.
class TNameFilter final
{
public:
    TNameFilter(std::string foldedText, TFoldName fold);
    TNameFilter(TNameFilter&&) noexcept;
    ~TNameFilter();
    bool Matches(std::string_view name) const;

private:
    struct TSearch;
    // On the heap: the searcher points into the text, which a move must not take along.
    std::unique_ptr<const TSearch> FSearch;
    bool FTextIsAscii;
    TFoldName FFold;
};

// The rows of the stream table the window shows: all of them, or those a filter keeps, in the
// order received; and the Available cells a Refresh found other than the operator had set.
class TShownStreams final
{
public:
    explicit TShownStreams(const TStreamTable& table)
        : FTable(table)
    { }

    std::size_t Count() const noexcept { return FAll ? FTable.Count() : FRows.size(); }
    std::size_t TableIndex(std::size_t shown) const noexcept { return FAll ? shown : FRows[shown]; }
    // Where a row of the table shows, if it does.
    std::optional<std::size_t> ShownIndex(std::size_t tableIndex) const;
    TStreamRow Row(std::size_t shown) const noexcept { return FTable.Row(TableIndex(shown)); }
    // The Available cell: "Yes" or "No", and what the operator set beside it when a Refresh
    // found the server's value otherwise.
    std::string AvailableText(std::size_t shown) const;
    bool Filtered() const noexcept { return !FAll; }

    void ShowAll() noexcept;
    // rows: indices into the table, ascending.
    void Show(std::vector<std::uint32_t> rows) noexcept;
    // The table's rows a Refresh found other than set (ascending); a later set unmarks one.
    void SetMarks(std::vector<std::uint32_t> rows) noexcept { FMarks = std::move(rows); }
    void Unmark(std::size_t tableIndex);
    bool Marked(std::size_t tableIndex) const;

private:
    const TStreamTable& FTable;
    bool FAll = true;
    std::vector<std::uint32_t> FRows;
    std::vector<std::uint32_t> FMarks;
};
