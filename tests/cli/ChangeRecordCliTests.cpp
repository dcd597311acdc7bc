// SPDX-License-Identifier: MIT
// The command line's change record: every change is on disk by the time the program says it
// was sent, so a kill -9 right after loses nothing; and no password goes there in any form.
#include "CliRun.h"
#include "core/Base64.h"
#include "core/ChangeRecord.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string Password = "s3cret pass";

// Starts the command line with stderr on a pipe, reads until marker shows, then kills it with
// SIGKILL: no handler, no flush, nothing of it runs after. Returns what stderr said.
std::string KillWhenSaid(const std::vector<std::string>& args,
    const std::vector<std::string>& environment, const std::string& marker)
{
    int err[2];
    if (pipe(err) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv { const_cast<char*>(KIVOADMIN_CLI) };
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned
        = posix_spawn(&pid, KIVOADMIN_CLI, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (spawned != 0)
        return "not started";
    std::string said;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (said.find(marker) == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
        pollfd fd { err[0], POLLIN, 0 };
        if (poll(&fd, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, std::size_t(n));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(err[0]);
    return said;
}

// Every file under folder that holds the text as it is, in base64 or in hex.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text)
{
    std::string hex;
    for (const unsigned char c : text) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (const std::string& form : { text, EncodeBase64(text), hex })
            if (bytes.find(form) != std::string::npos)
                holding.push_back(entry.path().string());
    }
    return holding;
}

TEST(CliRecord, AKillRightAfterASendFindsItInTheRecordAndNoPasswordAnywhere)
{
    TAdminTestServer server({ "", 28400, Password, { "one\t1\t1", "two\t2\t1", "three\t3\t1" } });
    const std::string address = StartOnLoopback(server);
    TTempFolder home;
    const fs::path state = fs::path(home.Path()) / "state";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back("XDG_STATE_HOME=" + state.string());
    environment.push_back("XDG_CONFIG_HOME=" + home.Path() + "/config");
    environment.push_back("KIVO_ADMIN_PASSWORD=" + Password);

    // Three changes; killed the moment it says the first went.
    const std::string said
        = KillWhenSaid({ "--host", address, "set", "one", "two", "three", "off" }, environment,
            "one availability toggled\n");
    ASSERT_NE(said.find("one availability toggled\n"), std::string::npos) << said;

    const TChangeRecord record(state / "Kivo", "", "");
    const auto entries = record.ReadAll();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().Stream, "one");
    EXPECT_EQ(entries.front().Outcome, TChangeOutcome::Sent);
    EXPECT_FALSE(entries.front().Available);
    EXPECT_EQ(entries.front().Host, address);
    EXPECT_EQ(entries.front().Program, "kivoadmin-cli");

    // The rest, all the way this time; then nothing the program wrote holds the password.
    const TCliResult rest = RunCli({ { "--host", address, "set", "two", "three", "off" },
        { { "XDG_STATE_HOME", state.string() }, { "KIVO_ADMIN_PASSWORD", Password } } });
    EXPECT_EQ(rest.ExitCode, 0) << rest.Err;
    const auto all = record.ReadAll();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 2].Stream, "two");
    EXPECT_EQ(all.back().Stream, "three");
    EXPECT_EQ(FilesHolding(home.Path(), Password), std::vector<std::string>());
}

