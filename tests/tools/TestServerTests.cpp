// SPDX-License-Identifier: MIT
#include "core/TcpClient.h"
#include "support/AdminRun.h"
#include "support/AllocCounter.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using TKind = TAdminTestServer::TCommand::TKind;
using TStrs = std::vector<std::string>;

// The password holds a space and a tab, and the last record a byte above 127, so the tests carry
// both through the whole conversation unchanged.
TAdminTestServer::TOptions DemoOptions()
{
    TAdminTestServer::TOptions options;
    options.Password = "pa ss\tword";
    options.Records = { "news\t12\t1", "sport\t3\t0", std::string("caf\xe9\t0\t0") };
    return options;
}

// A plain client socket, for conversations the admin thread would never hold.
class TRawClient final
{
public:
    TRawClient()
        : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    { }
    ~TRawClient()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    // Needs no new descriptor: the socket was made by the constructor.
    bool Connect(const std::string& address)
    {
        sockaddr_in peer {};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(AdminPort);
        inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        return FFd >= 0 && connect(FFd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }

    bool Send(std::string_view bytes)
    {
        // send() may take only part of the bytes, so the rest is offered again until none is left.
        while (!bytes.empty()) {
            // With MSG_NOSIGNAL a connection the server has closed makes send() fail here; without
            // it SIGPIPE would end the test program.
            const ssize_t n = send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // What arrives until the server ends the connection (Closed) or the bound runs out.
    std::string Receive(std::size_t upTo, int timeoutMs = 10000)
    {
        std::string received;
        // Fixed once for the whole call, so bytes that trickle in do not extend the wait.
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.size() < upTo) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd { FFd, POLLIN, 0 };
            // A timeout and a poll error both end the wait with what has arrived so far, and
            // Closed stays as it was.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            // Takes no more than the caller asked for; later bytes stay in the socket for the next
            // call.
            const ssize_t n = recv(FFd, buffer, std::min(sizeof buffer, upTo - received.size()), 0);
            // A reset counts as closed too: TCP sends one instead of an orderly end when a socket
            // is closed with received bytes still unread.
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                Closed = true;
                break;
            }
            if (n < 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

    // Set only when a recv() meets the end of the connection. A call that already has its upTo
    // bytes returns without looking, so a test that wants to see the end asks for at least one
    // byte more than it expects.
    bool Closed = false;

private:
    int FFd;
};

// Lowers this process's descriptor limit and takes every free descriptor below it but spare
// ones, until destroyed.
class TDescriptorShortage final
{
public:
    explicit TDescriptorShortage(std::size_t spare)
    {
        getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit lowered = FSaved;
        // Lowering the soft limit to 256 at most keeps the number of files to open small. The hard
        // limit stays, so the destructor may raise the soft one again.
        lowered.rlim_cur = std::min<rlim_t>(FSaved.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &lowered);
        FTaken.reserve(256);
        // Each open() takes the lowest free descriptor, so the loop fills the gaps as well and
        // ends when none is left below the limit.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            FTaken.push_back(fd);
        // What was really freed: less than asked for if fewer descriptors could be taken. The test
        // checks it before relying on the shortage.
        Spare = std::min(spare, FTaken.size());
        for (std::size_t i = 0; i < Spare; ++i) {
            close(FTaken.back());
            FTaken.pop_back();
        }
    }
    ~TDescriptorShortage()
    {
        for (const int fd : FTaken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &FSaved);
    }
    TDescriptorShortage(const TDescriptorShortage&) = delete;
    TDescriptorShortage& operator=(const TDescriptorShortage&) = delete;

    std::size_t Spare = 0;

private:
    rlimit FSaved {};
    std::vector<int> FTaken;
};

// CPU time of all threads of the process together, so a server thread that spins shows up even
// while the test's own thread sleeps.
double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(TestServerTest, FullConversationChangesTheServersStateAndIsLogged)
{
    TAdminTestServer server(DemoOptions());
    std::vector<std::string> log;
    std::mutex logMutex;
    // The sink and the test's final checks take the same lock, so a line logged from another
    // thread never meets a read of the vector.
    server.SetLogSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    const auto address = StartOnLoopback(server);

    TAdminRun run(address, "pa ss\tword");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    EXPECT_EQ(run.Lists[0], DemoOptions().Records);
    run.Thread->SetToggleStream(std::string("caf\xe9"));
    run.Thread->SetToggleAvailable(true);
    run.Thread->SetTogglePending(true);
    ASSERT_TRUE(run.WaitForStatus(std::string("caf\xe9") + " availability toggled"));
    // The status above is the client's view. The server's own record must also hold the password,
    // the list request and the toggle before it is read below.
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
    // The toggle changed the last field of the third record from 0 to 1 and left the rest alone.
    EXPECT_EQ(server.Records()[2], std::string("caf\xe9\t0\t1"));

    std::lock_guard lock(logMutex);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("password (accepted)"), std::string::npos);
    EXPECT_EQ(log[0].find("pa ss"), std::string::npos); // the password never reaches the log
    EXPECT_NE(log[1].find("LISTGAMES"), std::string::npos);
    // The log shows unprintable bytes as escapes: the tab appears as a backslash and t, the byte
    // E9 as a backslash and xE9.
    EXPECT_NE(log[2].find("AVAILABLE\\tcaf\\xE9 1"), std::string::npos) << log[2];
}

TEST(TestServerTest, WrongPasswordIsRejected)
{
    TAdminTestServer server(DemoOptions());
    const auto address = StartOnLoopback(server);
    TAdminRun run(address, "guess");
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, "Invalid password", "Disconnected" }));
    ASSERT_TRUE(server.WaitForCommands(1, 10000));
    // A refused password is recorded as a command too, with Accepted false, so the wait for one
    // command above ends.
    EXPECT_FALSE(server.Commands()[0].Accepted);
}

