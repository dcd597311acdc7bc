// SPDX-License-Identifier: MIT
#include "core/KivoError.h"
#include "core/SocketApi.h"
#include "core/SocketSystemCalls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace SocketApi {

namespace {

void MakePipe(int fds[2])
{
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw EKivoError(SocketErrorText(errno));
}

// Waits for either of two descriptors; the second one (the wake) wins ties.
TWait WaitEither(int fd, short events, int wakeFd)
{
    pollfd fds[2] = { { fd, events, 0 }, { wakeFd, POLLIN, 0 } };
    for (;;) {
        const int n = SystemCalls().Poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EKivoError(SocketErrorText(errno));
        }
        if (fds[1].revents != 0)
            return TWait::Woken;
        if (fds[0].revents != 0)
            return TWait::Ready;
    }
}

std::string Describe(int code)
{
    switch (code) {
    case ECONNREFUSED:
        return "Connection refused.";
    case ETIMEDOUT:
        return "Connection timed out.";
    case ECONNRESET:
        return "Connection reset by peer.";
    case ECONNABORTED:
        return "Software caused connection abort.";
    case ENETUNREACH:
        return "Network is unreachable.";
    case EHOSTUNREACH:
        return "No route to host.";
    case EHOSTDOWN:
        return "Host is down.";
    case ENETRESET:
        return "Net dropped connection or reset.";
    case EPIPE:
        return "Broken pipe.";
    case 0:
        return "";
    default: {
        const char* text = std::strerror(code);
        return text ? std::string(text) + "." : std::string();
    }
    }
}

// A name lookup runs on a thread of its own because getaddrinfo cannot be interrupted; the
// asking thread waits on a pipe beside its wake channel and simply walks away on a stop.
struct TLookup
{
    int Pipe[2] = { -1, -1 };
    std::uint32_t Address = 0;
    int Error = 0;
    ~TLookup()
    {
        close(Pipe[0]);
        close(Pipe[1]);
    }
};

int CloseFd(int fd)
{
    return close(fd);
}

} // namespace

const TSystemCalls& RealSystemCalls()
{
    static const TSystemCalls calls { getaddrinfo, freeaddrinfo, socket, connect, getsockopt, poll,
        recv, send, shutdown, CloseFd };
    return calls;
}

TSystemCalls& SystemCalls()
{
    static TSystemCalls calls = RealSystemCalls();
    return calls;
}

TWakeChannel::TWakeChannel()
{
    int fds[2];
    MakePipe(fds);
    FRead = fds[0];
    FWrite = fds[1];
}

TWakeChannel::~TWakeChannel()
{
    close(FRead);
    close(FWrite);
}

void TWakeChannel::Signal() noexcept
{
    const char byte = 1;
    // A full pipe is as good as a written byte: the wait sees it readable either way.
    [[maybe_unused]] const auto n = write(FWrite, &byte, 1);
}

TWait Wait(TSocket socket, bool forWrite, const TWakeChannel& wake)
{
    return WaitEither(socket, forWrite ? POLLOUT : POLLIN, wake.Handle());
}

TWait Resolve(const std::string& host, std::uint32_t& address, int& error, const TWakeChannel& wake)
{
    in_addr numeric {};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        address = numeric.s_addr;
        error = 0;
        return TWait::Ready;
    }
    auto lookup = std::make_shared<TLookup>();
    MakePipe(lookup->Pipe);
    // The lookup thread may outlive this call, so it takes its own copy of the call table.
    std::thread([lookup, host, calls = SystemCalls()] {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        errno = 0;
        const int rc = calls.GetAddrInfo(host.c_str(), nullptr, &hints, &found);
        const int systemError = errno;
        if (rc == 0 && found) {
            lookup->Address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
            calls.FreeAddrInfo(found);
        } else if (rc == EAI_SYSTEM) {
            // The system's error says more than "system error", when there is one; without
            // it the lookup has still failed and must never read as success.
            lookup->Error = systemError != 0 ? systemError : EAI_SYSTEM;
        } else {
            lookup->Error = rc == 0 ? EAI_NONAME : rc;
        }
        const char byte = 1;
        [[maybe_unused]] const auto n = write(lookup->Pipe[1], &byte, 1);
    }).detach();
    if (WaitEither(lookup->Pipe[0], POLLIN, wake.Handle()) == TWait::Woken)
        return TWait::Woken;
    // The pipe write above orders the lookup thread's results before this read.
    char byte;
    [[maybe_unused]] const auto n = read(lookup->Pipe[0], &byte, 1);
    address = lookup->Address;
    error = lookup->Error;
    return TWait::Ready;
}

TSocket OpenStream(int& error)
{
    const int fd = SystemCalls().Socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    error = fd < 0 ? errno : 0;
    return fd;
}

void MakeNonBlocking(TSocket socket)
{
    const int flags = fcntl(socket, F_GETFL);
    if (flags >= 0)
        fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}

int StartConnect(TSocket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (SystemCalls().Connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0)
        return 0;
    // An interrupted connect on a non-blocking socket goes on in the background; calling
    // connect again would only report EALREADY. It finishes like one in progress.
    return errno == EINTR ? EINPROGRESS : errno;
}

int InProgress()
{
    return EINPROGRESS;
}

int ConnectResult(TSocket socket)
{
    int code = 0;
    socklen_t size = sizeof code;
    if (SystemCalls().GetSockOpt(socket, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        return errno;
    return code;
}

long Receive(TSocket socket, char* buffer, std::size_t size, int& error)
{
    for (;;) {
        const auto n = SystemCalls().Recv(socket, buffer, size, 0);
        if (n >= 0 || errno != EINTR) {
            error = n < 0 ? errno : 0;
            return n;
        }
    }
}

long Send(TSocket socket, const char* data, std::size_t size, int& error)
{
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is an error to report, not a signal that ends us.
        const auto n = SystemCalls().Send(socket, data, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR) {
            error = n < 0 ? errno : 0;
            return n;
        }
    }
}

bool WouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

void ShutdownSend(TSocket socket)
{
    SystemCalls().Shutdown(socket, SHUT_WR);
}

void Close(TSocket socket)
{
    SystemCalls().Close(socket);
}

TSocket Listen(std::uint32_t address, std::uint16_t port, int& error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return NoSocket;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 64) != 0) {
        error = errno;
        close(fd);
        return NoSocket;
    }
    error = 0;
    return fd;
}

TSocket Accept(TSocket listener, std::string& peer, int& error)
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return NoSocket;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
    error = 0;
    return fd;
}

bool AcceptFailedForClientOnly(int error)
{
    return error == EINTR || error == ECONNABORTED || error == EAGAIN;
}

bool ParseIPv4(const std::string& text, std::uint32_t& address)
{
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
    std::string description;
    switch (code) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
    case EAI_ADDRFAMILY:
        description = "Host not found.";
        break;
    case EAI_AGAIN:
        description = "Host not found, try again later.";
        break;
    default:
        if (code > 0) // EAI_SYSTEM carried the errno
            return SocketErrorText(code);
        description = std::string(gai_strerror(code)) + ".";
    }
    return SocketErrorTextOf(code, description);
}

} // namespace SocketApi
