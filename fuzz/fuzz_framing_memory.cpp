// SPDX-License-Identifier: MIT
// The framing and record fuzzer at speed: the client connects and reads through the socket
// layer's system-call table, which here serves the server's bytes from memory in the input's
// segments, with a "would block" before every other segment so the waits run too. No socket,
// no thread: tens of thousands of inputs a second instead of hundreds.
#include "FramingModel.h"
#include "core/SocketSystemCalls.h"

#include <cerrno>
#include <cstring>

using namespace FramingFuzz;

namespace {

constexpr int FakeSocket = 1 << 20; // never a real descriptor: nothing here reaches the kernel

struct TServer
{
    const TInput* Input = nullptr;
    std::size_t Pos = 0;
    std::size_t Segment = 0;
    bool Blocked = false; // the last receive said "would block"; the next one delivers
    std::string Sent;
};

TServer Server;

int FakeOpen(int, int, int)
{
    return FakeSocket;
}

int FakeConnect(int fd, const sockaddr*, socklen_t)
{
    return fd == FakeSocket ? 0 : (errno = EBADF, -1);
}

int FakeGetSockOpt(int, int, int, void* value, socklen_t* length)
{
    std::memset(value, 0, *length);
    return 0;
}

// Every wait ends at once: the socket is always ready (the wake channel is never signalled).
int FakePoll(pollfd* fds, nfds_t count, int)
{
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = fds[i].fd == FakeSocket ? fds[i].events : 0;
    return 1;
}

ssize_t FakeRecv(int fd, void* buffer, size_t size, int)
{
    if (fd != FakeSocket)
        return errno = EBADF, -1;
    const auto& bytes = Server.Input->Bytes;
    const auto& segments = Server.Input->Segments;
    if (Server.Pos == bytes.size())
        return 0; // the server has closed
    std::size_t n = segments.empty() ? bytes.size() : segments[Server.Segment % segments.size()];
    if (n % 2 == 0 && !Server.Blocked) {
        Server.Blocked = true;
        return errno = EAGAIN, -1;
    }
    Server.Blocked = false;
    ++Server.Segment;
    n = std::min({ n, bytes.size() - Server.Pos, size });
    std::memcpy(buffer, bytes.data() + Server.Pos, n);
    Server.Pos += n;
    return static_cast<ssize_t>(n);
}

// Takes at most three bytes a call, so writes go out in pieces as on a full socket.
ssize_t FakeSend(int fd, const void* data, size_t size, int)
{
    if (fd != FakeSocket)
        return errno = EBADF, -1;
    const std::size_t n = std::min<std::size_t>(size, 3);
    Server.Sent.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}

int FakeShutdown(int, int)
{
    return 0;
}

int FakeClose(int)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TInput input = Decode(data, size);
    Server = TServer {};
    Server.Input = &input;
    SocketApi::TSystemCalls calls = SocketApi::RealSystemCalls();
    calls.Socket = FakeOpen;
    calls.Connect = FakeConnect;
    calls.GetSockOpt = FakeGetSockOpt;
    calls.Poll = FakePoll;
    calls.Recv = FakeRecv;
    calls.Send = FakeSend;
    calls.Shutdown = FakeShutdown;
    calls.Close = FakeClose;
    const SocketApi::TSystemCallsOverride override(calls);

    // One client for every input, as a window reconnects: besides the speed (no fresh buffer
    // to fault in each time), a connect that left anything of the last conversation behind
    // would show as a difference from the model.
    static TTcpClient client;
    client.Host = "127.0.0.1";
    client.Port = 28400;
    client.Connect();
    client.WriteLn("password");
    static TTranscript actual;
    actual.Clear();
    Converse(client, actual);
    if (Server.Sent != "password\r\n")
        std::abort();
    CheckAgainstModel(input.Bytes, actual);
    return 0;
}
