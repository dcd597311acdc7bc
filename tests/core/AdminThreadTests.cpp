// SPDX-License-Identifier: MIT
#include "core/KivoError.h"
#include "support/AdminRun.h"
#include "support/Loopback.h"
#include "support/ScriptedServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;
using TStrs = std::vector<std::string>;

// Answers the password and the list request the way a server does.
void Authorize(TScriptedPeer& peer, const std::string& reply = "OK\n")
{
    // Just the password line is consumed. The list request stays unread, so a script takes it with
    // its own ReadLine before it calls SendList.
    peer.ReadLine();
    peer.Send(reply);
}

// Sends a list in the form the client reads: a four-byte big-endian count, then each record closed
// by a line feed. For "" and "news\t1\t1" that is 00 00 00 02, a lone line feed, then eight bytes
// and a line feed, 14 bytes in all.
void SendList(TScriptedPeer& peer, const TStrs& records)
{
    std::string bytes = BigEndian(static_cast<std::int32_t>(records.size()));
    for (const auto& r : records)
        bytes += r + "\n";
    peer.Send(bytes);
}

// Reply goes out byte for byte, and its last byte also picks the script: without a line feed the
// peer closes at once, so the client meets the end of the stream in the middle of a line.
struct TReplyCase
{
    std::string Name;
    std::string Reply;
    bool Accepted;
};

class AuthorizationReplyTest : public testing::TestWithParam<TReplyCase>
{
};

TEST_P(AuthorizationReplyTest, FirstFieldMustBeOkExactly)
{
    const auto& c = GetParam();
    // The script fills these on the server's side while the test thread runs, so the expectations
    // on them come after Join.
    std::string password;
    std::string afterReply;
    bool closedAtDestruction = false;
    TSignal ended;
    TScriptedServer server([&](TScriptedPeer& peer) {
        password = peer.ReadLine();
        peer.Send(c.Reply);
        if (!c.Reply.ends_with('\n')) {
            peer.Close();
            return;
        }
        if (c.Accepted) {
            afterReply = peer.ReadLine();
            // A count of zero is a complete list. It gives the accepted client its one delivery
            // without any records to follow.
            peer.SendInt(0);
        } else {
            // Nothing more may come after a rejection, and the line stays open.
            ASSERT_TRUE(ended.Wait());
            // The signal is set after the client has reported its end, so these 200 ms would also
            // show a list request that was sent late. An empty result therefore covers the whole
            // conversation.
            afterReply = peer.ReadFor(200);
        }
        closedAtDestruction = peer.WaitForClose(10000);
    });
    TAdminRun run(server.Address(), "secret pw");
    run.Start();
    if (c.Accepted) {
        ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
        EXPECT_TRUE(run.Thread->GetConnected());
        run.Stop();
        EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, AuthorizedText, "Disconnected" }));
        EXPECT_EQ(run.Kinds,
            (std::vector {
                TStatusKind::Connected, TStatusKind::Authorized, TStatusKind::Disconnected }));
        EXPECT_EQ(afterReply, "LISTGAMES\r\n");
    } else {
        ASSERT_TRUE(run.WaitForEnd());
        ended.Set();
        EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, "Invalid password", "Disconnected" }));
        EXPECT_EQ(run.Kinds,
            (std::vector {
                TStatusKind::Connected, TStatusKind::Rejected, TStatusKind::Disconnected }));
        // One reading of the flag for each status, taken while that status is reported. The
        // connected status goes out before the flag is raised, and "Disconnected" goes out before
        // it is lowered, which is why the last reading is true although the flag is down once the
        // run has ended.
        EXPECT_EQ(run.ConnectedDuring, (std::vector<bool> { false, true, true }));
        EXPECT_FALSE(run.Thread->GetConnected());
        EXPECT_TRUE(run.Lists.empty());
    }
    // This has to come before Join. The script is waiting for the client to close, and the socket
    // stays open after the run until the thread object is destroyed. Joining first would let the
    // ten-second wait run out and leave closedAtDestruction false.
    run.Thread.reset();
    server.Join();
    EXPECT_EQ(password, "secret pw\r\n");
    // The reply without a line feed makes the script return early, so the flag keeps its initial
    // false in that case.
    EXPECT_EQ(closedAtDestruction, c.Reply.ends_with('\n'));
    if (!c.Accepted) {
        EXPECT_EQ(afterReply, "");
    }
}