TEST(TestServerTest, ServesClientsOneAfterAnotherAndSeveralAtOnce)
{
    TAdminTestServer server(DemoOptions());
    const auto address = StartOnLoopback(server);
    {
        // The block ends the first run completely before the others start: this is the
        // one-after-another half of the test.
        TAdminRun first(address, "pa ss\tword");
        first.Start();
        ASSERT_TRUE(first.PumpUntil([&] { return first.Lists.size() == 1; }));
        first.Stop();
    }
    std::vector<std::unique_ptr<TAdminRun>> runs;
    // All three are started before any of them is pumped, so their conversations are open
    // together.
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::make_unique<TAdminRun>(address, "pa ss\tword"));
        runs.back()->Start();
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->PumpUntil([&] { return run->Lists.size() == 1; }));
        EXPECT_EQ(run->Lists[0].size(), 3u);
    }
    // Asks each thread to end before waiting for any, so that they wind down side by side.
    for (auto& run : runs)
        run->Thread->Terminate();
    for (auto& run : runs)
        run->Thread->WaitFor();
}

TEST(TestServerTest, RunningOutOfDescriptorsNeitherSpinsNorStopsServing)
{
    // No descriptor at all, one (enough for the socket but not for the conversation's own
    // wake channel) and two (enough for that channel but not for the socket).
    for (const std::size_t spare : { 0u, 1u, 2u }) {
        SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
        TAdminTestServer server(DemoOptions());
        const auto address = StartOnLoopback(server);
        TRawClient client;
        {
            // Taken only after the server listens and the client has its socket, as both need
            // descriptors of their own. The block's end gives the descriptors back.
            const TDescriptorShortage shortage(spare);
            ASSERT_EQ(shortage.Spare, spare);
            // Completed by the kernel from the listen queue; the server cannot take it yet.
            ASSERT_TRUE(client.Connect(address));
            const double cpuBefore = ProcessCpuSeconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            const double cpu = ProcessCpuSeconds() - cpuBefore;
            const std::chrono::duration<double> wallTime
                = std::chrono::steady_clock::now() - wallBefore;
            // With a wait of 0.4 s the limit is 0.1 s of CPU time; a thread that kept retrying
            // would use close to 0.4 s.
            const double wall = wallTime.count();
            // Only the server's threads run meanwhile; a retrying accept loop would use a
            // whole core.
            EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s in " << wall << " s";
        }
        // Descriptors are free again: the waiting client is served.
        ASSERT_TRUE(client.Send("pa ss\tword\r\n"));
        // Exactly the four bytes of the reply, so the call returns as soon as they are there and
        // does not wait for the connection to end.
        EXPECT_EQ(client.Receive(4), "OK\r\n");
    }
}

