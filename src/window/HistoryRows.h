// SPDX-License-Identifier: MIT
#pragma once

#include "core/ChangeRecord.h"
#include "window/ShownStreams.h"

#include <cstddef>
#include <string>
#include <vector>

// The History window's rows on plain data: the change record newest first, filtered as the
// stream table is (by stream name or host, as shown, in any case), and written out as CSV.
// Cells are bytes in the locale's encoding, shown as a stream's name is.
class THistoryRows final
{
public:
    enum TColumn {
        ColumnTime,
        ColumnHost,
        ColumnStream,
        ColumnValue,
        ColumnOutcome,
        ColumnReason,
        ColumnUser,
        ColumnProgram,
        ColumnCount
    };
    static constexpr const char* ColumnNames[ColumnCount]
        = { "Time (UTC)", "Host", "Stream", "Available", "Outcome", "Reason", "User", "Program" };

    // entries as the record reads them, oldest first.
    explicit THistoryRows(std::vector<TChangeEntry> entries);

    std::size_t Count() const noexcept { return FShown.size(); }
    std::size_t Total() const noexcept { return FEntries.size(); }
    std::string Cell(std::size_t row, TColumn column) const;

    // foldedText as TFoldName folds a name; empty shows every entry.
    void Filter(const std::string& foldedText, const TFoldName& fold);

    // The rows shown, a header line first, as RFC 4180 has it (CR LF, fields quoted as needed).
    std::string Csv() const;

private:
    std::vector<TChangeEntry> FEntries; // newest first
    std::vector<std::size_t> FShown;
};
