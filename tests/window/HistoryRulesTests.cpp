// SPDX-License-Identifier: MIT
// The History window's rules with a recording view: what a face shows, and when.
#include "AsciiFold.h"
#include "core/KivoError.h"
#include "window/FormMainDesign.h"
#include "window/HistoryRules.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts and keeps what the rules ask of their view. Only the queue behind Post is locked, so Post
// may be called from another thread; the other members are plain and belong to the test's thread,
// where RunOne also runs the posted calls.
class TRecordingHistoryView final : public THistoryView
{
public:
    int Resets = 0;
    int ReadResets = 0; // resets with the record just read
    std::string Count;
    // Starts as true, so a test that finds it false knows the rules switched it off.
    bool ExportEnabled = true;
    int FilterCleared = 0;
    int FilterFocused = 0;
    int Closed = 0;
    // Empty stands for a file chooser that was cancelled.
    std::optional<std::filesystem::path> Chosen;
    int Asked = 0;
    std::map<std::filesystem::path, std::string> Written;
    bool WriteFails = false;
    std::vector<std::string> Errors;

    void RowsChanged(bool recordRead) override
    {
        ++Resets;
        ReadResets += recordRead ? 1 : 0;
    }
    void ShowCount(const std::string& text) override { Count = text; }
    void EnableExport(bool enabled) override { ExportEnabled = enabled; }
    void ClearFilter() override { ++FilterCleared; }
    void FocusFilter() override { ++FilterFocused; }
    void CloseWindow() override { ++Closed; }
    std::optional<std::filesystem::path> ChooseExportFile() override
    {
        ++Asked;
        return Chosen;
    }
    void WriteExportFile(const std::filesystem::path& file, const std::string& bytes) override
    {
        if (WriteFails)
            throw EKivoError("The history cannot be written to " + file.string() + ": full");
        Written[file] = bytes;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    void Post(std::function<void()> call) override
    {
        const std::lock_guard lock(FMutex);
        FPosted.push_back(std::move(call));
        FWake.notify_all();
    }
    // The window's event loop: the next posted call, within a bound.
    bool RunOne()
    {
        std::unique_lock lock(FMutex);
        // The predicate covers a call posted before the wait began as well as a spurious wake-up.
        // False means nothing was posted within ten seconds.
        if (!FWake.wait_for(lock, 10s, [this] { return !FPosted.empty(); }))
            return false;
        std::function<void()> call = std::move(FPosted.front());
        FPosted.pop_front();
        // The call runs without the lock: the mutex is not recursive, so a call that posted
        // another would otherwise deadlock.
        lock.unlock();
        call();
        return true;
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FPosted;
};

class HistoryRulesTest : public testing::Test
{
protected:
    // Appended oldest first, while the rows show the newest first: with no filter, "Morning Jazz"
    // is row 0 and "Jazz Lounge" row 2.
    void SetUp() override
    {
        TChangeRecord record(Folder, "KivoAdmin", "1.2");
        record.Append("10.0.0.1", "Jazz Lounge", true, TChangeOutcome::Sent);
        record.Append("10.0.0.2", "News Desk", false, TChangeOutcome::NotSent, "Disconnected");
        record.Append("10.0.0.1", "Morning Jazz", false, TChangeOutcome::Confirmed);
    }
    // Runs after the test body's locals are gone, so the rules made there no longer use the
    // folder.
    void TearDown() override { std::filesystem::remove_all(Folder); }

    const std::filesystem::path Folder = std::filesystem::temp_directory_path()
        / ("kivo-history-rules-" + std::to_string(std::random_device()()));
    TRecordingHistoryView View;
};

TEST_F(HistoryRulesTest, TheWindowSaysItReadsUntilTheRowsComeAndAFilterTypedMeanwhileHolds)
{
    // Starts the read. Its result waits in the view's queue until RunOne, so the checks before
    // that see the reading state however fast the read is.
    THistoryRules rules(View, Folder, AsciiFold);
    EXPECT_EQ(View.Count, FormMainDesign::HistoryReading);
    EXPECT_FALSE(View.ExportEnabled);
    rules.FilterEdited("jazz");
    EXPECT_EQ(View.Count, FormMainDesign::HistoryReading);
    rules.ExportPressed();
    EXPECT_EQ(View.Asked, 0);

    ASSERT_TRUE(View.RunOne());
    EXPECT_EQ(View.ReadResets, 1);
    EXPECT_TRUE(View.ExportEnabled);
    // The filter typed during the read is applied to the rows as they arrive: "jazz" is in two of
    // the three names, and "News Desk" drops out.
    EXPECT_EQ(View.Count, "2 of 3 entries");
    ASSERT_EQ(rules.Rows().Count(), 2u);
    EXPECT_EQ(rules.Rows().Cell(0, THistoryRows::ColumnStream), "Morning Jazz");
    rules.FilterEdited("");
    EXPECT_EQ(View.Count, "3 of 3 entries");
}

TEST_F(HistoryRulesTest, EscEmptiesAFilterWithTextThenClosesAndCtrlFFindsTheFilter)
{
    THistoryRules rules(View, Folder, AsciiFold);
    ASSERT_TRUE(View.RunOne());
    rules.FilterEdited("news");
    // True means Esc was pressed in the filter, false on the list. The recording view only counts
    // ClearFilter and reports no edit back, so the rules still hold "news" until the test sends
    // the empty text itself.
    rules.EscapePressed(true);
    EXPECT_EQ(View.FilterCleared, 1);
    EXPECT_EQ(View.Closed, 0);
    // Esc on the list closes, whatever the filter holds.
    rules.EscapePressed(false);
    EXPECT_EQ(View.Closed, 1);
    rules.FilterEdited("");
    rules.EscapePressed(true);
    EXPECT_EQ(View.FilterCleared, 1);
    EXPECT_EQ(View.Closed, 2);
    rules.FindPressed();
    EXPECT_EQ(View.FilterFocused, 1);
}

TEST_F(HistoryRulesTest, ExportWritesTheShownRowsAndAFailureGoesToTheErrorBox)
{
    THistoryRules rules(View, Folder, AsciiFold);
    ASSERT_TRUE(View.RunOne());
    rules.FilterEdited("news");
    // Thought better of.
    rules.ExportPressed();
    EXPECT_EQ(View.Asked, 1);
    EXPECT_TRUE(View.Written.empty());

    // Serves only as a key in Written; the recording view puts no file on disk.
    View.Chosen = Folder / "out.csv";
    rules.ExportPressed();
    ASSERT_EQ(View.Written.count(*View.Chosen), 1u);
    EXPECT_EQ(View.Written[*View.Chosen], rules.Rows().Csv());
    EXPECT_NE(View.Written[*View.Chosen].find("News Desk"), std::string::npos);
    EXPECT_EQ(View.Written[*View.Chosen].find("Jazz"), std::string::npos);

    // Chosen is still set, so this press gets as far as the write, which throws; the rules have to
    // catch that and hand its message to ShowError.
    View.WriteFails = true;
    rules.ExportPressed();
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0].rfind("The history cannot be written to ", 0), 0u) << View.Errors[0];
}

