// SPDX-License-Identifier: MIT
// The change record on disk: one whole JSON line per entry, exact name bytes, owner-only files,
// a roll-over that keeps a few files, and a failure that says where and why.
#include "core/ChangeRecord.h"
#include "core/KivoError.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ChangeRecordTest : public testing::Test
{
protected:
    fs::path Folder;

    void SetUp() override
    {
        std::random_device seed;
        Folder = fs::temp_directory_path()
            / ("kivo-record-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::vector<std::string> Lines(const fs::path& file) const
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(ChangeRecordTest, EachEntryIsOneLineThatReadsBackWithTheNamesExactBytes)
{
    TChangeRecord record(Folder / "Kivo", "KivoAdmin", "1.2.3.4");
    const std::string latin1("caf\xE9 \"\n\\", 8); // not UTF-8, a quote, a line break
    record.Append("127.0.0.1", "Jazz Lounge", false, TChangeOutcome::Sent);
    record.Append("127.0.0.1", latin1, true, TChangeOutcome::NotSent, "Socket Error # 104");
    record.Append("h\xFF", "Jazz Lounge", true, TChangeOutcome::Contradicted);

    const auto lines = Lines(record.File());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"outcome\":\"sent\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"program\":\"KivoAdmin\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"version\":\"1.2.3.4\""), std::string::npos);
    // Text where a reader looks, and the exact bytes beside it when they are not UTF-8.
    EXPECT_NE(lines[1].find("\"stream_base64\":\"Y2Fm6SAiClw=\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"reason\":\"Socket Error # 104\""), std::string::npos);
    EXPECT_EQ(lines[0].find("stream_base64"), std::string::npos);

    const auto entries = record.ReadAll();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].Stream, latin1);
    EXPECT_TRUE(entries[1].Available);
    EXPECT_EQ(entries[1].Outcome, TChangeOutcome::NotSent);
    EXPECT_EQ(entries[1].Reason, "Socket Error # 104");
    EXPECT_EQ(entries[2].Host, "h\xFF");
    EXPECT_EQ(entries[2].Outcome, TChangeOutcome::Contradicted);
    // UTC to the millisecond: 2026-12-14T22:35:01.123Z.
    ASSERT_EQ(entries[0].Time.size(), 24u) << entries[0].Time;
    EXPECT_EQ(entries[0].Time[10], 'T');
    EXPECT_EQ(entries[0].Time[19], '.');
    EXPECT_EQ(entries[0].Time.back(), 'Z');
    EXPECT_FALSE(entries[0].User.empty());
}

TEST_F(ChangeRecordTest, TheFolderAndTheFileAreTheOwnersAlone)
{
    TChangeRecord record(Folder / "state" / "Kivo", "KivoAdmin", "1");
    record.Append("host", "name", true, TChangeOutcome::Sent);
#ifndef _WIN32
    struct stat folder
    {
    }, file {};
    ASSERT_EQ(stat(record.Folder().c_str(), &folder), 0);
    ASSERT_EQ(stat(record.File().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(record.ReadAll().size(), 1u);
}

TEST_F(ChangeRecordTest, ItRollsOverAtItsSizeKeepingAFewFilesAndReadsThemInOrder)
{
    TChangeRecord record(Folder, "kivoadmin-cli", "1");
    const std::string name(20000, 'n');
    const std::size_t perFile = TChangeRecord::RollBytes / (name.size() + 250);
    const std::size_t total = perFile * (TChangeRecord::KeptFiles + 3);
    for (std::size_t i = 0; i < total; ++i)
        record.Append("host", name + std::to_string(i), true, TChangeOutcome::Sent);

    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        ++files;
        EXPECT_LE(fs::file_size(entry.path()), TChangeRecord::RollBytes);
    }
    EXPECT_EQ(files, std::size_t(TChangeRecord::KeptFiles) + 1);
    // The newest entries, oldest first, the latest last; the oldest files are gone.
    const auto entries = record.ReadAll();
    ASSERT_GT(entries.size(), perFile * TChangeRecord::KeptFiles / 2);
    ASSERT_LT(entries.size(), total);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].Stream, name + std::to_string(total - entries.size() + i));
}