// The cases fix how a reply is cut up: the line feed goes, one carriage return before it goes, and
// the text up to the first tab must equal "OK". "OK\tWelcome\n" passes, while "OK\r\r\n" leaves
// "OK\r" and fails. "OK" followed by a close counts as a rejected reply, not as a lost connection.
INSTANTIATE_TEST_SUITE_P(Replies, AuthorizationReplyTest,
    testing::Values(TReplyCase { "Ok", "OK\n", true },
        TReplyCase { "OkTabText", "OK\tWelcome\n", true }, TReplyCase { "OkCrLf", "OK\r\n", true },
        TReplyCase { "LowerCase", "ok\n", false }, TReplyCase { "SpaceBefore", " OK\n", false },
        TReplyCase { "SpaceAfter", "OK \n", false }, TReplyCase { "TwoCrs", "OK\r\r\n", false },
        TReplyCase { "Empty", "\n", false }, TReplyCase { "PartialThenClose", "OK", false }),
    [](const auto& info) { return info.param.Name; });

// Count is sent as it stands and need not match the number of records in Sent. Delivered is false
// where the client must still be waiting for records when the test looks.
struct TCountCase
{
    std::string Name;
    std::int32_t Count;
    TStrs Sent;
    bool Delivered;
};

class StreamCountTest : public testing::TestWithParam<TCountCase>
{
};

TEST_P(StreamCountTest, ReadsAsManyRecordsAsCounted)
{
    const auto& c = GetParam();
    TSignal done;
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        std::string bytes = BigEndian(c.Count);
        for (const auto& r : c.Sent)
            bytes += r + "\n";
        peer.Send(bytes);
        // Holds the script until the client has been stopped, so the peer does nothing further
        // while the test checks for a delivery.
        done.Wait();
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    if (c.Delivered) {
        ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
        TStrs expected = c.Sent;
        // A negative count stands for an empty list: with -1 the clamp gives 0, and the "x" that
        // was sent is not expected. Without the clamp the cast would turn -1 into the largest
        // size_t and resize would throw. A count of 1 with two lines sent keeps the first.
        expected.resize(static_cast<std::size_t>(std::max(c.Count, 0)));
        EXPECT_EQ(run.Lists[0], expected);
    } else {
        // Fewer records than counted: the client keeps waiting for the rest.
        EXPECT_FALSE(run.PumpUntil([&] { return !run.Lists.empty(); }, 300));
    }
    // The peer is still silent here, so where records are missing the stop alone must end the
    // wait. In the case that counts 5 and sends 2, the thread is waiting for the third record.
    run.Stop();
    done.Set();
    EXPECT_EQ(run.Statuses.back(), "Disconnected");
    server.Join();
}

// An empty line is a record like any other: the four-record case ends in one and also repeats a
// record, and the delivery must keep both in place.
INSTANTIATE_TEST_SUITE_P(Counts, StreamCountTest,
    testing::Values(TCountCase { "Zero", 0, {}, true },
        TCountCase { "MinusOne", -1, { "x" }, true },
        TCountCase { "Min", INT32_MIN, { "x" }, true },
        TCountCase { "RecordsInOrderWithDuplicatesAndEmpty", 4,
            { "b\t1\t1", "a\t2\t0", "b\t1\t1", "" }, true },
        TCountCase { "ExtraLinesStayUnread", 1, { "a\t1\t1", "extra" }, true },
        TCountCase { "MoreThanSent", 5, { "a", "b" }, false },
        TCountCase { "HugeCountThenSilence", INT32_MAX, {}, false }),
    [](const auto& info) { return info.param.Name; });

