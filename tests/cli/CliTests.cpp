// SPDX-License-Identifier: MIT
// kivoadmin-cli run as a script runs it, against the real test server and scripted servers on
// loopback: the bytes each side sees, every exit code, the password sources, time-outs and the
// memory of a million-stream list.
#include "CliRun.h"
#include "support/Loopback.h"
#include "support/ScriptedServer.h"
#include "test-server/AdminTestServer.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using TKind = TAdminTestServer::TCommand::TKind;

// Checks the program from both sides: a test starts a server on loopback, runs the command line
// with RunCli, and compares the exit code and output with what the server saw. TRecordingServer
// keeps raw bytes for exact comparison, while TAdminTestServer applies changes and lists the
// commands it took. A recording server serves a set number of connections and Received waits for
// its script to end, so a test must hold as many conversations as it announced. The same password
// goes to the servers and, through files or variables, to the program.
const std::string Password = "s3cret pass";
// What standard error holds, to the byte, after one list conversation that succeeds without -q.
const std::string ProgressTexts = "Connected successfully, Authorizing...\n"
                                  "Authorized successfully\n"
                                  "Disconnected\n";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The reply to LISTGAMES: the number of records as a big-endian integer, then each record with a
// line feed. With no records it is the count 0 alone.
std::string ListReply(const std::vector<std::string>& records)
{
    std::string reply = BigEndian(static_cast<std::int32_t>(records.size()));
    for (const auto& record : records)
        reply += record + "\n";
    return reply;
}

// Serves records to each client after the password and LISTGAMES, keeps every byte that each
// client sent (password line included) and waits for the client to go.
class TRecordingServer final
{
public:
    TRecordingServer(std::vector<std::string> records, int connections = 1)
        : FRecords(std::move(records))
        , FServer([this](TScriptedPeer& peer) { Serve(peer); }, connections)
    { }

    const std::string& Address() const { return FServer.Address(); }

    // What each connection received, in order; waits for the script to end.
    std::vector<std::string> Received()
    {
        // The join comes before the lock. Serve needs the mutex to store what it read, so waiting
        // for it with the mutex held would never end.
        FServer.Join();
        std::lock_guard lock(FMutex);
        return FReceived;
    }

private:
    void Serve(TScriptedPeer& peer)
    {
        // ReadLine keeps the line end, so the expected texts contain the CR LF as well.
        std::string received = peer.ReadLine();
        peer.Send("OK\r\n");
        received += peer.ReadLine();
        peer.Send(ListReply(FRecords));
        // Whatever follows the list is kept raw: a change's line and its integer, or bytes that
        // should not have been sent at all.
        received += peer.ReadFor(10000); // until the client closes
        std::lock_guard lock(FMutex);
        FReceived.push_back(received);
    }

    std::vector<std::string> FRecords;
    std::mutex FMutex;
    std::vector<std::string> FReceived;
    // Declared last because its script uses the members above: they must be built before it and
    // destroyed after it.
    TScriptedServer FServer;
};

// Records that exercise the splitting rules and bytes that are not UTF-8.
const std::vector<std::string> OddRecords {
    "Morning News\t128\t1",
    "caf\xe9 \xff\t7\t1",
    "Back\rslash\t0\t0",
    "only-name",
    "",
    "spaced\t3\t 1",
    "extra\t5\t1\tignored\tmore",
    "quote\"back\\slash\t\xC3\xA9\t1",
    "bad-viewers\t\xfe\t0",
};

// One set of records goes through each format. Only a third field of exactly 1 means available, so
// " 1" gives 0; missing fields come out empty, and fields after the third are dropped: "extra"
// keeps 5 and 1.
TEST(CliList, PrintsEachFormatFromTheBytesTheServerSent)
{
    // The name and viewers keep their bytes here, even a carriage return or a byte that is not
    // UTF-8; only the last field is normalised to 1 or 0.
    const std::string tsv = "Morning News\t128\t1\n"
                            "caf\xe9 \xff\t7\t1\n"
                            "Back\rslash\t0\t0\n"
                            "only-name\t\t0\n"
                            "\t\t0\n"
                            "spaced\t3\t0\n"
                            "extra\t5\t1\n"
                            "quote\"back\\slash\t\xC3\xA9\t1\n"
                            "bad-viewers\t\xfe\t0\n";
    // A byte that is not UTF-8 becomes U+FFFD (EF BF BD), and a base64 field is added where the
    // JSON text differs from the bytes. The name 63 61 66 E9 20 FF gives Y2Fm6SD/. A valid
    // two-byte character, as in the viewers of the quoted name, needs none.
    const std::string json
        = "[\n"
          "{\"name\":\"Morning News\",\"viewers\":\"128\",\"available\":true},\n"
          "{\"name\":\"caf\xEF\xBF\xBD \xEF\xBF\xBD\",\"name_base64\":\"Y2Fm6SD/\","
          "\"viewers\":\"7\",\"available\":true},\n"
          "{\"name\":\"Back\\rslash\",\"name_base64\":\"QmFjaw1zbGFzaA==\","
          "\"viewers\":\"0\",\"available\":false},\n"
          "{\"name\":\"only-name\",\"viewers\":\"\",\"available\":false},\n"
          "{\"name\":\"\",\"viewers\":\"\",\"available\":false},\n"
          "{\"name\":\"spaced\",\"viewers\":\"3\",\"available\":false},\n"
          "{\"name\":\"extra\",\"viewers\":\"5\",\"available\":true},\n"
          "{\"name\":\"quote\\\"back\\\\slash\",\"name_base64\":\"cXVvdGUiYmFja1xzbGFzaA==\","
          "\"viewers\":\"\xC3\xA9\",\"available\":true},\n"
          "{\"name\":\"bad-viewers\",\"viewers\":\"\xEF\xBF\xBD\",\"viewers_base64\":\"/g==\","
          "\"available\":false}\n"
          "]\n";
    // A column is as wide as its longest cell plus two: quote"back\slash has 16 characters, so the
    // first takes 18. Width counts characters, not bytes: the two-byte viewers cell gets 8 spaces
    // to fill its 9 columns.
    const std::string table = "Stream            Viewers  Available\n"
                              "Morning News      128      Yes\n"
                              "caf\\xe9 \\xff      7        Yes\n"
                              "Back\\x0dslash     0        No\n"
                              "only-name                  No\n"
                              "                           No\n"
                              "spaced            3        No\n"
                              "extra             5        Yes\n"
                              "quote\"back\\slash  \xC3\xA9        Yes\n"
                              "bad-viewers       \\xfe     No\n";
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const std::vector<TCase> cases {
        { { "list" }, tsv }, // not a terminal: tsv
        { { "list", "--format", "tsv" }, tsv },
        { { "list", "--format=json" }, json },
        { { "list", "--format", "table" }, table },
    };
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    // One connection for each case, since each run of the program is a conversation of its own.
    TRecordingServer server(OddRecords, static_cast<int>(cases.size()));
    for (const auto& c : cases) {
        std::vector<std::string> args { "--host", server.Address(), "--password-file",
            passwordFile };
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TCliResult result = RunCli({ args });
        SCOPED_TRACE(c.Args.back());
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(result.Out, c.Expected);
        EXPECT_EQ(result.Err, ProgressTexts);
    }
    for (const auto& received : server.Received())
        EXPECT_EQ(received, Password + "\r\nLISTGAMES\r\n"); // and nothing after
}

