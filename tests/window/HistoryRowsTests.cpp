// SPDX-License-Identifier: MIT
// The History window's rows and the record's read off the window thread, without any toolkit.
#include "AsciiFold.h"
#include "window/HistoryRows.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// gtest builds a new fixture for each test, so each draws a folder name of its own. The folder is
// only named here, not made: a test that wants a record has to append to one first.
class HistoryRowsTest : public testing::Test
{
protected:
    const std::filesystem::path Folder = std::filesystem::temp_directory_path()
        / ("kivo-history-rows-" + std::to_string(std::random_device()()));
    // remove_all on a path that does not exist is no error, so a test that made no folder ends the
    // same way.
    void TearDown() override { std::filesystem::remove_all(Folder); }
};

TEST_F(HistoryRowsTest, TheRecordIsReadOnAThreadOfItsOwnAndShowsNewestFirst)
{
    TChangeRecord record(Folder, "KivoAdmin", "1.2");
    record.Append("10.0.0.1", "Jazz Lounge", true, TChangeOutcome::Sent);
    record.Append("10.0.0.2", "News Desk", false, TChangeOutcome::NotSent, "Disconnected");
    record.Append("10.0.0.1", "Jazz Lounge", false, TChangeOutcome::Confirmed);

    std::vector<TChangeEntry> read;
    std::string failure = "(not called)";
    std::thread::id readOn;
    int calls = 0;
    {
        // The callback runs on the reader's thread and writes the locals above by reference, so
        // they must be declared before the reader and outlive it. The inner block ends the reader
        // before they are checked, which is why they need no lock.
        THistoryReader reader(Folder, [&](std::vector<TChangeEntry> entries, std::string message) {
            read = std::move(entries);
            failure = std::move(message);
            readOn = std::this_thread::get_id();
            ++calls;
        });
    } // waits for the read
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failure, "");
    EXPECT_NE(readOn, std::this_thread::get_id());

    THistoryRows rows(std::move(read));
    ASSERT_EQ(rows.Total(), 3u);
    EXPECT_EQ(rows.Cell(0, THistoryRows::ColumnOutcome), "confirmed");
    EXPECT_EQ(rows.Cell(1, THistoryRows::ColumnStream), "News Desk");
    EXPECT_EQ(rows.Cell(1, THistoryRows::ColumnReason), "Disconnected");
    EXPECT_EQ(rows.Cell(2, THistoryRows::ColumnProgram), "KivoAdmin 1.2");
    EXPECT_EQ(rows.CountText(), "3 of 3 entries");
    rows.Filter("news", AsciiFold);
    EXPECT_EQ(rows.CountText(), "1 of 3 entries");
    // The noun follows the total, not the number shown: 1 of 3 is still "entries", 1 of 1 is
    // "entry".
    EXPECT_EQ(THistoryRows({ TChangeEntry {} }).CountText(), "1 of 1 entry");
}

TEST_F(HistoryRowsTest, NoFolderOrNoRecordReadsAsNoEntries)
{
    for (const std::filesystem::path& folder : { std::filesystem::path(), Folder }) {
        std::atomic<int> calls = 0;
        // An empty read cannot give 99, so the 0 expected below has to come from the callback.
        std::size_t entries = 99;
        {
            THistoryReader reader(folder, [&](std::vector<TChangeEntry> read, std::string failure) {
                entries = read.size();
                EXPECT_EQ(failure, "");
                ++calls;
            });
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(entries, 0u);
        EXPECT_FALSE(std::filesystem::exists(Folder)) << "reading must not make the folder";
    }
}

// A cell a spreadsheet would take for a formula (or, with TAB or CR first, shift into one) is
// exported as text: a quote first, inside a quoted field.
TEST(HistoryCsv, ACellASpreadsheetWouldRunGoesOutAsText)
{
    // Each pair is a cell and the field expected for it. Quotes inside a quoted field are doubled.
    // A comma alone earns the quotes but no apostrophe, and an = after the first character changes
    // nothing.
    const std::pair<std::string, std::string> cases[] = {
        { "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "+1", "\"'+1\"" },
        { "-2+3", "\"'-2+3\"" },
        { "@SUM(A1)", "\"'@SUM(A1)\"" },
        { "\t=1", "\"'\t=1\"" },
        { "\r=1", "\"'\r=1\"" },
        { "a=b", "a=b" },
        { "News, Desk", "\"News, Desk\"" },
        { "", "" },
    };
    for (const auto& [stream, field] : cases) {
        SCOPED_TRACE(stream);
        TChangeEntry entry;
        entry.Time = "2026-12-14T22:35:01.123Z";
        entry.Host = "h";
        entry.Stream = stream;
        entry.Reason = stream;
        const std::string csv = THistoryRows({ entry }).Csv();
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        // rfind from position 0 can match only at the start of the row, so this checks its first
        // three columns: time, host, stream.
        EXPECT_EQ(row.rfind(entry.Time + ",h," + field + ",", 0), 0u) << row;
        EXPECT_NE(row.find("," + field + ","), std::string::npos) << row; // the reason too
    }
}

} // namespace
