#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The few operating-system calls the TCP client needs, kept apart so that a Winsock twin of
// SocketApiPosix.cpp can sit beside it. Sockets are non-blocking; every wait goes through Wait,
// which also watches a wake channel that another thread can signal.
namespace SocketApi {

using TSocket = int;
constexpr TSocket NoSocket = -1;

// A one-way signal from any thread to waits on another; once signalled it stays signalled.
class TWakeChannel final
{
public:
    TWakeChannel();
    ~TWakeChannel();
    TWakeChannel(const TWakeChannel&) = delete;
    TWakeChannel& operator=(const TWakeChannel&) = delete;

    void Signal() noexcept;
    int Handle() const noexcept { return FRead; }

private:
    int FRead = -1;
    int FWrite = -1;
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

// "Socket Error # %d\r\n%s" for a socket error code.
std::string SocketErrorText(int code);
// The same shape for a resolver failure, with a description an operator understands.
std::string ResolveErrorText(int code);

} // namespace SocketApi