// Each script breaks the conversation at a different step, so the number of statuses before the
// failure varies. The check therefore counts from the end: the last status is "Disconnected" and
// the one before it gives the cause.
TEST(AdminThreadTest, FailuresAfterConnectingAreReportedThenDisconnected)
{
    struct TCase
    {
        std::string Name;
        std::function<void(TScriptedPeer&)> Script;
        std::string Failure;
    };
    const std::vector<TCase> cases {
        { "closed before reply",
            [](TScriptedPeer& p) {
                p.ReadLine();
                p.Close();
            },
            "Connection Closed Gracefully." },
        { "closed before count",
            [](TScriptedPeer& p) {
                Authorize(p);
                p.ReadLine();
                p.Close();
            },
            "Connection Closed Gracefully." },
        { "partial record then close",
            [](TScriptedPeer& p) {
                Authorize(p);
                p.ReadLine();
                // The count promises two records, but the stream ends inside the first. The
                // unfinished "abc" is not delivered, and the close is reported as a failure,
                // unlike a password reply cut off in the same way, which is judged by its text.
                p.Send(BigEndian(2) + "abc");
                p.Close();
            },
            "Connection Closed Gracefully." },
        { "overlong record",
            [](TScriptedPeer& p) {
                Authorize(p);
                p.ReadLine();
                p.Send(BigEndian(1) + std::string(16385, 'n') + "\n");
                // The peer keeps its end open, so the failure comes from the client's own length
                // check and not from a close by the server.
                p.WaitForClose(10000);
            },
            "Max line length exceeded." },
        { "reset",
            [](TScriptedPeer& p) {
                p.ReadLine();
                // Breaks the connection with a reset instead of an orderly close, so the client
                // reports error 104, ECONNRESET on Linux, and not the graceful text.
                p.Abort();
            },
            "Socket Error # 104\r\nConnection reset by peer." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Script);
        TAdminRun run(server.Address(), "pw");
        run.Start();
        ASSERT_TRUE(run.WaitForEnd());
        EXPECT_EQ(run.Statuses.back(), "Disconnected");
        ASSERT_GE(run.Statuses.size(), 3u);
        EXPECT_EQ(run.Statuses[run.Statuses.size() - 2], c.Failure);
        EXPECT_TRUE(run.Lists.empty());
        EXPECT_FALSE(run.Thread->GetConnected());
        run.Thread.reset();
        server.Join();
    }
}

