// SPDX-License-Identifier: MIT
#include "core/KivoError.h"
#include "core/SocketSystemCalls.h"
#include "core/TcpClient.h"
#include "core/UnitAdminThread.h"
#include "support/Loopback.h"
#include "support/ScriptedServer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

const std::string Closed = "Connection Closed Gracefully.";
const std::string TooLong = "Max line length exceeded.";

// Host and Port are set before Connect uses them. A failed connect throws out of here, so tests
// that expect one wrap this call in ErrorOf.
void ConnectTo(TTcpClient& client, const std::string& address)
{
    client.Host = address;
    client.Port = AdminPort;
    client.Connect();
}

// Turns the outcome of an action into text, so that success and failure can both be compared with
// one EXPECT_EQ. Only EKivoError is caught; an exception that is not one leaves this function and
// fails the test.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKivoError& error) {
        return error.what();
    }
    return "(no error)";
}

// What one ReadLn gives for bytes the server sends and then keeps the connection open.
struct TLineCase
{
    std::string Name;
    std::string Sent;
    std::string Line; // expected line, when no error
    std::string Error; // expected error text, or empty
};

class LineFramingTest : public testing::TestWithParam<TLineCase>
{
};

TEST_P(LineFramingTest, ReadsOneLine)
{
    const auto& c = GetParam();
    // The script waits on this signal after sending, so the connection stays open and the result
    // depends on the bytes alone, not on a close. It is declared before the server because the
    // script refers to it and must not outlive it.
    TSignal done;
    TScriptedServer server([&](TScriptedPeer& peer) {
        peer.Send(c.Sent);
        done.Wait();
    });
    TTcpClient client;
    ConnectTo(client, server.Address());
    // An empty Error means a line is expected. In the case "Empty" both texts are empty, and the
    // read must return an empty line.
    if (c.Error.empty())
        EXPECT_EQ(client.ReadLn(), c.Line);
    else
        EXPECT_EQ(ErrorOf([&] { client.ReadLn(); }), c.Error);
    // The signal comes before the join, because the script is still waiting for it.
    done.Set();
    server.Join();
}

// The limit is 16384 bytes before the LF, and a CR counts towards it: 16384 x's and LF pass, the
// same with CR LF makes 16385 and fails, and 16383 with CR LF is exactly 16384 and passes. One CR
// is dropped, and only directly before the LF. A line that is already too long fails without
// waiting for its LF.
INSTANTIATE_TEST_SUITE_P(Framing, LineFramingTest,
    testing::Values(TLineCase { "Plain", "abc\n", "abc", "" },
        TLineCase { "CrLf", "abc\r\n", "abc", "" },
        TLineCase { "OnlyOneCrDropped", "abc\r\r\n", "abc\r", "" },
        TLineCase { "CrInside", "a\rb\n", "a\rb", "" }, TLineCase { "Empty", "\n", "", "" },
        TLineCase { "Max", std::string(16384, 'x') + "\n", std::string(16384, 'x'), "" },
        TLineCase { "MaxWithCrCounts", std::string(16384, 'x') + "\r\n", "", TooLong },
        TLineCase {
            "MaxLessOneWithCr", std::string(16383, 'x') + "\r\n", std::string(16383, 'x'), "" },
        TLineCase { "OneOver", std::string(16385, 'x') + "\n", "", TooLong },
        TLineCase { "OverWithoutLf", std::string(16385, 'x'), "", TooLong },
        TLineCase { "BinaryBytes", std::string("\xff\x00\x80", 3) + "\n",
            std::string("\xff\x00\x80", 3), "" }),
    [](const auto& info) { return info.param.Name; });

TEST(TcpClientTest, PartialLineBeforeCloseReadsEmptyThenFails)
{
    TScriptedServer server([](TScriptedPeer& peer) {
        peer.Send("whole\npart");
        peer.Close();
    });
    TTcpClient client;
    ConnectTo(client, server.Address());
    EXPECT_EQ(client.ReadLn(), "whole");
    // The close cuts off "part" before its line end. That read gives an empty line, neither the
    // partial text nor an error, and only the next read fails.
    EXPECT_EQ(client.ReadLn(), "");
    EXPECT_EQ(ErrorOf([&] { client.ReadLn(); }), Closed);
    // The client knows the connection is gone: writes fail the same way, reads too.
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(ErrorOf([&] { client.WriteLn("x"); }), Closed);
    EXPECT_EQ(ErrorOf([&] { client.ReadInteger(); }), Closed);
    server.Join();
}

TEST(TcpClientTest, IntegersAreBigEndianSignedAndAPartialOneFails)
{
    TScriptedServer server([](TScriptedPeer& peer) {
        // The last two bytes are half an integer. Unlike a partial line, which reads as empty
        // once, a partial integer fails at once.
        peer.Send(BigEndian(2) + BigEndian(-1) + BigEndian(INT32_MIN) + std::string("\x7f\xff", 2));
        peer.Close();
    });
    TTcpClient client;
    ConnectTo(client, server.Address());
    EXPECT_EQ(client.ReadInteger(), 2);
    EXPECT_EQ(client.ReadInteger(), -1);
    EXPECT_EQ(client.ReadInteger(), INT32_MIN);
    EXPECT_EQ(ErrorOf([&] { client.ReadInteger(); }), Closed);
    server.Join();
}

