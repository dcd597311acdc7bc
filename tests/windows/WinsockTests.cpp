// SPDX-License-Identifier: MIT
// The Winsock socket layer under the real TTcpClient, admin thread and test server: the same
// framing, status texts and stops as on Linux, with Windows' own error numbers.
#include "LoopbackWin.h"
#include "core/KivoError.h"
#include "core/SocketApi.h"
#include "core/TcpClient.h"
#include "support/AdminRun.h"
#include "test-server/AdminTestServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

using namespace std::chrono_literals;
using TStrs = std::vector<std::string>;

// One connection's server side, run by a script on a thread of its own. Every wait of the
// script is a TTcpClient wait, so the destructor can always cut it short.
class TScriptServer final
{
public:
    using TScript = std::function<void(TTcpClient& peer)>;

    // The listener is open before the thread starts, so a client can connect to Address() as soon
    // as the constructor returns, even if the thread has not reached Accept yet.
    explicit TScriptServer(TScript script)
    {
        // The port is the same on every attempt, so only the address can vary. A Listen that fails
        // leaves NoSocket in FListener and the loop moves on to the next address.
        for (int attempt = 0; attempt < 1000 && FListener == SocketApi::NoSocket; ++attempt) {
            FAddress = NextLoopbackAddress();
            std::uint32_t ip = 0;
            int error = 0;
            SocketApi::ParseIPv4(FAddress, ip);
            FListener = SocketApi::Listen(ip, AdminPort, error);
        }
        if (FListener == SocketApi::NoSocket)
            throw std::runtime_error("no free loopback address");
        // Started in the constructor's body, when all members are initialized, including FFailure,
        // which is declared after FThread. The thread uses this object through its pointer, so it
        // has to be joined before the members go.
        FThread = std::thread([this, script = std::move(script)] {
            try {
                // Woken here means the destructor ran before a client came: the script is skipped
                // and no failure is recorded.
                if (SocketApi::Wait(FListener, false, FStop) == SocketApi::TWait::Woken)
                    return;
                std::string peer;
                int error = 0;
                const auto socket = SocketApi::Accept(FListener, peer, error);
                if (socket == SocketApi::NoSocket)
                    throw std::runtime_error("accept failed: " + std::to_string(error));
                FPeer.Attach(socket);
                script(FPeer);
            } catch (...) {
                // An exception that left the thread's function would end the whole process, so it
                // is kept here until Join raises it on the test's thread.
                FFailure = std::current_exception();
            }
        });
    }

    ~TScriptServer()
    {
        // The thread may be waiting for a client or be inside the script, and the destructor does
        // not know which. The signal ends the first wait, the interrupt the second. Only after the
        // join is the listener closed, since the thread may use it until then.
        FStop.Signal();
        FPeer.Interrupt();
        // Not joinable once Join() has been called, as joining twice would throw.
        if (FThread.joinable())
            FThread.join();
        SocketApi::Close(FListener);
    }

    const std::string& Address() const { return FAddress; }