// Every raw character that a terminal obeys rather than shows, as its bytes: C0 but LF, DEL, C1,
// the bidirectional controls and the line and paragraph separators. Empty when there is none.
std::string ObeyedCharactersIn(const std::string& output)
{
    // DEL, then U+061C, U+200E and U+200F in UTF-8; the loops below add the ranges.
    std::vector<std::string> obeyed { "\x7F", "\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F" };
    // Starts at 0, and the string is built by length, so a NUL byte is searched for too. Built
    // from a C string it would be empty and match everywhere.
    for (char c = 0; c < 0x20; ++c)
        if (c != '\n')
            obeyed.emplace_back(1, c);
    // U+0080 to U+009F are C2 followed by 80 to 9F in UTF-8.
    for (int c = 0x80; c <= 0x9F; ++c)
        obeyed.push_back(std::string("\xC2") + char(c));
    // E2 80 A8 to E2 80 AE: the two separators U+2028 and U+2029, then the controls U+202A to
    // U+202E.
    for (int c = 0xA8; c <= 0xAE; ++c)
        obeyed.push_back(std::string("\xE2\x80") + char(c));
    // E2 81 A6 to E2 81 A9 are the isolates U+2066 to U+2069.
    for (int c = 0xA6; c <= 0xA9; ++c)
        obeyed.push_back(std::string("\xE2\x81") + char(c));
    std::string found;
    for (const auto& bytes : obeyed) {
        // Only the first place of each character is reported, which is enough to fail and to
        // locate it. An escape byte at offset 5 reads " [1b at 5]".
        const auto at = output.find(bytes);
        if (at == std::string::npos)
            continue;
        found += " [";
        for (const char byte : bytes) {
            char hex[4];
            // The cast keeps a byte above 7F from being sign-extended, which would print more than
            // two digits.
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
            found += hex;
        }
        found += " at " + std::to_string(at) + "]";
    }
    return found;
}

// Lists the same names as a table and as JSON, looks for raw control characters in both, then
// takes each name_base64 from the JSON and passes it to set. The bytes the server receives show
// whether the name survived the round trip.
TEST(CliList, TableAndJsonEscapeWhatATerminalWouldObeyAndJsonKeepsTheBytes)
{
    struct TCase
    {
        std::string Name;
        std::string Table; // the name's cell
        std::string Json; // the name's JSON text
    };
    // Some literals are split because a hex escape takes in each hex digit after it: without the
    // split, \x85 followed by "end" would swallow the e, and \x9B the 2.
    const std::vector<TCase> cases {
        { "NEL\xC2\x85"
          "end",
            "NEL\\xc2\\x85end", "NEL\\u0085end" },
        { "CSI\xC2\x9B"
          "2J",
            "CSI\\xc2\\x9b2J", "CSI\\u009b2J" },
        { "DEL\x7F", "DEL\\x7f", "DEL\\u007f" },
        { "ESC\x1B[2J", "ESC\\x1b[2J", "ESC\\u001b[2J" },
        { "RLO\xE2\x80\xAE"
          "evil",
            "RLO\\xe2\\x80\\xaeevil", "RLO\\u202eevil" },
        { "LRI\xE2\x81\xA6"
          "x\xE2\x81\xA9",
            "LRI\\xe2\\x81\\xa6x\\xe2\\x81\\xa9", "LRI\\u2066x\\u2069" },
        { "RLM\xE2\x80\x8F", "RLM\\xe2\\x80\\x8f", "RLM\\u200f" },
        { "ALM\xD8\x9C", "ALM\\xd8\\x9c", "ALM\\u061c" },
        { "PS\xE2\x80\xA9"
          "Disconnected",
            "PS\\xe2\\x80\\xa9Disconnected", "PS\\u2029Disconnected" },
    };
    std::vector<std::string> records;
    for (const auto& c : cases)
        records.push_back(c.Name + "\t1\t1");
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    // Two listings and then one set for each name.
    TRecordingServer server(records, 2 + static_cast<int>(cases.size()));
    const auto run = [&](std::vector<std::string> args) {
        // The connection options go in front, before the command that each caller names first.
        args.insert(args.begin(), { "--host", server.Address(), "--password-file", passwordFile });
        return RunCli({ args });
    };
    const TCliResult table = run({ "list", "--format", "table" });
    const TCliResult json = run({ "list", "--format", "json" });
    ASSERT_EQ(table.ExitCode, 0) << table.Err;
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    EXPECT_EQ(ObeyedCharactersIn(table.Out), "");
    EXPECT_EQ(ObeyedCharactersIn(json.Out), "");

    // Each name's JSON text differs from its bytes, so name_base64 carries them; fed back to
    // set, they name the stream exactly.
    std::size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json);
        // The line feed before and the two spaces after tie the match to a whole cell at the start
        // of a row.
        EXPECT_TRUE(Contains(table.Out, "\n" + c.Table + "  ")) << table.Out;
        const std::string object = "{\"name\":\"" + c.Json + "\",\"name_base64\":\"";
        // The search goes on from the previous object, so the names must also appear in the order
        // they were sent.
        at = json.Out.find(object, at);
        ASSERT_NE(at, std::string::npos) << json.Out;
        at += object.size();
        // Base64 contains no quote, so the next one ends the value.
        const std::string base64 = json.Out.substr(at, json.Out.find('"', at) - at);
        const TCliResult set = run({ "set", "--name-base64", base64, "off" });
        EXPECT_EQ(set.ExitCode, 0) << set.Err;
    }
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2 + cases.size());
    // Entries 0 and 1 are the two listings, so the change for case i is at 2 + i. Each one repeats
    // the password and the listing before its AVAILABLE line, and ends with 0 for off.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(received[2 + i],
            Password + "\r\nLISTGAMES\r\nAVAILABLE\t" + cases[i].Name + "\r\n" + BigEndian(0));
}

