// SPDX-License-Identifier: MIT
// kivoadmin-cli.exe run as a script runs it (tests/cli's runner), against the test server on
// loopback: the list and a switch over Winsock, the password from each source through the
// Windows input calls, and the exit codes of a rejected password and of a password that never
// comes.
#include "CliRun.h"
#include "CliServer.h"

#include <gtest/gtest.h>

namespace {

using TKind = TAdminTestServer::TCommand::TKind;

enum class TSource { Environment, File, Stdin };

struct TSourceCase
{
    std::string Name;
    TSource Source;
    std::string Line; // the password's line as the source gives it
};

class CliPasswordSourceTest : public CliServerTest, public testing::WithParamInterface<TSourceCase>
{
};

// No --format: standard output is a pipe, not a console, so the list comes as tsv.
TEST_P(CliPasswordSourceTest, ListsTheStreamsAsTheServerSentThem)
{
    const auto& c = GetParam();
    const TTempFolder folder;
    TCliRun run({ "--host", FAddress });
    switch (c.Source) {
    case TSource::Environment:
        run.Environment = { { "KIVO_ADMIN_PASSWORD", c.Line } };
        break;
    case TSource::File:
        run.Args.insert(run.Args.end(), { "--password-file", folder.Write("pw", c.Line) });
        break;
    case TSource::Stdin:
        run.Args.push_back("--password-stdin");
        run.Stdin = c.Line;
        break;
    }
    run.Args.push_back("list");
    const TCliResult result = RunCli(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, Tsv(Records));
    EXPECT_EQ(result.Err, ProgressTexts);
    const auto commands = FServer.Commands();
    ASSERT_EQ(commands.size(), 2U);
    EXPECT_TRUE(commands[0].Accepted);
    EXPECT_EQ(commands[1].Kind, TKind::ListGames);
}

INSTANTIATE_TEST_SUITE_P(Sources, CliPasswordSourceTest,
    testing::Values(TSourceCase { "Environment", TSource::Environment, Password },
        TSourceCase { "FileWithCrLf", TSource::File, Password + "\r\nsecond line\r\n" },
        TSourceCase { "StdinWithoutLineEnd", TSource::Stdin, Password },
        TSourceCase { "StdinWithLf", TSource::Stdin, Password + "\n" }),
    [](const auto& info) { return info.param.Name; });

struct TSetCase
{
    std::string Name;
    std::string Stream;
    std::string Value;
    int ExitCode;
    std::vector<std::string> RecordsAfter;
};

class CliSetTest : public CliServerTest, public testing::WithParamInterface<TSetCase>
{
};

TEST_P(CliSetTest, SwitchesOnlyAStreamTheServerLists)
{
    const auto& c = GetParam();
    const TCliResult result = RunCli({ { "--host", FAddress, "set", c.Stream, c.Value },
        { { "KIVO_ADMIN_PASSWORD", Password } } });
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    // Password and LISTGAMES, then the change when the stream is listed.
    const std::size_t commands = c.ExitCode == 0 ? 3 : 2;
    ASSERT_TRUE(FServer.WaitForCommands(commands, 10000));
    EXPECT_EQ(FServer.Commands().size(), commands);
    EXPECT_EQ(FServer.Records(), c.RecordsAfter);
}

INSTANTIATE_TEST_SUITE_P(Streams, CliSetTest,
    testing::Values(TSetCase { "Off", "Jazz Lounge", "off", 0,
                        { "Morning News\t128\t1", "Jazz Lounge\t42\t0", "Kids Cartoons\t0\t0" } },
        TSetCase { "On", "Kids Cartoons", "on", 0,
            { "Morning News\t128\t1", "Jazz Lounge\t42\t1", "Kids Cartoons\t0\t1" } },
        TSetCase { "NotListed", "Jazz", "off", 5, Records }),
    [](const auto& info) { return info.param.Name; });

TEST_F(CliServerTest, ARejectedPasswordExitsWithFour)
{
    const TCliResult result
        = RunCli({ { "--host", FAddress, "list" }, { { "KIVO_ADMIN_PASSWORD", "wrong" } } });
    EXPECT_EQ(result.ExitCode, 4);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err,
        "Connected successfully, Authorizing...\nInvalid password\nDisconnected\n"
        "kivoadmin-cli: the server rejected the password\n");
}

// Two servers at once, each on a connection and admin thread of its own, and two changes queued
// for each: every server takes both, and the merged list shows them under each host.
TEST_F(CliServerTest, SetsSeveralStreamsOnSeveralServersAndListsThemMerged)
{
    TAdminTestServer second({ "", AdminPort, Password, Records });
    const std::string secondAddress = StartOnLoopback(second);
    const std::vector<std::pair<std::string, std::string>> environment { { "KIVO_ADMIN_PASSWORD",
        Password } };
    const TCliResult set = RunCli({ { "--host", FAddress, "--host", secondAddress, "-q", "set",
                                        "Jazz Lounge", "Kids Cartoons", "off" },
        environment });
    EXPECT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_EQ(set.Err, "");
    for (auto* server : { &FServer, &second }) {
        ASSERT_TRUE(server->WaitForCommands(4, 10000));
        EXPECT_EQ(server->Commands().size(), 4U);
    }

    const TCliResult list
        = RunCli({ { "--host", FAddress, "--host", secondAddress, "-q", "list" }, environment });
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    std::string expected;
    for (const auto& host : { FAddress, secondAddress })
        expected += host + "\tMorning News\t128\t1\n" + host + "\tJazz Lounge\t42\t0\n" + host
            + "\tKids Cartoons\t0\t0\n";
    EXPECT_EQ(list.Out, expected);
}

// A writer that holds standard input open and never sends a line: the wait ends at the time-out.
TEST_F(CliServerTest, APasswordThatNeverComesExitsWithSix)
{
    TCliRun run({ "--host", FAddress, "--password-stdin", "--timeout", "1", "list" });
    run.HoldStdinOpen = true;
    const TCliResult result = RunCli(run);
    EXPECT_EQ(result.ExitCode, 6);
    EXPECT_EQ(result.Err, "kivoadmin-cli: no password line from standard input in time\n");
    EXPECT_TRUE(FServer.Commands().empty());
}

} // namespace