TEST(CliRecord, HistoryPrintsTheRecordFilteredByTimeAndHostAsTsvOrJson)
{
    TTempFolder home;
    const fs::path state = fs::path(home.Path()) / "state";
    TChangeRecord record(state / "Kivo", "KivoAdmin", "9.9");
    record.Append("alpha", "news", false, TChangeOutcome::Sent);
    record.Append("beta", std::string("caf\xE9\tbar", 8), true, TChangeOutcome::NotSent,
        "Socket Error # 111\r\nConnection refused");
    const auto history = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "history");
        return RunCli({ std::move(args), { { "XDG_STATE_HOME", state.string() } } });
    };

    const TCliResult all = history({});
    ASSERT_EQ(all.ExitCode, 0) << all.Err;
    const auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            result.push_back(text.substr(at, end - at));
        return result;
    };
    const auto tsv = lines(all.Out);
    ASSERT_EQ(tsv.size(), 2u) << all.Out;
    // Nine fields; a TAB or line break as its C escape, a byte that is not UTF-8 as \xHH.
    EXPECT_NE(tsv[0].find("\tKivoAdmin\t9.9\talpha\tnews\t0\tsent\t"), std::string::npos) << tsv[0];
    EXPECT_NE(
        tsv[1].find(
            "\tbeta\tcaf\\xe9\\tbar\t1\tnot sent\tSocket Error # 111\\r\\nConnection refused"),
        std::string::npos)
        << tsv[1];

    const TCliResult beta = history({ "--host", "beta", "--format", "json" });
    ASSERT_EQ(beta.ExitCode, 0) << beta.Err;
    EXPECT_EQ(beta.Out.find("alpha"), std::string::npos);
    EXPECT_NE(beta.Out.find("\"stream_base64\":\"Y2Fm6QliYXI=\""), std::string::npos) << beta.Out;
    EXPECT_EQ(beta.Out.front(), '[');

    const TCliResult later = history({ "--since", "2999-01-01" });
    EXPECT_EQ(later.ExitCode, 0);
    EXPECT_EQ(later.Out, "");
    const TCliResult earlier = history({ "--since", "2000-01-01T00:00Z" });
    EXPECT_EQ(lines(earlier.Out).size(), 2u);
    EXPECT_EQ(history({ "--since", "yesterday" }).ExitCode, 2);
    EXPECT_EQ(history({ "--format", "table" }).ExitCode, 2);
}

// History prints what a server sent as list prints it: nothing in it that a terminal would obey,
// in tsv or json; and a line of the record that would not write back is skipped, not an end.
TEST(CliRecord, HistoryEscapesWhatATerminalWouldObeyAsListDoes)
{
    TTempFolder home;
    const fs::path state = fs::path(home.Path()) / "state";
    struct TCase
    {
        std::string Bytes;
        std::string Tsv;
        std::string Json; // between the quotes
    };
    const TCase cases[] = {
        { "a\x1b[31mb", R"(a\x1b[31mb)", R"(a\u001b[31mb)" },
        { "bel\a", R"(bel\x07)", R"(bel\u0007)" },
        { "csi\xC2\x9B", R"(csi\xc2\x9b)", R"(csi\u009b)" },
        { "del\x7F", R"(del\x7f)", R"(del\u007f)" },
        { "rlo\xE2\x80\xAE", R"(rlo\xe2\x80\xae)", R"(rlo\u202e)" },
        { "caf\xE9\tbar", R"(caf\xe9\tbar)", "caf\xEF\xBF\xBD\\tbar" },
        { "back\\slash", R"(back\\slash)", R"(back\\slash)" },
        { "plain", "plain", "plain" },
    };
    TChangeRecord record(state / "Kivo", "KivoAdmin", "9.9");
    for (const TCase& test : cases)
        record.Append(test.Bytes, test.Bytes, true, TChangeOutcome::Sent);
    // One the fuzz target found: its time in a form that would not write back.
    std::ofstream(record.File(), std::ios::app)
        << R"({"available":false,"host":"6","outcome":"sent","program":"K","stream":"6Q",)"
        << R"("time_base64":"Y4F"})" << '\n';
    const auto history = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "history");
        return RunCli({ std::move(args), { { "XDG_STATE_HOME", state.string() } } });
    };

    const TCliResult tsv = history({});
    ASSERT_EQ(tsv.ExitCode, 0) << tsv.Err;
    const TCliResult json = history({ "--format", "json" });
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = tsv.Out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(tsv.Out.substr(at, end - at));
    ASSERT_EQ(lines.size(), std::size(cases)) << tsv.Out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& test = cases[i];
        SCOPED_TRACE(test.Tsv);
        // Host and stream, side by side.
        EXPECT_NE(
            lines[i].find("\t" + test.Tsv + "\t" + test.Tsv + "\t1\tsent\t"), std::string::npos)
            << lines[i];
        const std::string base64 = test.Json == test.Bytes
            ? ""
            : R"(,"stream_base64":")" + EncodeBase64(test.Bytes) + "\"";
        EXPECT_NE(json.Out.find(R"("host":")" + test.Json + "\""), std::string::npos) << json.Out;
        EXPECT_NE(
            json.Out.find(R"("stream":")" + test.Json + "\"" + base64 + ","), std::string::npos)
            << json.Out;
    }
    for (const std::string* out : { &tsv.Out, &json.Out }) {
        for (const unsigned char c : *out)
            EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
        EXPECT_EQ(out->find("\xC2\x9B"), std::string::npos);
        EXPECT_EQ(out->find("\xE2\x80\xAE"), std::string::npos);
    }
}

} // namespace