// A server that announces the most records there can be and floods empty ones (a byte each on
// the wire, more in the list) makes the thread give up at the list's bound, not at the end of
// the client's memory.
TEST(AdminThreadTest, AFloodOfRecordsEndsAtTheListsBound)
{
    TScriptedServer server([](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        peer.Send(BigEndian(INT32_MAX));
        // One block is 1,048,576 line feeds, each an empty record. Sixteen blocks make 16,777,216
        // records, exactly the bound in the expected message, so the first record of the
        // seventeenth goes over it.
        const std::string empties(1 << 20, '\n');
        try {
            // The loop has no exit but the exception. Once the client stops reading, Send fills
            // the buffers and blocks; destroying the thread object closes the client's end, Send
            // throws, and Join can return.
            for (;;)
                peer.Send(empties);
        } catch (const std::runtime_error&) {
            // The client has closed its end.
        }
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    // Generous: a ThreadSanitizer build takes seconds over the sixteen million records.
    ASSERT_TRUE(run.WaitForEnd(30000)) << "the thread is still taking in the flood";
    EXPECT_EQ(run.Statuses,
        (TStrs { ConnectedText, AuthorizedText,
            "The server's stream list is too long: more than 16777216 streams.", "Disconnected" }));
    EXPECT_TRUE(run.Lists.empty());
    EXPECT_FALSE(run.Thread->GetConnected());
    run.Thread.reset();
    server.Join();
}

TEST(AdminThreadTest, RefusedConnectReportsOneSocketErrorTextAndNeverConnects)
{
    TRefusingAddress refusing;
    TAdminRun run(refusing.Address, "pw");
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(
        run.Statuses, (TStrs { "Socket Error # 111\r\nConnection refused.", "Disconnected" }));
    // No connection was made, so the flag is down even while "Disconnected" is reported, unlike in
    // runs that did connect.
    EXPECT_EQ(run.ConnectedDuring, (std::vector<bool> { false, false }));
}

TEST(AdminThreadTest, RequestRaisedBeforeTheListIsDropped)
{
    TSignal listRequested;
    TSignal sendList;
    std::string afterList;
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        // Tells the test that the client has sent its list request and is waiting for the answer.
        // The request raised after this signal is thus certain to come before the list.
        listRequested.Set();
        ASSERT_TRUE(sendList.Wait());
        SendList(peer, { "news\t1\t0" });
        // Two and a half seconds span two of the one-second sleeps between polls, so a request
        // that was merely put off would still turn up here.
        afterList = peer.ReadFor(2500);
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return listRequested.IsSet(); }));
    run.Thread->SetToggleStream("news");
    run.Thread->SetToggleAvailable(true);
    run.Thread->SetTogglePending(true);
    sendList.Set();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    // The flag is already down when the delivery is seen: the thread drops an early request before
    // it hands over the list.
    EXPECT_FALSE(run.Thread->GetTogglePending());
    server.Join();
    EXPECT_EQ(afterList, "");
    run.Stop();
    EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, AuthorizedText, "Disconnected" }));
}

TEST(AdminThreadTest, RequestIsSentReportedThenLowered)
{
    std::string command;
    std::chrono::steady_clock::duration between {};
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        SendList(peer, { "", "news\t1\t1" });
        // The first command is 16 bytes of text, "AVAILABLE", a tab, "news" and the line end, plus
        // a four-byte value: 20. The second has an empty name and so 12 plus 4: 16. Reading exact
        // lengths lets the clock start between the two.
        command = peer.ReadBytes(20);
        const auto first = std::chrono::steady_clock::now();
        command += peer.ReadBytes(16);
        between = std::chrono::steady_clock::now() - first;
    });
    std::vector<bool> pendingWhileReported; // before run: the thread writes it until it ends
    TAdminRun run(server.Address(), "pw");
    run.OnStatus = [&](const std::string& text) {
        // Reads the flag inside the report. It must still be up, since the thread lowers it after
        // the callback has returned.
        if (text.ends_with("availability toggled"))
            pendingWhileReported.push_back(run.Thread->GetTogglePending());
    };
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    run.Thread->SetToggleStream("news");
    run.Thread->SetToggleAvailable(false);
    run.Thread->SetTogglePending(true);
    ASSERT_TRUE(run.WaitForStatus("news availability toggled"));
    // The next request must wait for this. Raised while the first is still being reported, it
    // would be wiped out when the thread lowers the flag for the first.
    ASSERT_TRUE(run.PumpUntil([&] { return !run.Thread->GetTogglePending(); }));
    EXPECT_EQ(pendingWhileReported, std::vector<bool> { true });

    // The next request may name an empty stream: the line is then "AVAILABLE\t" alone.
    run.Thread->SetToggleStream("");
    run.Thread->SetToggleAvailable(true);
    run.Thread->SetTogglePending(true);
    ASSERT_TRUE(run.WaitForStatus(" availability toggled"));
    server.Join();
    // The lengths are given because the values hold zero bytes, at which a string built from the
    // bare literal would end.
    EXPECT_EQ(command,
        std::string("AVAILABLE\tnews\r\n\x00\x00\x00\x00", 20)
            + std::string("AVAILABLE\t\r\n\x00\x00\x00\x01", 16));
    // Raised as soon as the first was lowered, the second still waits for the next cycle.
    EXPECT_GE(between, 900ms);
    run.Stop();
    EXPECT_EQ(run.Statuses,
        (TStrs { ConnectedText, AuthorizedText, "news availability toggled",
            " availability toggled", "Disconnected" }));
}