// No streams is a success in both formats: tsv prints nothing at all, while json still prints a
// complete, empty array.
TEST(CliList, AnEmptyListIsStillAList)
{
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    TRecordingServer server({}, 2);
    for (const auto& [format, expected] :
        std::vector<std::pair<std::string, std::string>> { { "tsv", "" }, { "json", "[]\n" } }) {
        const TCliResult result = RunCli({ { "--host", server.Address(), "--password-file",
            passwordFile, "list", "--format", format } });
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(result.Out, expected) << format;
    }
}

// Peak memory follows the records received, never the count the server announces.
TEST(CliList, AMillionStreamsListInMemoryNearThePayload)
{
    // Ten streams give the baseline: what the program takes whatever the length of the list.
    TAdminTestServer::TOptions small;
    small.Password = Password;
    small.Records = TAdminTestServer::GenerateRecords(10);
    TAdminTestServer smallServer(small);
    const std::string smallAddress = StartOnLoopback(smallServer);

    TAdminTestServer::TOptions large;
    large.Password = Password;
    large.Records = TAdminTestServer::GenerateRecords(1'000'000);
    // Built before the options are moved into the server below, after which large.Records can no
    // longer be relied on.
    std::string expected;
    for (const auto& record : large.Records)
        expected.append(record).append("\n");
    TAdminTestServer largeServer(std::move(large));
    const std::string largeAddress = StartOnLoopback(largeServer);

    const auto list = [&](const std::string& address) {
        return RunCli({ { "--host", address, "list", "--format", "tsv" },
            { { "KIVO_ADMIN_PASSWORD", Password } } });
    };
    const TCliResult baseline = list(smallAddress);
    ASSERT_EQ(baseline.ExitCode, 0) << baseline.Err;
    const TCliResult result = list(largeAddress);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // The generated records are already name TAB viewers TAB 1|0: tsv gives them back as sent.
    EXPECT_TRUE(result.Out == expected)
        << result.Out.size() << " bytes instead of " << expected.size();

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The skip leaves the test here, so a sanitizer build still checks the exit codes and the
    // output above and gives up only the memory figures.
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine hide the program's own";
#endif
    // The 4 bytes are the count in front of the records.
    const long payloadKiB = static_cast<long>(expected.size() + 4) / 1024;
    // The measure must be the program's: a baseline above the payload would hide any growth.
    ASSERT_LT(baseline.MaxRssKiB, payloadKiB);
    // Taking the baseline off leaves what the longer list costs. With a payload of 20000 KiB,
    // growth of up to 60000 KiB would pass.
    const long growthKiB = result.MaxRssKiB - baseline.MaxRssKiB;
    EXPECT_LE(growthKiB, 3 * payloadKiB)
        << "peak " << result.MaxRssKiB << " KiB, baseline " << baseline.MaxRssKiB << " KiB";
}

// Each case has a server of its own with a single connection, so the listing and the change must
// share one conversation. The name goes out in the listed bytes, while the status line shows it
// escaped.
TEST(CliSet, SendsTheWindowsCommandForTheListedName)
{
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Name; // as listed and sent
        std::int32_t Value;
        std::string Shown; // in the status line: escaped as the table escapes it
    };
    // Y2Fm6Q== is 63 61 66 E9, a name that is not valid UTF-8. The "--" in the last case ends the
    // options, so that a name may begin with a dash.
    const std::vector<TCase> cases {
        { { "set", "Jazz Lounge", "off" }, "Jazz Lounge", 0, "Jazz Lounge" },
        { { "set", "--name-base64", "Y2Fm6Q==", "on" }, "caf\xe9", 1, "caf\\xe9" },
        { { "set", "--name-base64", "QmFjaw1zbGFzaA==", "on" }, "Back\rslash", 1,
            "Back\\x0dslash" },
        { { "set", "--", "-dash", "off" }, "-dash", 0, "-dash" },
    };
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    for (const auto& c : cases) {
        // The name is the last argument but one, since on or off ends the command.
        SCOPED_TRACE(c.Args[c.Args.size() - 2]);
        TRecordingServer server(
            { "Jazz Lounge\t42\t1", "caf\xe9\t0\t0", "Back\rslash\t1\t0", "-dash\t1\t1" });
        std::vector<std::string> args { "--host", server.Address(), "--password-file",
            passwordFile };
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TCliResult result = RunCli({ args });
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(result.Out, "");
        EXPECT_EQ(result.Err,
            "Connected successfully, Authorizing...\nAuthorized successfully\n" + c.Shown
                + " availability toggled\nDisconnected\n");
        // The whole conversation is compared, so a second change or a trailing byte would fail as
        // well.
        EXPECT_EQ(server.Received(),
            std::vector<std::string> {
                Password + "\r\nLISTGAMES\r\nAVAILABLE\t" + c.Name + "\r\n" + BigEndian(c.Value) });
    }
}

// Names are matched to the letter: "jazz lounge" differs from the listed name only in case, and
// that is enough for exit code 5.
TEST(CliSet, ANameNotInTheListIsRefusedAndNothingIsSent)
{
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    TRecordingServer server({ "Jazz Lounge\t42\t1" });
    const TCliResult result = RunCli({ { "--host", server.Address(), "--password-file",
        passwordFile, "set", "jazz lounge", "off" } });
    EXPECT_EQ(result.ExitCode, 5);
    EXPECT_TRUE(Contains(result.Err, "no such stream: jazz lounge")) << result.Err;
    // The list was asked for and no AVAILABLE line followed it.
    EXPECT_EQ(server.Received(), std::vector<std::string> { Password + "\r\nLISTGAMES\r\n" });
}

// This server applies the change, so the listing after it can differ from the first one. Both ends
// are checked: the message of the program and the record that the server now holds.
TEST(CliSet, VerifyListsAgainAndFindsTheNewValue)
{
    TAdminTestServer::TOptions options;
    options.Password = Password;
    options.Records = { "Jazz Lounge\t42\t1", "News\t3\t1" };
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    const TCliResult result
        = RunCli({ { "--host", address, "set", "--verify", "Jazz Lounge", "off" },
            { { "KIVO_ADMIN_PASSWORD", Password } } });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(Contains(result.Err, "confirmed: the server lists Jazz Lounge as not available"))
        << result.Err;
    // Only the last field has changed; the name and viewers are as they were.
    EXPECT_EQ(server.Records()[0], "Jazz Lounge\t42\t0");
    // The server serves each connection on a thread of its own, so under load it may take the
    // change after the verifying connection's first listing (which then lists again): one
    // change, and a second conversation that listed.
    std::vector<TKind> kinds;
    for (const auto& command : server.Commands())
        kinds.push_back(command.Kind);
    // The change must go out exactly once, while the lower bounds below leave room for further
    // listings.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TKind::Available), 1);
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), TKind::Password), 2);
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), TKind::ListGames), 2);
}