    // Waits for the script to end and re-raises what it threw.
    void Join()
    {
        // The join comes first, so FFailure is read only after the thread's last write to it and
        // needs no lock. Call this at most once per server.
        FThread.join();
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    std::string FAddress;
    SocketApi::TSocket FListener = SocketApi::NoSocket;
    SocketApi::TWakeChannel FStop;
    // Used by the script on its thread and interrupted by the destructor from another.
    TTcpClient FPeer;
    std::thread FThread;
    std::exception_ptr FFailure;
};

// The text of the failure f raises, or a marker when it raises none.
std::string ErrorOf(const std::function<void()>& f)
{
    // Only EKivoError becomes text. Another exception type passes through and fails the calling
    // test.
    try {
        f();
    } catch (const EKivoError& error) {
        return error.what();
    }
    return "(no error)";
}

void ConnectTo(TTcpClient& client, const std::string& address)
{
    client.Host = address;
    client.Port = AdminPort;
    client.Connect();
}

TEST(WinsockTest, AConversationWithTheTestServer)
{
    TAdminTestServer server({ "", AdminPort, "secret", { "news\t3\t1", "jazz\t0\t0" } });
    const std::string address = StartOnLoopback(server);
    TAdminRun run(address, "secret");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    EXPECT_EQ(run.Lists[0], (TStrs { "news\t3\t1", "jazz\t0\t0" }));

    ASSERT_TRUE(RaiseToggleRequest(*run.Thread, "jazz", true));
    ASSERT_TRUE(run.WaitForStatus("jazz availability toggled"));
    // The toggled status shows the client's side only. Waiting for the server's third command
    // before stopping keeps the checks of its records and commands from running too early.
    ASSERT_TRUE(server.WaitForCommands(3, 10000));
    run.Stop();
    EXPECT_EQ(run.Statuses,
        (TStrs { ConnectedText, AuthorizedText, "jazz availability toggled", "Disconnected" }));
    EXPECT_EQ(server.Records(), (TStrs { "news\t3\t1", "jazz\t0\t1" }));
    const auto commands = server.Commands();
    ASSERT_EQ(commands.size(), 3U);
    EXPECT_TRUE(commands[0].Accepted);
    EXPECT_EQ(commands[2].Argument, "jazz");
    EXPECT_EQ(commands[2].Value, 1);
}

TEST(WinsockTest, RejectedPasswordEndsTheConversation)
{
    TAdminTestServer server({ "", AdminPort, "secret", {} });
    TAdminRun run(StartOnLoopback(server), "wrong");
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, "Invalid password", "Disconnected" }));
    EXPECT_TRUE(run.Lists.empty());
}

TEST(WinsockTest, RefusedConnectReportsWindowsErrorNumber)
{
    // Bound but not listening: a connect to it is refused. The test's own sockets need Winsock
    // started, as each case runs in a process of its own.
    WSADATA winsock;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    std::string address;
    SOCKET holder = INVALID_SOCKET;
    for (int attempt = 0; attempt < 1000 && holder == INVALID_SOCKET; ++attempt) {
        address = NextLoopbackAddress();
        holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(AdminPort);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        // A failed bind gives the socket back and resets holder, which both keeps the loop going
        // and lets the check after it notice that no address was found.
        if (bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            closesocket(holder);
            holder = INVALID_SOCKET;
        }
    }
    ASSERT_NE(holder, INVALID_SOCKET);
    TAdminRun run(address, "pw");
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    // Held until the run has ended, so that the address stays taken and nothing else can start
    // listening there while the client connects.
    closesocket(holder);
    EXPECT_EQ(run.Statuses,
        (TStrs { "Socket Error # " + std::to_string(WSAECONNREFUSED) + "\r\nConnection refused.",
            "Disconnected" }));
    EXPECT_FALSE(run.Thread->GetConnected());
}

TEST(WinsockTest, StopEndsTheWaitForAServerThatNeverAnswers)
{
    // Declared before the server on purpose: locals are destroyed in reverse order, so the
    // server's destructor joins the script thread before the promise it uses goes away.
    std::promise<void> passwordRead;
    TScriptServer server([&](TTcpClient& peer) {
        peer.ReadLn();
        passwordRead.set_value();
        peer.ReadLn(); // nothing more comes until the test ends
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    auto waiting = passwordRead.get_future();
    // A zero wait only polls the future, so the pump is not blocked. Once it is ready, the server
    // has read a line and will send no reply, which leaves the client waiting.
    ASSERT_TRUE(run.PumpUntil([&] { return waiting.wait_for(0s) == std::future_status::ready; }));
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // a bound that catches a hang
    EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, "Disconnected" }));
}

TEST(WinsockTest, InterruptCutsAReadShort)
{
    TScriptServer server([](TTcpClient& peer) { peer.ReadLn(); });
    TTcpClient client;
    ConnectTo(client, server.Address());
    // The async policy forces a separate thread. A deferred call would not start until get(), and
    // the timeout check below could not show a blocked read.
    auto read = std::async(std::launch::async, [&] {
        try {
            client.ReadLn();
        } catch (const TStopRequested&) {
            return true;
        }
        return false;
    });
    EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout); // really waiting
    client.Interrupt();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(read.get());
}

struct TFramingCase
{
    std::string Name;
    std::string Sent; // by the server, which then closes
    TStrs Lines; // read by the client
    std::string Error; // of the next read
};

