// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A real admin server for demos, tests and benchmarks: listens on one IPv4 address, accepts
// clients one after another or several at once, checks the password, serves its stream records
// after LISTGAMES and applies every AVAILABLE command to its own records.
class TAdminTestServer final
{
public:
    struct TOptions
    {
        std::string Address = "127.0.0.1";
        std::uint16_t Port = 28400;
        std::string Password;
        // Stream records as sent: name TAB viewers TAB flag (raw bytes, no line end).
        std::vector<std::string> Records;
        // Receives and logs AVAILABLE commands but leaves its records as they are: a server
        // that does not do what it was told, as a Refresh must be able to show.
        bool IgnoreAvailable = false;
    };

    // One command as received, for the log and for tests. The password's bytes are never kept.
    struct TCommand
    {
        enum class TKind { Password, ListGames, Available, Unknown };
        TKind Kind;
        bool Accepted = false; // Password: whether it matched
        std::string Argument; // Available: the stream name's bytes; Unknown: the line
        std::int32_t Value = 0; // Available: the integer that followed
    };

    explicit TAdminTestServer(TOptions options);
    ~TAdminTestServer(); // stops

    // Binds and listens (throws EKivoError with the reason on failure), then serves on
    // background threads.
    void Start();
    // Before Start: the address to listen on.
    void SetAddress(std::string address);
    void Stop();

    std::vector<TCommand> Commands() const;
    std::vector<std::string> Records() const;
    // The size of the list's reply (count and records); builds the reply now if it is not
    // built yet, so a benchmark can keep its building out of what it measures.
    std::size_t ListReplyBytes() const;
    // Waits (bounded) until at least count commands have been received.
    bool WaitForCommands(std::size_t count, int timeoutMs) const;
    // Called for every received command with a printable log line.
    void SetLogSink(std::function<void(const std::string&)> sink);

    static std::string Describe(const TCommand& command);
    // count made-up records (name, viewers, every third one not available), for benchmarks.
    static std::vector<std::string> GenerateRecords(long count);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
