// SPDX-License-Identifier: MIT
// The Winsock twin of SocketApiPosix.cpp: the same operations, Windows' own error numbers.
#include "core/KivoError.h"
#include "core/SocketApi.h"
#include "core/SystemError.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace SocketApi {

namespace {

// Winsock must be started once per process before any socket call; it is never cleaned up,
// as sockets may still be in use by detached lookups when the program ends.
void StartWinsock()
{
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw EKivoError(SocketErrorText(started));
}

SOCKET Native(TSocket socket)
{
    return static_cast<SOCKET>(socket);
}

// A handle of ours must not leak into processes the program starts.
void NotInherited(SOCKET socket)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// Waits for either of two sockets; the second one (the wake) wins ties. select rather than
// WSAPoll: WSAPoll on older Windows never reports a connect that failed, and the wait would
// last for ever. A failed connect shows in the except set.
TWait WaitEither(TSocket socket, bool forWrite, TSocket wake)
{
    for (;;) {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(Native(wake), &readable);
        if (forWrite) {
            FD_SET(Native(socket), &writable);
            FD_SET(Native(socket), &failed);
        } else {
            FD_SET(Native(socket), &readable);
        }
        if (select(0, &readable, &writable, &failed, nullptr) == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEINTR)
                continue;
            throw EKivoError(SocketErrorText(error));
        }
        if (FD_ISSET(Native(wake), &readable))
            return TWait::Woken;
        if (FD_ISSET(Native(socket), &readable) || FD_ISSET(Native(socket), &writable)
            || FD_ISSET(Native(socket), &failed))
            return TWait::Ready;
    }
}

// The operator sees the same texts as on the original platform's TCP client for the common
// cases; any other code gets Windows' own description.
std::string Describe(int code)
{
    switch (code) {
    case WSAECONNREFUSED:
        return "Connection refused.";
    case WSAETIMEDOUT:
        return "Connection timed out.";
    case WSAECONNRESET:
        return "Connection reset by peer.";
    case WSAECONNABORTED:
        return "Software caused connection abort.";
    case WSAENETUNREACH:
        return "Network is unreachable.";
    case WSAEHOSTUNREACH:
        return "No route to host.";
    case WSAEHOSTDOWN:
        return "Host is down.";
    case WSAENETRESET:
        return "Net dropped connection or reset.";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSANO_RECOVERY:
        return "Host not found.";
    case WSATRY_AGAIN:
        return "Host not found, try again later.";
    case 0:
        return "";
    default:
        return SystemErrorDescription(code);
    }
}

// A name lookup runs on a thread of its own because getaddrinfo cannot be interrupted; the
// asking thread waits on a signal beside its wake channel and simply walks away on a stop.
struct TLookup
{
    TWakeChannel Done;
    std::uint32_t Address = 0;
    int Error = 0;
};

} // namespace