TEST(TcpClientTest, WritesLinesAndIntegersExactly)
{
    std::string received;
    // The 22 bytes are 2 for the empty line's CR LF, 14 for the command with its tab, 2 for its CR
    // LF and 4 for the integer.
    TScriptedServer server([&](TScriptedPeer& peer) { received = peer.ReadBytes(22); });
    TTcpClient client;
    ConnectTo(client, server.Address());
    client.WriteLn("");
    client.WriteLn("AVAILABLE\tnews");
    client.WriteInteger(1);
    // The script fills received, so the server is joined before the text is compared.
    server.Join();
    // The length is passed because the integer's zero bytes would otherwise end the string early.
    EXPECT_EQ(received, std::string("\r\nAVAILABLE\tnews\r\n\x00\x00\x00\x01", 22));
}

TEST(TcpClientTest, ByteBySegmentReadsTheSameAsOneSegment)
{
    // An integer sits between lines, so ReadInteger must go on with the bytes ReadLn has left
    // over, and ReadLn with those after the integer. The last record is an empty line ended by LF
    // alone.
    const std::string bytes = "OK\r\n" + BigEndian(3) + "a\t1\t1\r\nb\r\n\n";
    for (const bool bytewise : { false, true }) {
        TSignal done;
        TScriptedServer server([&](TScriptedPeer& peer) {
            bytewise ? peer.SendBytewise(bytes) : peer.Send(bytes);
            done.Wait();
        });
        TTcpClient client;
        ConnectTo(client, server.Address());
        EXPECT_EQ(client.ReadLn(), "OK");
        EXPECT_EQ(client.ReadInteger(), 3);
        EXPECT_EQ(client.ReadLn(), "a\t1\t1");
        EXPECT_EQ(client.ReadLn(), "b");
        EXPECT_EQ(client.ReadLn(), "");
        done.Set();
        server.Join();
    }
}

// A list's byte ceiling counts the records without their line ends. The first line that would
// pass it is not added, whether it was waiting in the buffer already or had to be waited for.
TEST(TcpClientTest, ReadLinesStopsAtTheLineThatWouldPassTheByteCeiling)
{
    struct TCase
    {
        std::size_t MaxBytes;
        // What ReadLines must return: true when all the requested records were added, false when
        // the ceiling stopped it.
        bool Whole;
        std::vector<std::string> Kept;
    };
    // The four records after "first" hold 2, 2, 0 and 2 bytes, 6 in all. A ceiling of 6 takes them
    // all. With 5, "ef" would make 4 + 2 = 6 and is left out, while the empty record before it
    // adds nothing and stays. With 0, "ab" is refused already and the list stays empty.
    const std::string records = "first\nab\r\ncd\n\nef\n";
    for (const bool bytewise : { false, true }) {
        for (const auto& c : { TCase { 6, true, { "ab", "cd", "", "ef" } },
                 TCase { 5, false, { "ab", "cd", "" } }, TCase { 0, false, {} } }) {
            SCOPED_TRACE(std::string(bytewise ? "bytewise, " : "one segment, ") + "ceiling "
                + std::to_string(c.MaxBytes));
            TSignal done;
            TScriptedServer server([&](TScriptedPeer& peer) {
                bytewise ? peer.SendBytewise(records) : peer.Send(records);
                done.Wait();
            });
            TTcpClient client;
            ConnectTo(client, server.Address());
            // In one segment, the records arrive with the first line and wait in the buffer.
            EXPECT_EQ(client.ReadLn(), "first");
            TStrings list;
            EXPECT_EQ(client.ReadLines(list, 4, c.MaxBytes), c.Whole);
            // Copied out so that one comparison covers the count, the order and the text of the
            // records.
            std::vector<std::string> kept;
            for (std::size_t i = 0; i < list.Count(); ++i)
                kept.emplace_back(list[i]);
            EXPECT_EQ(kept, c.Kept);
            done.Set();
            server.Join();
        }
    }
}

TEST(TcpClientTest, RefusedConnectGivesSocketErrorText)
{
    TRefusingAddress refusing;
    TTcpClient client;
    // 111 is ECONNREFUSED on Linux, so the expected text holds for that platform's numbering.
    EXPECT_EQ(ErrorOf([&] { ConnectTo(client, refusing.Address); }),
        "Socket Error # 111\r\nConnection refused.");
    EXPECT_FALSE(client.Connected());
}

// A resolver outcome injected at the system-call seam, and the connect attempts that follow.
struct TResolverCase
{
    std::string Name;
    int Result; // what getaddrinfo returns; 0 with no address list
    int SystemError; // errno beside it
    std::string Text;
};