TEST(CliSet, VerifyReportsAServerThatKeepsTheOldValue)
{
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    // The change and then every listing: the server never applies it.
    TRecordingServer server({ "Jazz Lounge\t42\t1" }, 4);
    const TCliResult result = RunCli({ { "--host", server.Address(), "--password-file",
        passwordFile, "set", "--verify", "Jazz Lounge", "off" } });
    // The recording server sends the same record each time, still ending in 1, so asking for off
    // can never be confirmed.
    EXPECT_EQ(result.ExitCode, 7);
    EXPECT_TRUE(Contains(result.Err,
        "not confirmed: the server does not list Jazz Lounge as "
        "not available"))
        << result.Err;
    const auto received = server.Received();
    // One conversation that changes and three that only list make 4.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], Password + "\r\nLISTGAMES\r\nAVAILABLE\tJazz Lounge\r\n" + BigEndian(0));
    // The later conversations list and do not send the change again.
    for (std::size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i], Password + "\r\nLISTGAMES\r\n");
}

// The queue hands the admin thread one change per poll, as an operator's quick clicks would:
// the server gets every change once, in order, and --verify confirms them all.
TEST(CliSet, AHundredQueuedChangesReachTheServerOnceEachInOrder)
{
    TAdminTestServer::TOptions options;
    options.Password = Password;
    std::string namesFile;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("stream " + std::to_string(i));
        options.Records.push_back(names.back() + "\t" + std::to_string(i) + "\t1");
        // Odd numbers end in CR LF and even ones in LF, so one file covers both line ends. A CR
        // left on a name would make it differ from the listed one.
        namesFile += names.back() + (i % 2 ? "\r\n" : "\n");
    }
    // A listed stream that the names file leaves out; its record must be unchanged at the end.
    options.Records.push_back("untouched\t0\t1");
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    TTempFolder folder;
    TCliRun run({ "--host", address, "set", "--verify", "--names-from",
                    folder.Write("names", namesFile), "off" },
        { { "KIVO_ADMIN_PASSWORD", Password } });
    // A hundred changes and the verification get 280 seconds instead of the default 60.
    run.KillAfterMs = 280000;
    const TCliResult result = RunCli(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(Contains(result.Err, "kivoadmin-cli: 1 of 100 sent\n")) << result.Err;
    EXPECT_TRUE(Contains(result.Err, "kivoadmin-cli: 100 of 100 sent\n")) << result.Err;
    EXPECT_TRUE(
        Contains(result.Err, "confirmed: the server lists all 100 streams as not available"))
        << result.Err;

    std::vector<std::string> sent;
    for (const auto& command : server.Commands()) {
        // Password and listing commands are passed over, which leaves the changes in the order
        // they arrived.
        if (command.Kind != TKind::Available)
            continue;
        EXPECT_EQ(command.Value, 0) << command.Argument;
        sent.push_back(command.Argument);
    }
    // Comparing the whole lists checks the number, the order and the absence of repeats at once.
    EXPECT_EQ(sent, names);
    EXPECT_EQ(server.Records().back(), "untouched\t0\t1");
}

