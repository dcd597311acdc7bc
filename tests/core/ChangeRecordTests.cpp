// SPDX-License-Identifier: MIT
// The change record on disk: one whole JSON line per entry, exact name bytes, owner-only files,
// a roll-over that keeps a few files, and a failure that says where and why.
#include "core/ChangeRecord.h"
#include "core/KivoError.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// Writers at once, far beyond what the kept files hold: each roll moves the file the name stands
// for, never one that was rolled already, so the kept files are full ones and the newest entries
// are all there.
TEST_F(ChangeRecordTest, WritersAtOnceRollOnlyTheCurrentFileSoTheKeptFilesAreFull)
{
    const std::string name(1000, 'r');
    constexpr int Writers = 4;
    constexpr int Each = 3000;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.emplace_back([&, writer] {
            TChangeRecord record(Folder, "writer", "1");
            char tail[16];
            for (int i = 0; i < Each; ++i) {
                std::snprintf(tail, sizeof tail, "%d/%04d", writer, i);
                record.Append("host", name + tail, true, TChangeOutcome::Sent);
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    std::set<std::string> kept;
    std::size_t lines = 0;
    std::uintmax_t bytes = 0;
    for (const auto& file : fs::directory_iterator(Folder)) {
        bytes += fs::file_size(file.path());
        for (const std::string& line : Lines(file.path())) {
            ++lines;
            const auto entry = TChangeRecord::FromLine(line);
            ASSERT_TRUE(entry) << "a torn line in " << file.path();
            EXPECT_TRUE(kept.insert(entry->Stream.substr(name.size())).second)
                << entry->Stream.substr(name.size()) << " twice";
        }
    }
    ASSERT_GT(lines, 0u);
    // Every line is as long as any other: the current file and the kept ones hold this many.
    const std::uintmax_t lineBytes = bytes / lines;
    const std::uintmax_t fullFiles
        = TChangeRecord::KeptFiles * (TChangeRecord::RollBytes / lineBytes);
    std::printf("kept %zu of %d entries; %d full files hold %ju\n", kept.size(), Writers * Each,
        TChangeRecord::KeptFiles, fullFiles);
    EXPECT_GE(kept.size(), fullFiles);
    for (int writer = 0; writer < Writers; ++writer)
        EXPECT_TRUE(kept.count(std::to_string(writer) + "/" + std::to_string(Each - 1)))
            << "the last entry of writer " << writer << " is lost";
}

// A reader beside writers that roll reads the record as it stood at one moment: each writer's
// entries once each, in order, with no gap.
TEST_F(ChangeRecordTest, AReaderBesideRollingWritersSeesEachEntryOnceInOrder)
{
    const std::string name(20000, 'x'); // some fifty entries a file: a roll every few reads
    constexpr int Writers = 2;
    constexpr int Each = 600;
    std::atomic<int> running = Writers;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.emplace_back([&, writer] {
            TChangeRecord record(Folder, "writer", "1");
            for (int i = 0; i < Each; ++i)
                record.Append("host", std::to_string(writer) + "/" + std::to_string(i) + name, true,
                    TChangeOutcome::Sent);
            --running;
        });
    const TChangeRecord reader(Folder, "reader", "1");
    int reads = 0;
    std::string fault;
    while (running > 0 && fault.empty()) {
        std::map<int, int> last; // writer, its last entry seen
        for (const TChangeEntry& entry : reader.ReadAll()) {
            const int writer = std::stoi(entry.Stream);
            const int i = std::stoi(entry.Stream.substr(entry.Stream.find('/') + 1));
            if (const auto seen = last.find(writer); seen != last.end() && i != seen->second + 1)
                fault = "writer " + std::to_string(writer) + ": entry " + std::to_string(i)
                    + " after " + std::to_string(seen->second);
            last[writer] = i;
        }
        ++reads;
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(fault, "") << "in read " << reads;
}

// Another program that holds the record's lock makes a write or a read fail after a while,
// with the reason, instead of a caller that waits for as long as it holds it.
TEST_F(ChangeRecordTest, ALockHeldElsewhereFailsAWriteOrAReadWithinTheBound)
{
    TChangeRecord record(Folder, "KivoAdmin", "1");
    record.Append("host", "first", true, TChangeOutcome::Sent);
    const int holder = open(record.File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::pair<std::string, std::function<void()>> cases[] = {
        { "cannot be written: another program keeps it busy",
            [&] { record.Append("host", "second", true, TChangeOutcome::Sent); } },
        { "cannot be read: another program keeps it busy", [&] { (void)record.ReadAll(); } },
    };
    for (const auto& [expected, call] : cases) {
        auto ended = std::async(std::launch::async, [&call] {
            try {
                call();
                return std::string("no error");
            } catch (const EKivoError& error) {
                return std::string(error.what());
            }
        });
        if (ended.wait_for(TChangeRecord::LockWait + std::chrono::seconds(30))
            != std::future_status::ready) {
            flock(holder, LOCK_UN); // lets the call end, so the test can
            FAIL() << "still waiting for the lock, for: " << expected;
        }
        const std::string message = ended.get();
        EXPECT_NE(message.find(expected), std::string::npos) << message;
        EXPECT_NE(message.find(record.File().string()), std::string::npos) << message;
    }
    close(holder);
    record.Append("host", "third", true, TChangeOutcome::Sent);
    EXPECT_EQ(record.ReadAll().size(), 2u);
}

// What another user could plant where the record goes is refused, for a write and a read alike;
// the user's own folder and file, left open to others, are made the user's alone again.
TEST_F(ChangeRecordTest, APlantedFolderOrFileIsRefusedAndOurOwnIsMadePrivate)
{
    const fs::path state = Folder / "Kivo";
    const fs::path elsewhere = Folder / "elsewhere";
    const auto plantFileLink = [&] {
        fs::create_directory(state);
        chmod(state.c_str(), 0700);
        fs::create_directory(elsewhere);
        std::ofstream(elsewhere / "target") << "";
        fs::create_symlink(elsewhere / "target", state / TChangeRecord::FileName);
    };
    const auto plantKeptLink = [&] {
        fs::create_directory(state);
        chmod(state.c_str(), 0700);
        fs::create_directory(elsewhere);
        std::ofstream(elsewhere / "target") << "";
        fs::create_symlink(elsewhere / "target", state / "changes.1.jsonl");
    };
    const auto plantFolderLink = [&] {
        fs::create_directory(elsewhere);
        chmod(elsewhere.c_str(), 0700);
        fs::create_directory_symlink(elsewhere, state);
    };
    const auto openFolder = [&] {
        fs::create_directory(state);
        chmod(state.c_str(), 0777);
    };
    const auto openFile = [&] {
        fs::create_directory(state);
        chmod(state.c_str(), 0700);
        std::ofstream(state / TChangeRecord::FileName) << "";
        chmod((state / TChangeRecord::FileName).c_str(), 0666);
    };
    const auto othersFile = [&] {
        openFile();
        chmod((state / TChangeRecord::FileName).c_str(), 0600);
        return chown((state / TChangeRecord::FileName).c_str(), 4242, 4242) == 0;
    };
    const auto othersFolder = [&] {
        fs::create_directory(state);
        chmod(state.c_str(), 0700);
        return chown(state.c_str(), 4242, 4242) == 0;
    };
    struct TCase
    {
        const char* Name;
        std::function<bool()> Plant; // false: cannot be planted by this user
        const char* Refused; // the reason, or nullptr when the record works
        bool KeptFile; // the planted file is a kept one: only a read opens it
    };
    const TCase cases[] = {
        { "file link", [&] { return plantFileLink(), true; }, "it is a symbolic link", false },
        { "kept file link", [&] { return plantKeptLink(), true; }, "it is a symbolic link", true },
        { "folder link", [&] { return plantFolderLink(), true; }, "it is a symbolic link", false },
        { "folder 0777", [&] { return openFolder(), true; }, nullptr, false },
        { "file 0666", [&] { return openFile(), true; }, nullptr, false },
        { "another user's file", othersFile, "it belongs to another user", false },
        { "another user's folder", othersFolder, "it belongs to another user", false },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        fs::remove_all(state);
        fs::remove_all(elsewhere);
        if (!test.Plant()) {
            std::printf("skipped \"%s\": only root can give a file away\n", test.Name);
            continue;
        }
        TChangeRecord record(state, "KivoAdmin", "1");
        const auto message = [&](const std::function<void()>& call) {
            try {
                call();
                return std::string();
            } catch (const EKivoError& error) {
                return std::string(error.what());
            }
        };
        const std::string wrote
            = message([&] { record.Append("host", "name", true, TChangeOutcome::Sent); });
        const std::string read = message([&] { (void)record.ReadAll(); });
        if (!test.Refused) {
            EXPECT_EQ(wrote, "");
            EXPECT_EQ(read, "");
            struct stat folder
            {
            }, file {};
            ASSERT_EQ(lstat(state.c_str(), &folder), 0);
            ASSERT_EQ(lstat(record.File().c_str(), &file), 0);
            EXPECT_EQ(folder.st_mode & 07777, 0700u);
            EXPECT_EQ(file.st_mode & 07777, 0600u);
            continue;
        }
        if (!test.KeptFile) {
            EXPECT_NE(
                wrote.find(std::string("cannot be written: ") + test.Refused), std::string::npos)
                << wrote;
        }
        EXPECT_NE(read.find(std::string("cannot be read: ") + test.Refused), std::string::npos)
            << read;
        // Nothing went through the link.
        if (fs::exists(elsewhere / "target")) {
            EXPECT_EQ(fs::file_size(elsewhere / "target"), 0u);
        }
        EXPECT_FALSE(fs::exists(elsewhere / TChangeRecord::FileName));
    }
}
#endif

// A line reads as an entry only when that entry writes back as a line that reads the same: the
// time as we write it, program and version as plain text; the names in either form.
TEST(ChangeRecordLine, ALineReadsOnlyAsAnEntryThatWritesBack)
{
    const std::string rest = R"("available":false,"host":"6","outcome":"sent","stream":"6Q")";
    const std::string time = R"("time":"2026-12-14T22:35:01.123Z")";
    const std::pair<std::string, bool> cases[] = {
        { "{" + rest + "," + time + R"(,"program":"K","version":"1"})", true },
        { "{" + rest + "," + time + R"(,"stream_base64":"Y4E=","user_base64":"/w=="})", true },
        { "{" + rest + R"(,"program":"K","time_base64":"Y4F"})", false },
        { "{" + rest + R"(,"time":"2026-12-14T22:35:01.123Z","time_base64":"Y4F"})", false },
        { "{" + rest + "," + time + R"(,"program_base64":"Y4F"})", false },
        { "{" + rest + "," + time + R"(,"version_base64":"MQ=="})", false },
        { "{" + rest + "," + time + R"(,"program":7})", false },
        { "{" + rest + R"(,"time":"2026-12-14T22:35:01Z"})", false },
        { "{" + rest + R"(,"time":"2026-12-14 22:35:01.123Z"})", false },
        { "{" + rest + R"(,"time":"2026-12-14T22:35:01.123Zx"})", false },
        { "{" + rest + R"(,"time":"yesterday"})", false },
        { "{" + rest + R"(,"time":20261214})", false },
    };
    for (const auto& [line, reads] : cases) {
        SCOPED_TRACE(line);
        const auto entry = TChangeRecord::FromLine(line);
        EXPECT_EQ(bool(entry), reads);
        if (!entry)
            continue;
        std::string written;
        ASSERT_NO_THROW(written = TChangeRecord::ToLine(*entry));
        const auto again = TChangeRecord::FromLine(written);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(again->Time, entry->Time);
        EXPECT_EQ(again->Stream, entry->Stream);
        EXPECT_EQ(again->User, entry->User);
        EXPECT_EQ(again->Program, entry->Program);
        EXPECT_EQ(again->Version, entry->Version);
    }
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