// The window and the command line append at once, each with a record of its own (here on
// threads, as separate processes would): no entry is lost or torn, across the rolls too.
TEST_F(ChangeRecordTest, WritersAtOnceLoseNothingAcrossTheRolls)
{
    const std::string name(20000, 'w');
    constexpr int Writers = 4;
    constexpr int Each = 36; // some 2.9 MiB in all: three rolls, within the files kept
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.emplace_back([&, writer] {
            TChangeRecord record(Folder, "writer" + std::to_string(writer), "1");
            for (int i = 0; i < Each; ++i)
                record.Append("host", name + std::to_string(writer) + "/" + std::to_string(i), true,
                    TChangeOutcome::Sent);
        });
    for (std::thread& writer : writers)
        writer.join();

    std::map<std::string, int> seen;
    for (const TChangeEntry& entry : TChangeRecord(Folder, "reader", "1").ReadAll())
        ++seen[entry.Stream.substr(name.size())];
    EXPECT_EQ(seen.size(), std::size_t(Writers * Each));
    for (const auto& [which, count] : seen)
        EXPECT_EQ(count, 1) << which;
    std::size_t lines = 0;
    for (const auto& file : fs::directory_iterator(Folder)) {
        EXPECT_LE(fs::file_size(file.path()), TChangeRecord::RollBytes);
        std::ifstream in(file.path(), std::ios::binary);
        for (std::string line; std::getline(in, line); ++lines)
            EXPECT_TRUE(TChangeRecord::FromLine(line)) << "a torn line in " << file.path();
    }
    EXPECT_EQ(lines, std::size_t(Writers * Each));
}

TEST_F(ChangeRecordTest, AFailureNamesTheFileAndAHomelessRecordSaysSo)
{
    // A file where the folder should be.
    std::ofstream(Folder / "blocked") << "x";
    TChangeRecord blocked(Folder / "blocked", "KivoAdmin", "1");
    try {
        blocked.Append("host", "name", true, TChangeOutcome::Sent);
        FAIL() << "no error";
    } catch (const EKivoError& error) {
        EXPECT_NE(std::string(error.what()).find("blocked"), std::string::npos) << error.what();
    }
    TChangeRecord homeless({}, "KivoAdmin", "1");
    EXPECT_THROW(homeless.Append("host", "name", true, TChangeOutcome::Sent), EKivoError);
}

TEST_F(ChangeRecordTest, TheRecorderWritesSentOnToggledAndNotSentWithTheReasonOtherwise)
{
    TChangeRecord record(Folder, "KivoAdmin", "1");
    std::vector<std::string> errors;
    TChangeRecorder recorder(&record, "srv", [&](const std::string& e) { errors.push_back(e); });
    recorder.Raised("a", false);
    recorder.Status("a availability toggled", TStatusKind::Toggled);
    recorder.Raised("b", true);
    recorder.Status("Socket Error # 32\r\nBroken pipe", TStatusKind::Failed);
    recorder.Status("Disconnected", TStatusKind::Disconnected);
    recorder.NotSent("c", true, "");
    recorder.NotSent("d", true, TChangeRecorder::CancelledReason);
    recorder.Checked("a", false, true);

    const auto entries = record.ReadAll();
    ASSERT_EQ(entries.size(), 5u);
    const std::tuple<std::string, TChangeOutcome, std::string> expected[] = {
        { "a", TChangeOutcome::Sent, "" },
        { "b", TChangeOutcome::NotSent, "Socket Error # 32\r\nBroken pipe" },
        { "c", TChangeOutcome::NotSent, "Socket Error # 32\r\nBroken pipe" },
        { "d", TChangeOutcome::NotSent, TChangeRecorder::CancelledReason },
        { "a", TChangeOutcome::Confirmed, "" },
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Stream, std::get<0>(expected[i]));
        EXPECT_EQ(entries[i].Outcome, std::get<1>(expected[i]));
        EXPECT_EQ(entries[i].Reason, std::get<2>(expected[i]));
        EXPECT_EQ(entries[i].Host, "srv");
    }
    EXPECT_TRUE(errors.empty());

    // A record that cannot be written is a message, never an exception in the change's way.
    TChangeRecord homeless({}, "KivoAdmin", "1");
    TChangeRecorder failing(&homeless, "srv", [&](const std::string& e) { errors.push_back(e); });
    failing.Raised("a", true);
    EXPECT_NO_THROW(failing.Status("a availability toggled", TStatusKind::Toggled));
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