// The names come from standard input, one to a line. The blank line is passed over, and TmV3cw is
// taken as News although it lacks its padding, so the total is 2.
TEST(CliSet, SeveralNamesFromStandardInputAsBase64)
{
    TRecordingServer server({ "caf\xe9\t0\t0", "Jazz Lounge\t42\t1", "News\t1\t1" });
    const TCliResult result = RunCli(
        { { "--host", server.Address(), "set", "--name-base64", "--names-from", "-", "on" },
            { { "KIVO_ADMIN_PASSWORD", Password } }, "Y2Fm6Q==\n\nTmV3cw\n" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err,
        "Connected successfully, Authorizing...\nAuthorized successfully\n"
        "caf\\xe9 availability toggled\nkivoadmin-cli: 1 of 2 sent\n"
        "News availability toggled\nkivoadmin-cli: 2 of 2 sent\nDisconnected\n");
    // Both changes travel in one conversation after a single listing, in the order of the input
    // and not that of the server's list.
    EXPECT_EQ(server.Received(),
        std::vector<std::string> { Password + "\r\nLISTGAMES\r\nAVAILABLE\tcaf\xe9\r\n"
            + BigEndian(1) + "AVAILABLE\tNews\r\n" + BigEndian(1) });
}

// A connection that fails between two changes stops the queue: the rest is named, not sent.
TEST(CliSet, AFailedSendStopsTheQueueAndNamesWhatWasNotSent)
{
    TSignal firstReceived;
    TScriptedServer server([&](TScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send("OK\r\n");
        peer.ReadLine();
        peer.Send(ListReply({ "a\t1\t1", "b\t1\t1", "c\t1\t1", "d\t1\t1" }));
        // Reading the name and the value in full before the abort makes certain that the first
        // change arrived. The 0 is off.
        EXPECT_EQ(peer.ReadLine(), "AVAILABLE\ta\r\n");
        EXPECT_EQ(peer.ReadInt(), 0);
        firstReceived.Set();
        // Dropping the connection here leaves b, c and d in the queue, which gives 1 of 4 sent and
        // three names reported as not sent.
        peer.Abort();
    });
    const TCliResult result
        = RunCli({ { "--host", server.Address(), "set", "a", "b", "c", "d", "off" },
            { { "KIVO_ADMIN_PASSWORD", Password } } });
    // The script sets firstReceived on its way, so it must have ended before the flag is tested.
    server.Join();
    EXPECT_TRUE(firstReceived.IsSet());
    EXPECT_EQ(result.ExitCode, 3) << result.Err;
    EXPECT_TRUE(Contains(result.Err, "kivoadmin-cli: 1 of 4 sent\n")) << result.Err;
    EXPECT_TRUE(Contains(result.Err,
        "kivoadmin-cli: not sent: b\nkivoadmin-cli: not sent: c\nkivoadmin-cli: not sent: d\n"
        "kivoadmin-cli: the connection failed\n"))
        << result.Err;
    // The change that did go out must not be listed among the unsent ones, or a script that
    // repeats those would send it twice.
    EXPECT_FALSE(Contains(result.Err, "not sent: a")) << result.Err;
}

// All names are checked against the list before the first change goes out. News and Jazz Lounge
// are listed, yet nothing is sent for them because Jazz and Sport are not; Jazz being the start of
// a listed name does not count.
TEST(CliSet, UnlistedNamesAmongSeveralAreEachReportedAndNothingIsSent)
{
    TRecordingServer server({ "Jazz Lounge\t42\t1", "News\t1\t1" });
    const TCliResult result = RunCli({ { "--host", server.Address(), "-q", "set", "News", "Jazz",
                                           "Jazz Lounge", "Sport", "off" },
        { { "KIVO_ADMIN_PASSWORD", Password } } });
    EXPECT_EQ(result.ExitCode, 5);
    // With -q the progress lines are gone, but errors still show, one for each missing name in the
    // order given.
    EXPECT_EQ(
        result.Err, "kivoadmin-cli: no such stream: Jazz\nkivoadmin-cli: no such stream: Sport\n");
    EXPECT_EQ(server.Received(), std::vector<std::string> { Password + "\r\nLISTGAMES\r\n" });
}

// A script's empty selection: nothing to do, so no server is contacted (this one refuses).
TEST(CliSet, NoNamesFromAFileSendsNothingAndSucceeds)
{
    // A connection attempt to this address would end in exit code 3, so the 0 below shows that
    // none was made.
    const TRefusingAddress refusing;
    const TCliResult result
        = RunCli({ { "--host", refusing.Address, "set", "--names-from", "-", "on" },
            { { "KIVO_ADMIN_PASSWORD", Password } }, "\n\r\n" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "kivoadmin-cli: no names: nothing to send\n");
}

// Servers for the several-hosts tests: two that serve, one whose password is another, and an
// address that refuses.
class CliHosts : public testing::Test
{
protected:
    CliHosts()
        : FFirst({ "", 28400, Password, { "Jazz Lounge\t42\t1", "News\t3\t0" } })
        , FSecond({ "", 28400, Password, { "caf\xe9\t7\t1", "News\t1\t0" } })
        , FOther({ "", 28400, "another password", { "Hidden\t1\t1" } })
        , FFirstAddress(StartOnLoopback(FFirst))
        , FSecondAddress(StartOnLoopback(FSecond))
        , FOtherAddress(StartOnLoopback(FOther))
    { }

    TCliResult Run(std::vector<std::string> args, const std::string& hostsFile)
    {
        // The hosts come in the order first, other, then those of the file, and the merged output
        // is expected to follow it.
        args.insert(args.begin(),
            { "--host", FFirstAddress, "--host", FOtherAddress, "--hosts-file", hostsFile });
        return RunCli({ args, { { "KIVO_ADMIN_PASSWORD", Password } } });
    }

    // Each failing host under its name, with its own status text, and the worst exit code: the
    // rejected password's.
    void ExpectFailuresReported(const TCliResult& result)
    {
        // The rejected password gives 4 and the refused connection 3; the run ends with 4.
        EXPECT_EQ(result.ExitCode, 4) << result.Err;
        // Lines from the conversation start with the host, and the program's own verdict puts its
        // name before that. Error 111 is a refused connection on Linux.
        for (const std::string& line : { FOtherAddress + ": Invalid password\n",
                 "kivoadmin-cli: " + FOtherAddress + ": the server rejected the password\n",
                 FRefusing.Address + ": Socket Error # 111\n" + FRefusing.Address
                     + ": Connection refused.\n",
                 "kivoadmin-cli: " + FRefusing.Address + ": the connection failed\n" })
            EXPECT_TRUE(Contains(result.Err, line)) << line << "\n" << result.Err;
    }

    TAdminTestServer FFirst;
    TAdminTestServer FSecond;
    TAdminTestServer FOther;
    // Members are initialised in the order of their declaration, so the addresses must follow the
    // servers: StartOnLoopback needs one that is already built.
    const std::string FFirstAddress;
    const std::string FSecondAddress;
    const std::string FOtherAddress;
    const TRefusingAddress FRefusing;
    TTempFolder FFolder;
};

// Six hundred hosts where the system makes only so many threads: a few hosts at a time, and a
// host whose admin thread cannot be made is reported under its name, the others go on.
TEST_F(CliHosts, ManyHostsEachEndWithTheirOwnLineWhateverThreadsTheSystemGives)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime must come first, before any preloaded library";
#endif
    constexpr std::size_t Refused = 600;
    std::vector<TRefusingAddress> refusing(Refused);
    // The first host does answer, which shows whether one good host still lists among 600 that
    // fail.
    std::string hosts = FFirstAddress + "\n";
    for (const TRefusingAddress& each : refusing)
        hosts += each.Address + "\n";
    const std::string hostsFile = FFolder.Write("hosts", hosts);
    // With 40 threads each refusing host gets as far as its connection and the run ends with 3.
    // With 0 no admin thread can be made, so the same hosts report the system's error and the run
    // ends with 1.
    const struct
    {
        const char* Limit; // threads the program may have running besides its first
        int ExitCode;
        const char* Ending; // of each refusing host's line
    } cases[] = {
        { "40", 3, "the connection failed\n" },
        { "0", 1, "Resource temporarily unavailable\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("at most ") + c.Limit + " threads");
        // The preloaded library reads its limit from KIVO_THREAD_LIMIT; both are set for this run
        // alone.
        const TCliResult result = RunCli({ { "--hosts-file", hostsFile, "list" },
            { { "KIVO_ADMIN_PASSWORD", Password }, { "LD_PRELOAD", KIVO_THREAD_LIMIT_LIBRARY },
                { "KIVO_THREAD_LIMIT", c.Limit } } });
        EXPECT_EQ(result.ExitCode, c.ExitCode)
            << result.Err.substr(result.Err.size() > 300 ? result.Err.size() - 300 : 0);
        std::size_t reported = 0;
        // Contains adds 1 or 0. The colon and space after the address keep a port from matching a
        // longer one that starts with the same digits.
        for (const TRefusingAddress& each : refusing)
            reported += Contains(result.Err, "kivoadmin-cli: " + each.Address + ": " + c.Ending);
        EXPECT_EQ(reported, Refused);
        // The answering host needs a thread too, so its streams appear under the limit of 40 and
        // not under 0.
        EXPECT_EQ(Contains(result.Out, "Jazz Lounge"), c.ExitCode == 3) << result.Out;
    }
}

// Two of the four hosts fail, yet the rows of the others are printed complete, and each row or
// object names its host.
TEST_F(CliHosts, ListMergesTheServersInTheOrderGivenWithTheHostFirst)
{
    // A blank line and a CR LF end are in the file on purpose: neither may turn into a host or
    // part of one.
    const std::string hostsFile
        = FFolder.Write("hosts", FSecondAddress + "\n\n" + FRefusing.Address + "\r\n");
    const std::string& a = FFirstAddress;
    const std::string& b = FSecondAddress;
    // "Host" has 4 characters, so the column is at least that wide, plus two. With addresses of 15
    // characters it is 17, and the heading gets 13 spaces. The hosts that failed have no rows.
    const std::size_t width = std::max({ std::size_t(4), a.size(), b.size() }) + 2;
    const auto pad
        = [&](const std::string& host) { return host + std::string(width - host.size(), ' '); };
    struct TCase
    {
        std::string Format;
        std::string Expected;
    };
    // Rows keep the order of the hosts and, within a host, that of its server. Column widths are
    // shared by all hosts, so a long name on one also widens the rows of the other.
    const std::vector<TCase> cases {
        { "tsv",
            a + "\tJazz Lounge\t42\t1\n" + a + "\tNews\t3\t0\n" + b + "\tcaf\xe9\t7\t1\n" + b
                + "\tNews\t1\t0\n" },
        { "json",
            "[\n{\"host\":\"" + a
                + "\",\"name\":\"Jazz Lounge\",\"viewers\":\"42\",\"available\":true},\n"
                + "{\"host\":\"" + a
                + "\",\"name\":\"News\",\"viewers\":\"3\",\"available\":false},\n" + "{\"host\":\""
                + b
                + "\",\"name\":\"caf\xEF\xBF\xBD\",\"name_base64\":\"Y2Fm6Q==\",\"viewers\":\"7\","
                  "\"available\":true},\n"
                + "{\"host\":\"" + b
                + "\",\"name\":\"News\",\"viewers\":\"1\",\"available\":false}\n]\n" },
        { "table",
            pad("Host") + "Stream       Viewers  Available\n" + pad(a)
                + "Jazz Lounge  42       Yes\n" + pad(a) + "News         3        No\n" + pad(b)
                + "caf\\xe9      7        Yes\n" + pad(b) + "News         1        No\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        const TCliResult result = Run({ "list", "--format", c.Format }, hostsFile);
        EXPECT_EQ(result.Out, c.Expected);
        ExpectFailuresReported(result);
        // Progress lines carry the host as well, since several conversations write to one stream.
        EXPECT_TRUE(Contains(result.Err, a + ": Authorized successfully\n")) << result.Err;
    }
}

// A host that fails does not hold back the change on the others. Each server that answers gets a
// complete conversation of its own, with the listing before the change.
TEST_F(CliHosts, SetAppliesToEveryServerThatAnswers)
{
    const TCliResult result = Run({ "-q", "set", "News", "on" },
        FFolder.Write("hosts", FSecondAddress + "\n" + FRefusing.Address + "\n"));
    ExpectFailuresReported(result);
    // The -q option silences progress, while the failures checked just above still come through.
    EXPECT_FALSE(Contains(result.Err, "Authorized")) << result.Err;
    for (auto* server : { &FFirst, &FSecond }) {
        // The server may note the change after the program has ended, so the test waits for all
        // three commands: password, listing and change.
        ASSERT_TRUE(server->WaitForCommands(3, 10000));
        const auto commands = server->Commands();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[2].Kind, TKind::Available);
        EXPECT_EQ(commands[2].Argument, "News");
        EXPECT_EQ(commands[2].Value, 1);
    }
    EXPECT_LE(FOther.Commands().size(), 1u); // its password, refused; nothing more
}

// The window's remembered password goes only to the host it was remembered with.
TEST_F(CliHosts, TheRememberedPasswordServesOnlyItsOwnHost)
{
    // The settings name only the first host, and the run sets no KIVO_ADMIN_PASSWORD, so the
    // second host has no password from any source.
    FFolder.Write("config/Kivo/KivoAdmin.conf",
        "[Settings]\nHost=" + FFirstAddress + "\nAdminPassword=\"" + Password + "\"\n");
    const TCliResult result = RunCli(
        { { "--host", FFirstAddress, "--host", FSecondAddress, "-q", "list", "--format", "tsv" },
            { { "XDG_CONFIG_HOME", FFolder.Path() + "/config" } } });
    // The missing password counts as a usage error, although the first host was listed in full.
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(
        result.Out, FFirstAddress + "\tJazz Lounge\t42\t1\n" + FFirstAddress + "\tNews\t3\t0\n");
    EXPECT_TRUE(Contains(result.Err,
        "kivoadmin-cli: " + FSecondAddress + ": no password for " + FSecondAddress + ": "))
        << result.Err;
    // Not even a password line reached the second server.
    EXPECT_TRUE(FSecond.Commands().empty());
}

// The worst code is not the highest number. The second server lacks Jazz Lounge (5) and the
// refusing address fails (3), and together they give 3; a refusal (3) beside a rejected password
// (4) gives 4.
TEST_F(CliHosts, TheWorstExitCodeWins)
{
    struct TCase
    {
        std::vector<std::string> Hosts;
        int ExitCode;
    };
    const std::vector<TCase> cases {
        { { FFirstAddress, FFirstAddress }, 0 }, // one host, named twice
        { { FFirstAddress, FSecondAddress }, 5 }, // the second lists no Jazz Lounge
        { { FSecondAddress, FRefusing.Address }, 3 },
        { { FRefusing.Address, FOtherAddress }, 4 },
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const auto& host : c.Hosts)
            args.insert(args.end(), { "--host", host });
        args.insert(args.end(), { "-q", "set", "Jazz Lounge", "on" });
        const TCliResult result = RunCli({ args, { { "KIVO_ADMIN_PASSWORD", Password } } });
        EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Hosts.back() << "\n" << result.Err;
    }
}

// Each case breaks one rule of the command line. The run must end with 2, point to --help, print
// nothing on standard output and stop before it connects.
TEST(CliExitCodes, UsageErrorsExitWithTwoAndContactNobody)
{
    TTempFolder folder;
    const std::string passwordFile = folder.Write("pw", Password + "\n");
    const std::string host = "127.0.0.1";
    // Several cases ask standard input to serve twice, as both the password and the names or
    // hosts; it can be read only once. Others put an option of one command on another, such as
    // --verify on list.
    const std::vector<std::vector<std::string>> cases {
        {}, { "--host", host, "--password-file", passwordFile },
        { "--host", host, "--password-file", passwordFile, "status" },
        { "--host", host, "--password-file", passwordFile, "list", "extra" },
        { "--host", host, "--password-file", passwordFile, "list", "--format", "xml" },
        { "--host", host, "--password-file", passwordFile, "list", "--verify" },
        { "--host", host, "--password-file", passwordFile, "set", "Jazz Lounge" },
        { "--host", host, "--password-file", passwordFile, "set", "Jazz Lounge", "maybe" },
        { "--host", host, "--password-file", passwordFile, "set", "--format", "json", "x", "on" },
        { "--host", host, "--password-file", passwordFile, "set", "--name-base64", "*", "on" },
        { "--host", host, "--password-file", passwordFile, "set", "--names-from", "-", "x", "on" },
        { "--host", host, "--password-stdin", "set", "--names-from", "-", "on" },
        { "--host", host, "--password-file", passwordFile, "list", "--names-from", "-" },
        { "--host", host, "--host", "h2", "--password-file", passwordFile, "remember" },
        { "--hosts-file", "-", "--password-stdin", "list" },
        { "--host", host, "--password-file", passwordFile, "--password-stdin", "list" },
        { "--host", host, "--password", "secret", "list" },
        { "--host", host, "--password-file", passwordFile, "--timeout", "0", "list" },
        { "--host", host, "--password-file", passwordFile, "--timeout", "soon", "list" },
        { "--host", "", "--password-file", passwordFile, "list" },
        { "--host", host, "--password-file", passwordFile, "--unknown", "list" },
        { "--password-file", passwordFile, "list" }, // no host given or remembered
        { "--host", host, "list" }, // no password given or remembered
    };
    for (const auto& args : cases) {
        // Each run has a settings folder of its own and no inherited password, so the last two
        // cases cannot pick up a host or password that the user has stored.
        const TCliResult result = RunCli({ args });
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(result.ExitCode, 2) << shown << "\n" << result.Err;
        EXPECT_TRUE(Contains(result.Err, "Try 'kivoadmin-cli --help'.")) << shown;
        EXPECT_EQ(result.Out, "") << shown;
        // The first progress line starts with this word, so its absence shows that no conversation
        // began.
        EXPECT_FALSE(Contains(result.Err, "Connected")) << shown;
    }
}

// Scripts depend on these numbers. Each text is matched with its code, so moving a meaning to
// another number fails here.
TEST(CliExitCodes, HelpListsEveryExitCode)
{
    const TCliResult result = RunCli({ { "--help" } });
    EXPECT_EQ(result.ExitCode, 0);
    for (const char* line :
        { "  0  success", "  1  local failure", "  2  usage error", "  3  connection failure",
            "  4  password rejected", "  5  no such stream", "  6  timeout", "  7  set --verify" })
        EXPECT_TRUE(Contains(result.Out, line)) << line;
}

// Compares standard error to the last byte, so the order of the progress lines and the program's
// own message counts as well.
TEST(CliExitCodes, EachOutcomeOfAConversationHasItsCode)
{
    TAdminTestServer::TOptions options;
    options.Password = Password;
    options.Records = { "Jazz Lounge\t42\t1" };
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    const TRefusingAddress refusing;
    TTempFolder folder;
    const std::string rightFile = folder.Write("right", Password + "\n");
    const std::string wrongFile = folder.Write("wrong", "guess\n");

    struct TCase
    {
        std::vector<std::string> Args;
        int ExitCode;
        std::string Err; // standard error, exactly
    };
    // The missing password file is reported alone, before any connection. With -q a refused
    // connection still shows its socket error. For an unknown stream the program's message comes
    // after "Disconnected", when the conversation is over.
    const std::vector<TCase> cases {
        { { "--host", address, "--password-file", rightFile, "list" }, 0, ProgressTexts },
        { { "--host", address, "--password-file", rightFile, "-q", "list" }, 0, "" },
        { { "--host", address, "--password-file", folder.Path() + "/missing", "list" }, 1,
            "kivoadmin-cli: cannot read the password file " + folder.Path()
                + "/missing: No such file or directory\n" },
        { { "--host", refusing.Address, "--password-file", rightFile, "-q", "list" }, 3,
            "Socket Error # 111\nConnection refused.\nkivoadmin-cli: the connection failed\n" },
        { { "--host", address, "--password-file", wrongFile, "list" }, 4,
            "Connected successfully, Authorizing...\nInvalid password\nDisconnected\n"
            "kivoadmin-cli: the server rejected the password\n" },
        { { "--host", address, "--password-file", rightFile, "set", "Nowhere", "on" }, 5,
            ProgressTexts + "kivoadmin-cli: no such stream: Nowhere\n" },
    };
    for (const auto& c : cases) {
        const TCliResult result = RunCli({ c.Args });
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Err, c.Err);
    }
}

