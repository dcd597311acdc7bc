/*
 * Drives the admin client thread against a TAdminTestServer listening on loopback and checks both
 * ends of the conversation. The client's side shows in the lists and statuses its run collects;
 * the server's side shows in its commands, records and log lines. Each test starts the server
 * first, because the client needs the address that this returns. Waits are bounded and tied to a
 * condition, since client and server work on threads of their own.
 */
#include <gtest/gtest.h>

#include <future>

#include "AdminRun.h"
#include "AdminTestServer.h"
#include "Loopback.h"

namespace {

using TKind = TAdminTestServer::TCommand::TKind;
using TStrs = std::vector<std::string>;

TAdminTestServer::TOptions DemoOptions()
{
    TAdminTestServer::TOptions options;
    options.Password = "pa ss\tword";
    options.Records = {"news\t12\t1", "sport\t3\t0", std::string("caf\xe9\t0\t0")};
    return options;
}

TEST(TestServerTest, FullConversationChangesTheServersStateAndIsLogged)
{
    TAdminTestServer server(DemoOptions());
    std::vector<std::string> log;
    std::mutex logMutex;
    server.SetLogSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    const auto address = StartOnLoopback(server);

    TAdminRun run(address, "pa ss\tword");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    EXPECT_EQ(run.Lists[0], DemoOptions().Records);
    // The name and the wanted state go in before the pending flag, because the flag is what lets
    // the thread pick the request up.
    run.Thread->SetToggleStream(std::string("caf\xe9"));
    run.Thread->SetToggleAvailable(true);
    run.Thread->SetTogglePending(true);
    ASSERT_TRUE(run.WaitForStatus(std::string("caf\xe9") + " availability toggled"));
    // The client reports a toggle once it has sent it, without an answer from the server, so the
    // server's own count must be awaited before its state is read.
    ASSERT_TRUE(server.WaitForCommands(3, 10000));
    run.Stop();

    const auto commands = server.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].Kind, TKind::Password);
    EXPECT_TRUE(commands[0].Accepted);
    EXPECT_EQ(commands[1].Kind, TKind::ListGames);
    EXPECT_EQ(commands[2].Kind, TKind::Available);
    EXPECT_EQ(commands[2].Argument, std::string("caf\xe9"));
    EXPECT_EQ(commands[2].Value, 1);
    EXPECT_EQ(server.Records()[2], std::string("caf\xe9\t0\t1"));

    std::lock_guard lock(logMutex);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("password (accepted)"), std::string::npos);
    EXPECT_EQ(log[0].find("pa ss"), std::string::npos); // the password never reaches the log
    EXPECT_NE(log[1].find("LISTGAMES"), std::string::npos);
    // The log shows the tab and the byte 0xE9 as escapes, so a name cannot break a log line.
    EXPECT_NE(log[2].find("AVAILABLE\\tcaf\\xE9 1"), std::string::npos) << log[2];
}

TEST(TestServerTest, WrongPasswordIsRejected)
{
    TAdminTestServer server(DemoOptions());
    const auto address = StartOnLoopback(server);
    TAdminRun run(address, "guess");
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.Statuses, (TStrs {ConnectedText, "Invalid password", "Disconnected"}));
    ASSERT_TRUE(server.WaitForCommands(1, 10000));
    EXPECT_FALSE(server.Commands()[0].Accepted);
}

TEST(TestServerTest, ServesClientsOneAfterAnotherAndSeveralAtOnce)
{
    TAdminTestServer server(DemoOptions());
    const auto address = StartOnLoopback(server);
    {
        TAdminRun first(address, "pa ss\tword");
        first.Start();
        ASSERT_TRUE(first.PumpUntil([&] { return first.Lists.size() == 1; }));
        first.Stop();
    }
    std::vector<std::unique_ptr<TAdminRun>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::make_unique<TAdminRun>(address, "pa ss\tword"));
        runs.back()->Start();
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->PumpUntil([&] { return run->Lists.size() == 1; }));
        EXPECT_EQ(run->Lists[0].size(), 3u);
    }
    // Every thread is asked to stop before the first wait, so they wind down side by side.
    for (auto& run : runs)
        run->Thread->Terminate();
    for (auto& run : runs)
        run->Thread->WaitFor();
}

} // namespace