TEST(AdminThreadTest, FailedSendKeepsTheRequestPending)
{
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        SendList(peer, { "news\t1\t1" });
        peer.Abort();
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Lists.size() == 1; }));
    // Once the script has ended, the abort has been carried out, so the request below is raised on
    // a connection that the peer has already dropped.
    server.Join();
    std::this_thread::sleep_for(100ms); // let the reset arrive
    run.Thread->SetToggleStream("news");
    run.Thread->SetToggleAvailable(false);
    run.Thread->SetTogglePending(true);
    ASSERT_TRUE(run.WaitForEnd());
    ASSERT_EQ(run.Statuses.size(), 4u);
    // The number is left open, because a send on a reset connection can fail as a reset or as a
    // broken pipe.
    EXPECT_TRUE(run.Statuses[2].starts_with("Socket Error # ")) << run.Statuses[2];
    EXPECT_EQ(run.Statuses[3], "Disconnected");
    // The thread lowers the flag after a successful send and its report. A failure skips that
    // step, so the caller can tell that the request did not go out.
    EXPECT_TRUE(run.Thread->GetTogglePending());
}

TEST(AdminThreadTest, StopDuringPollingCutsTheSleepShortAndKeepsTheConnection)
{
    // Both flags start at the opposite of what is expected, so a script that never got this far
    // fails the test.
    bool closedBeforeDestruction = true;
    bool closedAtDestruction = false;
    // Three signals keep the two sides in step: "ended" starts the 300 ms in which no close may
    // come, "checked" says that this time is over, and "destroyed" starts the wait for the close
    // that must come.
    TSignal ended;
    TSignal checked;
    TSignal destroyed;
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        SendList(peer, { "a" });
        ended.Wait();
        closedBeforeDestruction = peer.WaitForClose(300);
        checked.Set();
        destroyed.Wait();
        closedAtDestruction = peer.WaitForClose(10000);
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->GetPolling(); }));
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 500ms); // well short of the 1 s sleep it interrupted
    EXPECT_EQ(run.Statuses.back(), "Disconnected");
    EXPECT_EQ(run.ConnectedDuring.back(), true);
    EXPECT_FALSE(run.Thread->GetConnected());
    EXPECT_TRUE(run.Thread->Finished());
    ended.Set();
    // Destroying the thread object before this would close the socket within the peer's 300 ms and
    // look like a close caused by the stop.
    ASSERT_TRUE(checked.Wait());
    run.Thread.reset();
    destroyed.Set();
    server.Join();
    EXPECT_FALSE(closedBeforeDestruction);
    EXPECT_TRUE(closedAtDestruction);
}

// A program acts on a status by its kind, never by its text: a toggle and a failure carry
// theirs (the accepted and rejected runs above carry the others).
TEST(AdminThreadTest, ToggledAndFailedStatusesCarryTheirKinds)
{
    for (const bool failing : { false, true }) {
        SCOPED_TRACE(failing ? "the server goes away before the list" : "a toggle");
        TSignal done;
        TScriptedServer server([&](TScriptedPeer& peer) {
            Authorize(peer);
            if (failing) {
                peer.Close();
                return;
            }
            peer.ReadLine();
            SendList(peer, { "news\t1\t1" });
            done.Wait();
        });
        TAdminRun run(server.Address(), "pw");
        // Raising a request from inside the list callback works because earlier requests are
        // dropped before the delivery. If the thread cleared the flag after it, this toggle would
        // be lost.
        run.OnList = [&] { RaiseToggleRequest(*run.Thread, "news", false); };
        run.Start();
        const auto expected = failing
            ? std::vector { TStatusKind::Connected, TStatusKind::Authorized, TStatusKind::Failed,
                  TStatusKind::Disconnected }
            : std::vector { TStatusKind::Connected, TStatusKind::Authorized, TStatusKind::Toggled,
                  TStatusKind::Disconnected };
        // The third kind must be in before the stop, or the run could end without it. A failing
        // run then ends by itself; a toggling one gets its fourth kind from the stop.
        ASSERT_TRUE(run.PumpUntil([&] { return run.Kinds.size() >= 3; }));
        run.Stop();
        done.Set();
        EXPECT_EQ(run.Kinds, expected);
        if (!failing) {
            EXPECT_EQ(run.Statuses[2], "news availability toggled");
        }
        run.Thread.reset();
        server.Join();
    }
}