class WinsockFramingTest : public testing::TestWithParam<TFramingCase>
{
};

TEST_P(WinsockFramingTest, LinesAsOnLinux)
{
    const auto& c = GetParam();
    TScriptServer server([&](TTcpClient& peer) {
        peer.Write(c.Sent);
        peer.Disconnect();
    });
    TTcpClient client;
    ConnectTo(client, server.Address());
    // The listed lines must come out in order before the failure is checked, so a case with no
    // lines expects its very first read to fail.
    for (const auto& line : c.Lines)
        EXPECT_EQ(client.ReadLn(), line);
    EXPECT_EQ(ErrorOf([&] { client.ReadLn(); }), c.Error);
}

const std::string Closed = "Connection Closed Gracefully.";

// Only the one CR directly before LF is dropped: "mid\rdle\n" keeps its CR, and "\r\r\n" reads as
// "\r". A line of 16384 characters passes, one of 16385 fails. With "abc" and no LF, the first
// read after the close returns an empty line, and the next one raises the error.
INSTANTIATE_TEST_SUITE_P(Framing, WinsockFramingTest,
    testing::Values(TFramingCase { "CrBeforeLfDropped", "OK\r\nmid\rdle\n\r\r\n",
                        { "OK", "mid\rdle", "\r" }, Closed },
        TFramingCase {
            "LongestLine", std::string(16384, 'a') + "\n", { std::string(16384, 'a') }, Closed },
        TFramingCase {
            "LineTooLong", std::string(16385, 'a') + "\n", {}, "Max line length exceeded." },
        TFramingCase { "PartLineThenClose", "abc", { "" }, Closed }),
    [](const auto& info) { return info.param.Name; });

TEST(WinsockTest, IntegersInNetworkByteOrderBothWays)
{
    std::string received;
    TScriptServer server([&](TTcpClient& peer) {
        // The explicit length of 12 is needed because the data starts with a zero byte, where a
        // plain literal would end. The three groups of four bytes, high byte first, read as 2, -1
        // and INT32_MIN.
        peer.Write(std::string("\x00\x00\x00\x02\xFF\xFF\xFF\xFF\x80\x00\x00\x00", 12));
        received = peer.ReadLn();
        received += std::to_string(peer.ReadInteger());
    });
    TTcpClient client;
    ConnectTo(client, server.Address());
    EXPECT_EQ(client.ReadInteger(), 2);
    EXPECT_EQ(client.ReadInteger(), -1);
    EXPECT_EQ(client.ReadInteger(), INT32_MIN);
    client.WriteLn("AVAILABLE\tnews");
    client.WriteInteger(-2);
    // Joining makes received complete and free to read here, and raises anything the script threw,
    // instead of leaving only a puzzling mismatch below.
    server.Join();
    EXPECT_EQ(received, "AVAILABLE\tnews-2");
}

TEST(WinsockTest, CommonErrorsKeepTheirTextsUnderWindowsNumbers)
{
    const std::pair<int, const char*> cases[] = {
        { WSAECONNREFUSED, "Connection refused." },
        { WSAETIMEDOUT, "Connection timed out." },
        { WSAECONNRESET, "Connection reset by peer." },
        { WSAECONNABORTED, "Software caused connection abort." },
        { WSAENETUNREACH, "Network is unreachable." },
        { WSAEHOSTUNREACH, "No route to host." },
        { WSAEHOSTDOWN, "Host is down." },
        { WSAENETRESET, "Net dropped connection or reset." },
    };
    for (const auto& [code, description] : cases)
        EXPECT_EQ(SocketApi::SocketErrorText(code),
            "Socket Error # " + std::to_string(code) + "\r\n" + description);

    // Other codes take Windows' own description, without its line end.
    const std::string other = SocketApi::SocketErrorText(WSAEACCES);
    // WSAEACCES is 10013. The description after the line break comes from Windows and may vary
    // with its language, so only the prefix and the missing line end are checked.
    EXPECT_TRUE(other.starts_with("Socket Error # 10013\r\n")) << other;
    EXPECT_FALSE(other.ends_with("\n"));
}

} // namespace
