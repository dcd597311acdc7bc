// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The few operating-system calls the TCP client needs: SocketApiPosix.cpp on POSIX systems,
// its Winsock twin SocketApiWin.cpp on Windows. Sockets are non-blocking; every wait goes
// through Wait, which also watches a wake channel that another thread can signal. Error codes
// are the system's own: errno values here, WSA numbers on Windows.
namespace SocketApi {

#if defined(_WIN32)
using TSocket = std::uintptr_t; // SOCKET
constexpr TSocket NoSocket = ~TSocket { 0 }; // INVALID_SOCKET
#else
using TSocket = int;
constexpr TSocket NoSocket = -1;
#endif

// A one-way signal from any thread to waits on another; once signalled it stays signalled.
class TWakeChannel final
{
public:
    TWakeChannel();
    ~TWakeChannel();
    TWakeChannel(const TWakeChannel&) = delete;
    TWakeChannel& operator=(const TWakeChannel&) = delete;

    void Signal() noexcept;
    TSocket Handle() const noexcept { return FRead; }

private:
    // A pipe on POSIX; on Windows, where select waits on sockets only, one UDP socket on the
    // loopback that sends to itself (FWrite is FRead then).
    TSocket FRead = NoSocket;
    TSocket FWrite = NoSocket;
};

enum class TWait { Ready, Woken };

// Blocks without a time-out until the socket can be read (or written), or wake is signalled.
// A signalled wake wins, so a peer that never stops sending cannot keep a stop waiting.
TWait Wait(TSocket socket, bool forWrite, const TWakeChannel& wake);

// Resolves a dotted address or a host name to an IPv4 address (network byte order). On
// failure error holds the resolver's code, to be described by ResolveErrorText.
TWait Resolve(
    const std::string& host, std::uint32_t& address, int& error, const TWakeChannel& wake);

TSocket OpenStream(int& error);
void MakeNonBlocking(TSocket socket);
// Starts a connect; returns 0 when it stands, InProgress() when it goes on, else an error code.
int StartConnect(TSocket socket, std::uint32_t address, std::uint16_t port);
int InProgress();
// The outcome of a finished connect attempt (0 on success).
int ConnectResult(TSocket socket);
// > 0: bytes received; 0: the peer closed; < 0: error set (WouldBlock(error) when no data).
long Receive(TSocket socket, char* buffer, std::size_t size, int& error);
// >= 0: bytes sent; < 0: error set.
long Send(TSocket socket, const char* data, std::size_t size, int& error);
bool WouldBlock(int error);
void ShutdownSend(TSocket socket);
void Close(TSocket socket);

// For the test server: a listening socket on an IPv4 address (network byte order), and the
// next waiting client with its address as "a.b.c.d:port".
TSocket Listen(std::uint32_t address, std::uint16_t port, int& error);
TSocket Accept(TSocket listener, std::string& peer, int& error);
// An accept that failed for the one client only (it went away, or nobody waits after all).
bool AcceptFailedForClientOnly(int error);
// A dotted IPv4 address to network byte order; false when text is not one.
bool ParseIPv4(const std::string& text, std::uint32_t& address);

// "Socket Error # %d\r\n%s" for a socket error code.
std::string SocketErrorText(int code);
// The one form of a socket error's status text: "Socket Error # <code>\r\n<description>".
inline constexpr std::string_view SocketErrorPrefix = "Socket Error # ";
inline std::string SocketErrorTextOf(int code, const std::string& description)
{
    return std::string(SocketErrorPrefix) + std::to_string(code) + "\r\n" + description;
}
// A text of that form cut at the CR LF after the code, into "Socket Error # <code>" and the
// description; nothing for any other text. That CR LF is the only line break a status text
// may make: every other one may have come from the server.
inline std::optional<std::pair<std::string_view, std::string_view>> SplitSocketErrorText(
    std::string_view text)
{
    if (!text.starts_with(SocketErrorPrefix))
        return std::nullopt;
    std::size_t end = SocketErrorPrefix.size();
    if (end < text.size() && text[end] == '-')
        ++end;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == digits || text.substr(end, 2) != "\r\n")
        return std::nullopt;
    return std::pair(text.substr(0, end), text.substr(end + 2));
}
// The same shape for a resolver failure, with a description an operator understands.
std::string ResolveErrorText(int code);

} // namespace SocketApi