// A stop wakes the sleeping thread but does not make it skip the step after the sleep, so a
// request raised by then is sent and reported before the loop ends.
TEST(AdminThreadTest, StopDuringASleepStillSendsAndReportsTheQueuedCommand)
{
    std::string command;
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        peer.ReadLine();
        SendList(peer, { "news\t1\t1" });
        command = peer.ReadFor(3000);
    });
    TAdminRun run(server.Address(), "pw");
    run.Start();
    // In the poll loop: past the stop test that comes before its first sleep.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Thread->GetPolling(); }));
    run.Thread->SetToggleStream("news");
    run.Thread->SetToggleAvailable(false);
    run.Thread->SetTogglePending(true);
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms); // the sleep did not run out
    EXPECT_EQ(run.Statuses,
        (TStrs { ConnectedText, AuthorizedText, "news availability toggled", "Disconnected" }));
    EXPECT_FALSE(run.Thread->GetTogglePending());
    run.Thread.reset(); // closes the connection, which ends the server's reading
    server.Join();
    EXPECT_EQ(command, std::string("AVAILABLE\tnews\r\n\x00\x00\x00\x00", 20));
}

TEST(AdminThreadTest, StopEndsWaitsForAServerThatNeverAnswers)
{
    for (const bool inList : { false, true }) {
        SCOPED_TRACE(inList ? "waiting for the list" : "waiting for the password reply");
        TSignal waiting;
        TSignal done;
        TScriptedServer server([&](TScriptedPeer& peer) {
            peer.ReadLine();
            if (inList) {
                peer.Send("OK\n");
                peer.ReadLine();
            }
            // The client's latest line has been read by now, so all it can do is wait for an
            // answer. The stop therefore meets it in the wait that the trace names.
            waiting.Set();
            done.Wait();
        });
        TAdminRun run(server.Address(), "pw");
        run.Start();
        ASSERT_TRUE(run.PumpUntil([&] { return waiting.IsSet(); }));
        const auto start = std::chrono::steady_clock::now();
        run.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s); // a stop cuts the wait short
        EXPECT_EQ(run.Statuses.back(), "Disconnected");
        EXPECT_FALSE(run.Thread->GetConnected());
        done.Set();
        server.Join();
    }
}

TEST(AdminThreadTest, StopEndsAConnectThatHangs)
{
    const TUnansweredAddress address;
    TAdminRun run(address.Address, "pw");
    run.Start();
    // Half a second without a status shows that the connect is still open: success would have
    // reported a connection and a refusal a socket error.
    EXPECT_FALSE(run.PumpUntil([&] { return !run.Statuses.empty(); }, 500));
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s); // a stop cuts the wait short
    // A connect given up because of a stop is not reported as a failure.
    EXPECT_EQ(run.Statuses, TStrs { "Disconnected" });
}

TEST(AdminThreadTest, StopBeforeStartEndsAtOnceAndOnlyDisconnectedIsReported)
{
    // The server expects no client: waiting for one would hold the test until its accept wait
    // ran out. Its listener still takes a connect, so a thread that ignored the stop would
    // report "Connected successfully, Authorizing..." first.
    TScriptedServer server([](TScriptedPeer&) {}, 0);
    TAdminRun run(server.Address(), "pw");
    // The stop is requested before the thread runs, and Start must not clear it.
    run.Thread->Terminate();
    run.Start();
    run.Thread->WaitFor();
    EXPECT_EQ(run.Statuses, TStrs { "Disconnected" });
}