TEST_F(HistoryRulesTest, ARecordThatCannotBeReadIsAnErrorBoxAndNoRows)
{
#ifdef _WIN32
    GTEST_SKIP() << "on Windows a file in the folder's place reads as an empty record: the lock "
                    "is a mutex there, not a file in the folder";
#endif
    // A file in the folder's place.
    std::filesystem::remove_all(Folder);
    {
        // The temporary stream is destroyed at the end of the statement, so the file is closed
        // before the rules try to read.
        std::ofstream(Folder.string()) << "not a folder";
    }
    THistoryRules rules(View, Folder, AsciiFold);
    ASSERT_TRUE(View.RunOne());
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_NE(View.Errors[0].find("cannot be read"), std::string::npos) << View.Errors[0];
    // After a failed read the count is blank, neither the reading text nor "0 of 0".
    EXPECT_EQ(View.Count, "");
    EXPECT_FALSE(View.ExportEnabled);
    EXPECT_EQ(rules.Rows().Count(), 0u);
}

// Closed before the record is read: the read ends with the rules and its rows go nowhere.
TEST_F(HistoryRulesTest, RulesGoneBeforeTheReadEndsLeaveItsCallNothingToDo)
{
    auto rules = std::make_unique<THistoryRules>(View, Folder, AsciiFold);
    rules.reset();
    // The call is still posted although the rules are gone, so it must not touch them when it
    // runs. The view belongs to the fixture and outlives both.
    ASSERT_TRUE(View.RunOne());
    EXPECT_EQ(View.ReadResets, 0);
    EXPECT_EQ(View.Count, FormMainDesign::HistoryReading);
}

} // namespace
