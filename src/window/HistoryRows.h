// SPDX-License-Identifier: MIT
#pragma once

#include "core/ChangeRecord.h"
#include "window/ShownStreams.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

    // The rows shown, a header line first, as RFC 4180 has it (CR LF, fields quoted as needed); a
    // cell that starts with = + - @ TAB or CR gets a quote first, so no spreadsheet runs it.
    std::string Csv() const;
    // "k of N entries", as the window shows it.
    std::string CountText() const;

private:
    std::vector<TChangeEntry> FEntries; // newest first
    std::vector<std::size_t> FShown;
};

// Reads the change record on a thread of its own: a full record (four files of 1 MiB) takes
// some 100 ms to read and parse, which the window thread must not wait for. done runs on the
// reading thread with the entries, oldest first, or the message of what failed (entries then
// empty); it hands them to its window. The destructor waits for the read to end, which only ever
// reads local files of a few MiB; done has run by then, or never will.
class THistoryReader final
{
public:
    using TDone = std::function<void(std::vector<TChangeEntry> entries, std::string failure)>;

    // An empty folder (the system does not say where the user's home is) reads as no record.
    THistoryReader(std::filesystem::path folder, TDone done);
    ~THistoryReader();
    THistoryReader(const THistoryReader&) = delete;
    THistoryReader& operator=(const THistoryReader&) = delete;

private:
    std::thread FThread;
};
