// SPDX-License-Identifier: MIT
#pragma once

#include "core/SocketApi.h"
#include "core/TStrings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The admin connection's TCP client: IPv4, line and integer framing, no time-outs of its own.
// Every wait (resolve, connect, read, a write that cannot proceed) also watches a wake signal,
// so Interrupt from another thread cuts it short with TStopRequested.
// Failure texts: "Connection Closed Gracefully.", "Max line length exceeded." and
// "Socket Error # %d\r\n%s", all as EKivoError.
class TTcpClient final
{
public:
    static constexpr std::size_t MaxLineLength = 16384;

    TTcpClient();
    ~TTcpClient(); // shuts the send side down, then closes
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    std::string Host;
    std::uint16_t Port = 0;

    void Connect();
    bool Connected() const noexcept;
    // Sends text and CR LF in one write.
    void WriteLn(std::string_view text);
    void WriteInteger(std::int32_t value);
    // The next line without LF and one CR before it. The view lives until the next read.
    std::string_view ReadLnView();
    std::string ReadLn() { return std::string(ReadLnView()); }
    std::int32_t ReadInteger();
    // Appends the next count lines to list, exactly as count calls of ReadLn would, but
    // takes every line already received in one pass. Stops at the first line that would take
    // the list's bytes past maxBytes, which is read but not added, and then returns false.
    bool ReadLines(TStrings& list, std::int32_t count, std::size_t maxBytes = TStrings::MaxBytes);
    void Disconnect() noexcept;

    // Sends bytes as they are, in one write.
    void Write(std::string_view bytes);
    // Takes over an already connected socket (a server's accepted peer), for its framing.
    void Attach(SocketApi::TSocket socket);

    // Thread-safe; from then on every wait ends at once with TStopRequested.
    void Interrupt() noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Thrown when a wait was cut short by Interrupt. Deliberately not an EKivoError nor a
// std::exception: a stop is the owner's wish, not a failure to report.
struct TStopRequested
{
};
