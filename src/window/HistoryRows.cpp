// SPDX-License-Identifier: MIT
#include "window/HistoryRows.h"

#include "core/StreamTable.h"
#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

#include <algorithm>
#include <numeric>

// Holds the change entries once, newest first, and shows them through a list of indices into that
// vector. Filtering rebuilds only the indices; cells, CSV and the shown count all go through them,
// so a row number holds only until the next filter. The reader loads the entries on its own thread
// and hands them over oldest first, the order the rows' constructor expects before it reverses
// them.
THistoryRows::THistoryRows(std::vector<TChangeEntry> entries)
    : FEntries(std::move(entries))
    , FShown(FEntries.size())
{
    std::reverse(FEntries.begin(), FEntries.end());
    std::iota(FShown.begin(), FShown.end(), std::size_t(0));
}

// row must be below Count(): neither index is checked.
std::string THistoryRows::Cell(std::size_t row, TColumn column) const
{
    const TChangeEntry& entry = FEntries[FShown[row]];
    switch (column) {
    case ColumnTime:
        return entry.Time;
    case ColumnHost:
        return entry.Host;
    case ColumnStream:
        return entry.Stream;
    case ColumnValue:
        return std::string(TStreamTable::AvailableText(entry.Available));
    case ColumnOutcome:
        return std::string(OutcomeName(entry.Outcome));
    case ColumnReason:
        return entry.Reason;
    case ColumnUser:
        return entry.User;
    case ColumnProgram:
        return entry.Program + " " + entry.Version;
    case ColumnCount:
        break;
    }
    return {};
}

// Starts from all entries each time, so a looser filter brings rows back; ascending indices keep
// the newest first.
void THistoryRows::Filter(const std::string& foldedText, const TFoldName& fold)
{
    const TNameFilter filter(foldedText, fold);
    FShown.clear();
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (filter.Matches(FEntries[i].Stream) || filter.Matches(FEntries[i].Host))
            FShown.push_back(i);
}

std::string THistoryRows::Csv() const
{
    const auto field = [](std::string_view text) {
        // A spreadsheet runs a cell that starts so as a formula (TAB and CR shift one in): a
        // quote first makes it text, the way spreadsheets read it.
        const bool formula
            = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
        if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos)
            return std::string(text);
        std::string quoted = formula ? "\"'" : "\"";
        // Doubles each quote inside the field: a"b becomes "a""b", and =a"b becomes "'=a""b".
        for (const char c : text)
            (quoted += c) += c == '"' ? "\"" : "";
        return quoted + "\"";
    };
    std::string csv;
    for (int column = 0; column < ColumnCount; ++column)
        (csv += column ? "," : "") += field(ColumnNames[column]);
    csv += "\r\n";
    for (std::size_t row = 0; row < Count(); ++row) {
        for (int column = 0; column < ColumnCount; ++column)
            (csv += column ? "," : "") += field(Cell(row, TColumn(column)));
        csv += "\r\n";
    }
    return csv;
}

std::string THistoryRows::CountText() const
{
    using namespace FormMainDesign;
    return std::to_string(Count()) + HistoryCountOf + std::to_string(Total())
        + (Total() == 1 ? HistoryCountEntry : HistoryCountEntries);
}

// The thread starts here, so done may run before the constructor returns.
THistoryReader::THistoryReader(std::filesystem::path folder, TDone done)
    : FThread([folder = std::move(folder), done = std::move(done)] {
        std::vector<TChangeEntry> entries;
        std::string failure;
        try {
            if (!folder.empty())
                entries = TChangeRecord(folder, FormMainDesign::ProgramName, "").ReadAll();
        } catch (...) {
            failure = CurrentErrorMessage();
        }
        // Outside the try: an exception escaping done would end the program.
        done(std::move(entries), std::move(failure));
    })
{ }

THistoryReader::~THistoryReader()
{
    // done must neither destroy this reader nor wait for the thread that does, or the join could
    // not complete.
    FThread.join();
}