// The window's table copy of a delivery is made by the thread, before the delivery; the window
// takes it once, as its own, and the thread's list stays whole.
TEST(AdminThreadTest, AListCopyPreparedByTheThreadIsTheWindowsToTakeOnce)
{
    for (const bool prepare : { true, false }) {
        SCOPED_TRACE(prepare ? "prepared" : "not prepared");
        TSignal done;
        TScriptedServer server([&](TScriptedPeer& peer) {
            Authorize(peer);
            peer.ReadLine();
            SendList(peer, { "news\t1\t1", "", "news\t1\t1" });
            done.Wait();
        });
        std::optional<TStrings> taken;
        bool takenAgain = true;
        const char* listBytes = nullptr;
        TAdminRun run(server.Address(), "pw");
        run.OnList = [&] {
            // The first call hands the copy over and leaves nothing behind, so the second must
            // come back empty. When no copy was prepared, both do.
            taken = run.Thread->TakeListCopy();
            takenAgain = run.Thread->TakeListCopy().has_value();
        };
        run.Thread->SetPrepareListCopy(prepare);
        std::size_t countAfterTaking = 0;
        // OnList is not given the list, so this callback takes it directly and calls OnList
        // itself. It looks at the list after the copy has been taken, which shows that taking it
        // left the thread's own records in place.
        run.Thread->SetOnStreamList([&](const TStrings& list) {
            run.OnList();
            countAfterTaking = list.Count();
            listBytes = list.Count() > 0 ? list[0].data() : nullptr;
        });
        run.Start();
        // The pointer doubles as the sign of delivery. It is set last in the callback, so the
        // other results are complete once it is seen; this needs a list with at least one record.
        ASSERT_TRUE(run.PumpUntil([&] { return listBytes != nullptr; }));
        EXPECT_FALSE(takenAgain);
        EXPECT_EQ(countAfterTaking, 3u);
        ASSERT_EQ(taken.has_value(), prepare);
        if (prepare) {
            ASSERT_EQ(taken->Count(), 3u);
            // Counts the text alone, without separators: 8 for "news\t1\t1", 0 for the empty
            // record and 8 again.
            EXPECT_EQ(taken->ByteSize(), 16u);
            for (const auto& [index, text] :
                { std::pair { 0, "news\t1\t1" }, { 1, "" }, { 2, "news\t1\t1" } })
                EXPECT_EQ((*taken)[index], text);
            EXPECT_NE((*taken)[0].data(), listBytes)
                << "the copy must not share the thread's bytes";
        }
        done.Set();
        run.Stop();
        server.Join();
    }
}

TEST(AdminThreadTest, WithoutCallbacksTheConversationIsTheSame)
{
    std::vector<std::string> lines;
    TSignal listSent;
    TScriptedServer server([&](TScriptedPeer& peer) {
        Authorize(peer);
        lines.push_back(peer.ReadLine());
        SendList(peer, { "news\t1\t0" });
        listSent.Set();
        lines.push_back(peer.ReadLine());
        lines.push_back(peer.ReadBytes(4));
    });
    TAdminRun run(server.Address(), "pw", false);
    run.Start();
    ASSERT_TRUE(run.PumpUntil([&] { return listSent.IsSet(); }));
    // Nothing tells a caller without callbacks that the list has been taken in; a request
    // raised before that would be dropped, so give the thread a moment.
    run.PumpUntil([] { return false; }, 300);
    run.Thread->SetToggleStream("news");
    run.Thread->SetToggleAvailable(true);
    run.Thread->SetTogglePending(true);
    // Without callbacks no status arrives, so the lowered flag is the sign that the request has
    // gone out.
    ASSERT_TRUE(run.PumpUntil([&] { return !run.Thread->GetTogglePending(); }));
    server.Join();
    run.Stop();
    EXPECT_EQ(lines, (TStrs { "LISTGAMES\r\n", "AVAILABLE\tnews\r\n", BigEndian(1) }));
    EXPECT_FALSE(run.Thread->GetConnected());
}