// The replacement system calls below are free functions with fixed signatures, so the current case
// and the count of attempts go through globals. Both tests that read the count set it to 0 first.
TResolverCase Resolver;
std::atomic<int> ConnectCalls { 0 };

// Leaves the list null whatever the result, which makes a result of 0 the case of a lookup that
// succeeds without any address.
int FailingGetAddrInfo(const char*, const char*, const addrinfo*, addrinfo** result)
{
    *result = nullptr;
    // For EAI_SYSTEM the real cause is in errno, so the two values have to be set together.
    errno = Resolver.SystemError;
    return Resolver.Result;
}

// Passes the call on to the real connect, so an attempt that should not happen is counted and
// still behaves as usual.
int CountingConnect(int fd, const sockaddr* address, socklen_t length)
{
    ++ConnectCalls;
    return SocketApi::RealSystemCalls().Connect(fd, address, length);
}

class ResolverFailureTest : public testing::TestWithParam<TResolverCase>
{
};

TEST_P(ResolverFailureTest, FailsWithItsTextAndConnectsNowhere)
{
    Resolver = GetParam();
    ConnectCalls = 0;
    // Starts from a copy of the real calls, so only the two entries replaced below differ.
    auto calls = SocketApi::RealSystemCalls();
    calls.GetAddrInfo = FailingGetAddrInfo;
    calls.Connect = CountingConnect;
    // Declared before the client, so the client is destroyed first, while the override object
    // still exists.
    const SocketApi::TSystemCallsOverride override(calls);
    TTcpClient client;
    EXPECT_EQ(ErrorOf([&] { ConnectTo(client, "no-such-host.invalid"); }), Resolver.Text);
    // The text alone would not show a connect to a wrong address that was tried before the error
    // was raised.
    EXPECT_EQ(ConnectCalls, 0);
    EXPECT_FALSE(client.Connected());
}

// Resolver codes appear in the text as their negative numbers, but EAI_SYSTEM with an errno gives
// the errno's own number and text, here 24. A result of 0 without an address list is reported like
// an unknown name.
INSTANTIATE_TEST_SUITE_P(Resolver, ResolverFailureTest,
    testing::Values(
        TResolverCase { "NoName", EAI_NONAME, 0, "Socket Error # -2\r\nHost not found." },
        TResolverCase {
            "TryAgain", EAI_AGAIN, 0, "Socket Error # -3\r\nHost not found, try again later." },
        TResolverCase { "NoAddressList", 0, 0, "Socket Error # -2\r\nHost not found." },
        TResolverCase { "SystemErrorWithErrno", EAI_SYSTEM, EMFILE,
            "Socket Error # 24\r\nToo many open files." },
        // Not a success with error code 0: that would connect to 0.0.0.0, this very host.
        TResolverCase {
            "SystemErrorWithoutErrno", EAI_SYSTEM, 0, "Socket Error # -11\r\nSystem error." }),
    [](const auto& info) { return info.param.Name; });

// A signal that interrupts the connect: the attempt goes on in the background.
int InterruptedConnect(int fd, const sockaddr* address, socklen_t length)
{
    ++ConnectCalls;
    const int rc = SocketApi::RealSystemCalls().Connect(fd, address, length);
    // A connect that succeeded or is under way is reported as EINTR, although the socket goes on
    // connecting. Other failures keep their own errno and pass through unchanged.
    if (rc == 0 || errno == EINPROGRESS) {
        errno = EINTR;
        return -1;
    }
    return rc;
}

TEST(TcpClientTest, AnInterruptedConnectStillConnectsWithoutASecondAttempt)
{
    TScriptedServer server([&](TScriptedPeer& peer) { peer.Send("OK\n"); });
    ConnectCalls = 0;
    auto calls = SocketApi::RealSystemCalls();
    calls.Connect = InterruptedConnect;
    const SocketApi::TSystemCallsOverride override(calls);
    TTcpClient client;
    EXPECT_EQ(ErrorOf([&] { ConnectTo(client, server.Address()); }), "(no error)");
    // One call means the client waited for the attempt already running and did not start it again.
    EXPECT_EQ(ConnectCalls, 1);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(client.ReadLn(), "OK"); }), "(no error)");
    server.Join();
}

TEST(TcpClientTest, InterruptCutsShortAReadThatWouldWaitForEver)
{
    TSignal done;
    TScriptedServer server([&](TScriptedPeer&) { done.Wait(); });
    TTcpClient client;
    ConnectTo(client, server.Address());
    // The async policy makes the read start on its own thread. A deferred one would not start
    // before get, long after the interrupt.
    auto read = std::async(std::launch::async, [&] {
        try {
            client.ReadLn();
        } catch (const TStopRequested&) {
            // True stands for TStopRequested alone. A line that was read gives false, and another
            // exception comes out of get.
            return true;
        }
        return false;
    });
    // Gives the reader time to be blocked inside ReadLn when the interrupt comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Interrupt();
    // The script has sent nothing and still waits on done, so a read that is finished here was
    // ended by Interrupt.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(read.get());
    done.Set();
    server.Join();
}

} // namespace