// Which source the password came from shows in the password line the server receives.
TEST(CliPassword, SourcesAndTheirPrecedence)
{
    TTempFolder folder;
    // Only the first line is the password; the second is there to show that it is ignored.
    const std::string fileWithLf = folder.Write("lf", "from file\nsecond line\n");
    // The CR belongs to the line end and is dropped, while the tab inside the line is part of the
    // password.
    const std::string fileWithCrLf = folder.Write("crlf", "from\tfile\r\nsecond line\r\n");
    const std::string fileWithoutEnd = folder.Write("bare", "no line end");
    // An empty file gives an empty password, which is sent as a bare line end and is not taken as
    // missing.
    const std::string emptyFile = folder.Write("empty", "");
    // A password the window remembers, with the host of each case's server.
    TTempFolder plain;

    struct TCase
    {
        std::string What;
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Environment;
        std::string Stdin;
        std::string Line; // the password line the server receives
    };
    // A file or standard input wins over the variable, and the variable over the remembered
    // password. A variable that is set but empty still counts: the server receives an empty line,
    // where no password at all would be a usage error. Spaces and the byte E4 must arrive
    // unchanged.
    const std::vector<TCase> cases {
        { "file, LF", { "--password-file", fileWithLf }, {}, "", "from file\r\n" },
        { "file, CR LF", { "--password-file", fileWithCrLf }, {}, "", "from\tfile\r\n" },
        { "file without line end", { "--password-file", fileWithoutEnd }, {}, "",
            "no line end\r\n" },
        { "empty file", { "--password-file", emptyFile }, {}, "", "\r\n" },
        { "stdin", { "--password-stdin" }, {}, "from stdin\r\nrest", "from stdin\r\n" },
        { "environment", {}, { { "KIVO_ADMIN_PASSWORD", " env \xE4 pw " } }, "",
            " env \xE4 pw \r\n" },
        { "empty environment", {}, { { "KIVO_ADMIN_PASSWORD", "" } }, "", "\r\n" },
        { "file over environment", { "--password-file", fileWithLf },
            { { "KIVO_ADMIN_PASSWORD", "env" } }, "", "from file\r\n" },
        { "stdin over environment", { "--password-stdin" }, { { "KIVO_ADMIN_PASSWORD", "env" } },
            "from stdin\n", "from stdin\r\n" },
        { "remembered in the settings file", {}, { { "XDG_CONFIG_HOME", plain.Path() } }, "",
            "remembered pw\r\n" },
        { "environment over remembered", {},
            { { "XDG_CONFIG_HOME", plain.Path() }, { "KIVO_ADMIN_PASSWORD", "env" } }, "",
            "env\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TRecordingServer server({});
        // Written again for each case, because the server's address is new each time and a
        // remembered password serves only the host beside it.
        plain.Write("Kivo/KivoAdmin.conf",
            "[Settings]\nHost=" + server.Address() + "\nAdminPassword=\"remembered pw\"\n");
        std::vector<std::string> args { "--host", server.Address() };
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.push_back("list");
        const TCliResult result = RunCli({ args, c.Environment, c.Stdin });
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        // The server accepts whatever comes, so the line it received is what tells the sources
        // apart.
        EXPECT_EQ(server.Received(), std::vector<std::string> { c.Line + "LISTGAMES\r\n" });
    }
}

// A Unix socket that takes connections and never says a word: a D-Bus session bus that hangs.
class TSilentBus final
{
public:
    explicit TSilentBus(const std::string& path)
    {
        FFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // One byte is left out of the copy, and the address was zeroed, so the path always ends in
        // a NUL.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // No call to accept follows. The system completes connections up to the backlog of 16 by
        // itself, so a client connects and then waits for an answer.
        if (bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(FFd, 16) != 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    ~TSilentBus() { close(FFd); }

private:
    int FFd = -1;
};

// Each script keeps its connection open after its last step, so the program cannot be released by
// a close and has to end the wait itself.
TEST(CliTimeout, EveryWaitEndsAtTheTimeout)
{
    // Each server lets the conversation reach a different wait, then falls silent.
    const std::vector<std::pair<std::string, TScriptedServer::TScript>> servers {
        { "no answer to the password", [](TScriptedPeer& peer) { peer.WaitForClose(10000); } },
        { "no list after LISTGAMES",
            [](TScriptedPeer& peer) {
                peer.ReadLine();
                peer.Send("OK\r\n");
                peer.WaitForClose(10000);
            } },
        { "announces 2147483647 streams, sends two",
            [](TScriptedPeer& peer) {
                peer.ReadLine();
                peer.Send("OK\r\n");
                peer.ReadLine();
                // The count is the largest a signed 32-bit integer holds. Two records do arrive,
                // so the wait that must end is the one for the third.
                peer.Send(BigEndian(2147483647) + "a\t1\t1\nb\t2\t0\n");
                peer.WaitForClose(10000);
            } },
    };
    for (const auto& [what, script] : servers) {
        SCOPED_TRACE(what);
        TScriptedServer server(script);
        const TCliResult result = RunCli({ { "--host", server.Address(), "--timeout", "1", "list" },
            { { "KIVO_ADMIN_PASSWORD", Password } } });
        EXPECT_EQ(result.ExitCode, 6) << result.Err;
        // Two seconds above the timeout of 1 s, which leaves room for the start and end of the
        // process.
        EXPECT_LT(result.Seconds, 3.0);
        // In the last case two records had come in, and they are not printed either: a list that
        // is cut short gives no output.
        EXPECT_EQ(result.Out, "");
        EXPECT_TRUE(Contains(result.Err, "Disconnected\nkivoadmin-cli: timed out after 1 s\n"))
            << result.Err;
        // Nothing was sized from the announced count (it would take 16 GiB of record ends).
        EXPECT_LT(result.MaxRssKiB, 64 * 1024);
        server.Join();
    }
}

// These two waits come before any conversation, while the program is still looking for its
// password, and the same --timeout has to cover them.
TEST(CliTimeout, ASilentKeyringOrPasswordWriterEndsAtTheTimeout)
{
    TTempFolder folder;
    // With this value in place of a password, the program asks the keyring for it over the session
    // bus.
    folder.Write("config/Kivo/KivoAdmin.conf",
        "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=127.0.0.1\n");
    const std::string busPath = folder.Path() + "/bus";
    // It listens before the program starts and stays until the test ends, so the program finds a
    // bus that takes the connection and then says nothing.
    const TSilentBus bus(busPath);
    struct TCase
    {
        std::string What;
        TCliRun Run;
    };
    std::vector<TCase> cases {
        { "keyring",
            { { "--host", "127.0.0.1", "--timeout", "1", "list" },
                { { "XDG_CONFIG_HOME", folder.Path() + "/config" },
                    { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busPath } } } },
        { "standard input",
            { { "--host", "127.0.0.1", "--timeout", "1", "--password-stdin", "list" } } },
    };
    // Only the second case needs it: with its input closed at once, the program would see the end
    // of input instead of waiting for a line.
    cases[1].Run.HoldStdinOpen = true;
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TCliResult result = RunCli(c.Run);
        EXPECT_EQ(result.ExitCode, 6) << result.Err;
        EXPECT_LT(result.Seconds, 3.0);
        // The message differs from that of a silent server, which is "timed out after 1 s"; the
        // exit code is the same.
        EXPECT_TRUE(Contains(result.Err, "in time")) << result.Err;
    }
}

// Here nothing listens at the bus address, unlike the silent bus above. The failure is known at
// once, so the code is 1 and not the 6 of a timeout.
TEST(CliRemembered, AnUnreachableKeyringIsALocalFailure)
{
    TTempFolder folder;
    folder.Write("config/Kivo/KivoAdmin.conf",
        "[Settings]\nHost=127.0.0.1\nAdminPassword=@ByteArray(SecretService)\n");
    // No --host is given: the host comes from the settings file as well.
    const TCliResult result = RunCli({ { "list" },
        { { "XDG_CONFIG_HOME", folder.Path() + "/config" },
            { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.Path() + "/no-bus" } } });
    EXPECT_EQ(result.ExitCode, 1);
    // The window's own text for a desktop without a keyring.
    EXPECT_TRUE(Contains(result.Err,
        "kivoadmin-cli: Failed to get data for 'AdminPassword': there is no session bus: "))
        << result.Err;
}

// The comma makes the stored value a list instead of a single text. The program reports the
// setting and its file and does not pick one of the two as the host.
TEST(CliRemembered, AHostThatIsNotTextIsAnError)
{
    TTempFolder folder;
    folder.Write("config/Kivo/KivoAdmin.conf", "[Settings]\nHost=a, b\n");
    const TCliResult result = RunCli({ { "list" },
        { { "XDG_CONFIG_HOME", folder.Path() + "/config" },
            { "KIVO_ADMIN_PASSWORD", Password } } });
    // The password is supplied, so the host is all that can be wrong. A bad setting counts as a
    // local failure, whereas having no host at all is a usage error with code 2.
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err,
        "kivoadmin-cli: Invalid data type for 'Host': " + folder.Path()
            + "/config/Kivo/KivoAdmin.conf\n");
}

} // namespace