TEST(AdminThreadTest, ACallbackFailureIsReportedLikeAnyOtherFailure)
{
    struct TCase
    {
        std::string Name;
        bool ListThrows;
        bool Runtime;
    };
    // The first two cases throw EKivoError from different callbacks, the third a
    // std::runtime_error. The text must reach the status report unchanged each time.
    for (const auto& c : { TCase { "status", false, false }, TCase { "list", true, false },
             TCase { "runtime", false, true } }) {
        SCOPED_TRACE(c.Name);
        TSignal done;
        TScriptedServer server([&](TScriptedPeer& peer) {
            Authorize(peer);
            if (c.ListThrows) {
                peer.ReadLine();
                SendList(peer, { "a" });
            }
            done.Wait();
        });
        int failures = 0;
        TAdminRun run(server.Address(), "pw");
        run.OnStatus = [&](const std::string& text) {
            // Throws on the authorized status and just once, so the reports that follow, the
            // failure itself and "Disconnected", get through the same callback.
            if (!c.ListThrows && text == AuthorizedText && failures++ == 0) {
                if (c.Runtime)
                    throw std::runtime_error("window failed");
                throw EKivoError("window failed");
            }
        };
        run.OnList = [&] {
            if (c.ListThrows)
                throw EKivoError("window failed");
        };
        run.Start();
        ASSERT_TRUE(run.WaitForEnd());
        done.Set();
        EXPECT_EQ(run.Statuses.back(), "Disconnected");
        EXPECT_EQ(run.Statuses[run.Statuses.size() - 2], "window failed");
        EXPECT_FALSE(run.Thread->GetConnected());
        run.Thread.reset();
        server.Join();
    }
}

// The throw on the connected status becomes a failure report, "always". That report throws in
// turn, which must not produce another one, or the thread would go on reporting its own reports.
// "Disconnected" throws as well, and the thread still ends.
TEST(AdminThreadTest, AStatusCallbackThatAlwaysFailsStillLetsTheThreadEnd)
{
    TSignal done;
    TScriptedServer server([&](TScriptedPeer&) { done.Wait(); });
    TAdminRun run(server.Address(), "pw");
    run.OnStatus = [](const std::string&) { throw EKivoError("always"); };
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    done.Set();
    EXPECT_EQ(run.Statuses, (TStrs { ConnectedText, "always", "Disconnected" }));
    EXPECT_FALSE(run.Thread->GetConnected());
    server.Join();
}

} // namespace

namespace {

TEST(AdminThreadTest, ConnectedFlagChangesWakeTheWindowThread)
{
    TSignal done;
    TScriptedServer server([&](TScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send("nope\n");
        done.Wait();
    });
    // Declared before the run, so they outlive the thread whose wakes use them; the lock is needed
    // because the hook is called on that thread.
    std::mutex mutex;
    std::vector<bool> seenAtWake;
    TAdminRun run(server.Address(), "pw");
    run.Queue.SetWakeHook([&] {
        const bool connected = run.Thread->GetConnected();
        std::lock_guard lock(mutex);
        // Several wakes can see the same value, so only changes are kept. The first false comes
        // from the wake for the connected status, before the flag is raised. The last one needs a
        // wake after the flag is lowered; without it the list would end at true.
        if (seenAtWake.empty() || seenAtWake.back() != connected)
            seenAtWake.push_back(connected);
    });
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    done.Set();
    server.Join();
    std::lock_guard lock(mutex);
    // A wake came after the flag went up and after it went down again.
    EXPECT_EQ(seenAtWake, (std::vector<bool> { false, true, false }));
}

} // namespace