TWakeChannel::TWakeChannel()
{
    StartWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        throw EKivoError(SocketErrorText(WSAGetLastError()));
    NotInherited(socket);
    sockaddr_in self {};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof self;
    u_long nonBlocking = 1;
    if (bind(socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0
        || getsockname(socket, reinterpret_cast<sockaddr*>(&self), &size) != 0
        || connect(socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0
        || ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        const int error = WSAGetLastError();
        closesocket(socket);
        throw EKivoError(SocketErrorText(error));
    }
    FRead = FWrite = socket;
}

TWakeChannel::~TWakeChannel()
{
    closesocket(Native(FRead));
}

void TWakeChannel::Signal() noexcept
{
    const char byte = 1;
    // Nobody reads the datagrams, so the first one keeps the socket readable for good; a full
    // buffer refusing further ones changes nothing.
    send(Native(FWrite), &byte, 1, 0);
}

TWait Wait(TSocket socket, bool forWrite, const TWakeChannel& wake)
{
    return WaitEither(socket, forWrite, wake.Handle());
}

TWait Resolve(const std::string& host, std::uint32_t& address, int& error, const TWakeChannel& wake)
{
    StartWinsock();
    if (ParseIPv4(host, address)) {
        error = 0;
        return TWait::Ready;
    }
    auto lookup = std::make_shared<TLookup>();
    std::thread([lookup, host] {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc == 0 && found) {
            lookup->Address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(found);
        } else {
            lookup->Error = rc == 0 ? WSAHOST_NOT_FOUND : rc;
        }
        lookup->Done.Signal();
    }).detach();
    if (WaitEither(lookup->Done.Handle(), false, wake.Handle()) == TWait::Woken)
        return TWait::Woken;
    // The signal's send orders the lookup thread's results before these reads.
    address = lookup->Address;
    error = lookup->Error;
    return TWait::Ready;
}

namespace {

// A TCP socket that child processes do not inherit; INVALID_SOCKET with error set on failure.
SOCKET NewStreamSocket(int& error)
{
    StartWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    NotInherited(socket);
    return socket;
}

} // namespace

TSocket OpenStream(int& error)
{
    const SOCKET socket = NewStreamSocket(error);
    if (socket == INVALID_SOCKET)
        return NoSocket;
    MakeNonBlocking(socket);
    error = 0;
    return socket;
}

void MakeNonBlocking(TSocket socket)
{
    u_long nonBlocking = 1;
    ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
}

int StartConnect(TSocket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (connect(Native(socket), reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return 0;
    return WSAGetLastError();
}

int InProgress()
{
    return WSAEWOULDBLOCK;
}

int ConnectResult(TSocket socket)
{
    int code = 0;
    int size = sizeof code;
    if (getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size)
        != 0)
        return WSAGetLastError();
    return code;
}

long Receive(TSocket socket, char* buffer, std::size_t size, int& error)
{
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const int n = recv(Native(socket), buffer, chunk, 0);
    error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    return n == SOCKET_ERROR ? -1 : n;
}

long Send(TSocket socket, const char* data, std::size_t size, int& error)
{
    const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const int n = send(Native(socket), data, chunk, 0);
    error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    return n == SOCKET_ERROR ? -1 : n;
}

bool WouldBlock(int error)
{
    return error == WSAEWOULDBLOCK;
}

void ShutdownSend(TSocket socket)
{
    shutdown(Native(socket), SD_SEND);
}

void Close(TSocket socket)
{
    closesocket(Native(socket));
}

TSocket Listen(std::uint32_t address, std::uint16_t port, int& error)
{
    const SOCKET socket = NewStreamSocket(error);
    if (socket == INVALID_SOCKET)
        return NoSocket;
    // Not SO_REUSEADDR, which on Windows lets a second server take an address already in
    // use: whoever starts a server must be told that the address is taken.
    const BOOL exclusive = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
        sizeof exclusive);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || listen(socket, 64) != 0) {
        error = WSAGetLastError();
        closesocket(socket);
        return NoSocket;
    }
    error = 0;
    return socket;
}

TSocket Accept(TSocket listener, std::string& peer, int& error)
{
    sockaddr_in address {};
    int size = sizeof address;
    const SOCKET socket = accept(Native(listener), reinterpret_cast<sockaddr*>(&address), &size);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return NoSocket;
    }
    NotInherited(socket);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    error = 0;
    return socket;
}

bool AcceptFailedForClientOnly(int error)
{
    return error == WSAEINTR || error == WSAECONNRESET || error == WSAEWOULDBLOCK;
}

bool ParseIPv4(const std::string& text, std::uint32_t& address)
{
    StartWinsock();
    in_addr parsed {};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

std::string SocketErrorText(int code)
{
    return SocketErrorTextOf(code, Describe(code));
}

std::string ResolveErrorText(int code)
{
    // getaddrinfo reports WSA numbers, described like any other socket error.
    return SocketErrorText(code);
}

} // namespace SocketApi