TEST(TestServerTest, FailedConversationClosesTheClientsConnection)
{
    // One hundred bytes over the limit and without a line end, so the server has to give up on the
    // length alone.
    const std::string overlong(TTcpClient::MaxLineLength + 100, 'x');
    struct TCase
    {
        const char* Name;
        std::string Sent;
        std::string Reply;
    };
    const std::vector<TCase> cases {
        { "overlong password line", overlong, "" },
        { "overlong command line", "pa ss\tword\r\n" + overlong, "OK\r\n" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAdminTestServer server(DemoOptions());
        const auto address = StartOnLoopback(server);
        TRawClient client;
        ASSERT_TRUE(client.Connect(address));
        ASSERT_TRUE(client.Send(c.Sent));
        // Asks for one byte more than the reply, 1 in the first case and 5 in the second. Receive
        // then reads on until the server closes, which sets Closed, and a stray extra byte would
        // show in the comparison.
        EXPECT_EQ(client.Receive(c.Reply.size() + 1), c.Reply);
        EXPECT_TRUE(client.Closed) << "the server kept the failed conversation's connection";
    }
}

TEST(TestServerTest, ListRepliesShareOneCopyThatAvailableReplaces)
{
    auto options = DemoOptions();
    options.Records = TAdminTestServer::GenerateRecords(40000);
    // Four bytes for the record count that ReadInteger takes, then each record with one byte for
    // its line end. "stream-0000000", a tab, "0", a tab and "1" make 18 bytes, so 19 are added.
    // Counting low is right here: a copy of the real reply must reach the threshold.
    std::size_t replySize = 4;
    for (const auto& record : options.Records)
        replySize += record.size() + 1;
    auto expected = options.Records;
    TAdminTestServer server(options);
    const auto address = StartOnLoopback(server);
    TTcpClient client;
    client.Host = address;
    client.Port = AdminPort;
    client.Connect();
    client.WriteLn("pa ss\tword");
    ASSERT_EQ(client.ReadLn(), "OK");

    // Compares the served list line by line, so the test itself copies no whole reply.
    const auto listMatches = [&] {
        client.WriteLn("LISTGAMES");
        // With a wrong count the lines to follow cannot be matched to records, so the comparison
        // stops here.
        if (client.ReadInteger() != static_cast<std::int32_t>(expected.size()))
            return false;
        bool same = true;
        // The read stands to the left of &&, so each line is taken off the connection even after a
        // mismatch, and the next request starts at its own reply.
        for (const auto& record : expected)
            same = client.ReadLnView() == record && same;
        return same;
    };
    // Blocks as large as a whole reply, from here on.
    CountAllocationsFrom(replySize);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(listMatches());
    // One large block is allowed for the shared copy itself; a copy per request would make three.
    EXPECT_LE(CountedAllocations(), 1) << "a list reply was copied per request";

    // No answer is read for this command. It travels on the same connection ahead of the next list
    // request, so that list must already show the change.
    client.WriteLn("AVAILABLE\tstream-0000000");
    client.WriteInteger(1);
    expected[0] = "stream-0000000\t0\t1";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(listMatches());
    // The count was not restarted: one block for the copy before the change and one for the copy
    // that replaced it.
    EXPECT_LE(CountedAllocations(), 2) << "a list reply was copied per request";
    EXPECT_EQ(server.Records()[0], expected[0]);
    // Turns counting off again for the tests that follow in this program.
    CountAllocationsFrom(std::numeric_limits<std::size_t>::max());
}

} // namespace
