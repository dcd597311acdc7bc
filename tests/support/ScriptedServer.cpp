// SPDX-License-Identifier: MIT
#include "support/ScriptedServer.h"

#include "core/UnitAdminThread.h"
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// Plays the server side of a conversation that a test writes as a script, over real TCP
// connections. The server's thread accepts the connections one after another, wraps each in a peer
// and runs the script on it. Most reads go through FPending, which keeps bytes that arrived early
// for the next read. A failed step throws, which ends the thread's work; the exception is stored
// until Join raises it in the test's thread, so a test must call Join to see it. Signals let test
// and script wait for each other.
void TSignal::Set()
{
    {
        // Setting the flag under the lock keeps a waiter from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(FMutex);
        FSet = true;
    }
    FChanged.notify_all();
}

bool TSignal::Wait(int timeoutMs)
{
    std::unique_lock lock(FMutex);
    // The predicate covers stray wake-ups and a Set that came before the Wait. The flag is not
    // cleared, so later waits return true at once; a time-out gives false.
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
}

bool TSignal::IsSet()
{
    std::lock_guard lock(FMutex);
    return FSet;
}

std::string BigEndian(std::int32_t value)
{
    // Shifting the unsigned form also suits negative values: 258 gives the bytes 0, 0, 1, 2, and
    // -1 gives four bytes of 0xFF.
    const auto bits = static_cast<std::uint32_t>(value);
    return { static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
        static_cast<char>(bits >> 8), static_cast<char>(bits) };
}

TScriptedPeer::TScriptedPeer(int fd)
    : FFd(fd)
{ }

TScriptedPeer::~TScriptedPeer()
{
    if (FFd >= 0)
        close(FFd);
}

bool TScriptedPeer::WaitReadable(int timeoutMs)
{
    pollfd pfd { FFd, POLLIN, 0 };
    // A closed or broken connection also counts as readable; the recv that follows tells them
    // apart.
    return poll(&pfd, 1, timeoutMs) > 0;
}

// Takes a fixed point in time, so the several receives of one read share a single time limit.
void TScriptedPeer::Receive(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !WaitReadable(static_cast<int>(left)))
        throw std::runtime_error("script: timed out waiting for the client");
    char buffer[4096];
    const auto n = recv(FFd, buffer, sizeof buffer, 0);
    if (n <= 0)
        throw std::runtime_error("script: the client closed the connection");
    FPending.append(buffer, static_cast<std::size_t>(n));
}

std::string TScriptedPeer::ReadBytes(std::size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FPending.size() < count)
        Receive(deadline);
    std::string bytes = FPending.substr(0, count);
    FPending.erase(0, count);
    return bytes;
}

std::string TScriptedPeer::ReadLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FPending.find('\n') == std::string::npos)
        Receive(deadline);
    // The line is already in FPending, so the zero time-out never comes into play. From "a\r\nbc"
    // this takes 3 bytes and leaves "bc".
    return ReadBytes(FPending.find('\n') + 1, 0);
}

std::int32_t TScriptedPeer::ReadInt(int timeoutMs)
{
    const std::string bytes = ReadBytes(4, timeoutMs);
    std::uint32_t bits = 0;
    // The unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
    for (const unsigned char c : bytes)
        bits = (bits << 8) | c;
    return static_cast<std::int32_t>(bits);
}

std::string TScriptedPeer::ReadFor(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !WaitReadable(static_cast<int>(left)))
            break;
        char buffer[4096];
        const auto n = recv(FFd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        FPending.append(buffer, static_cast<std::size_t>(n));
    }
    // Includes bytes left over from earlier reads and empties the buffer; running out of time is
    // no error here.
    return std::exchange(FPending, {});
}

bool TScriptedPeer::WaitForClose(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !WaitReadable(static_cast<int>(left)))
            return false;
        char buffer[4096];
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (recv(FFd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

void TScriptedPeer::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, a client that has gone would end the test process with SIGPIPE.
        // The loop goes on because send may take only part of the bytes.
        const auto n = send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0)
            throw std::runtime_error("script: send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TScriptedPeer::SendInt(std::int32_t value)
{
    Send(BigEndian(value));
}

void TScriptedPeer::SendBytewise(std::string_view bytes)
{
    const int on = 1;
    // Otherwise the system may gather small writes into one segment; the pause below also helps
    // keep the bytes apart.
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (const char c : bytes) {
        Send(std::string_view(&c, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

void TScriptedPeer::Close()
{
    if (FFd >= 0)
        close(FFd);
    // Keeps the destructor from closing the number again, when it may already belong to another
    // descriptor.
    FFd = -1;
}

void TScriptedPeer::Abort()
{
    // Lingering for zero seconds makes close drop unsent data and send a reset.
    const linger reset { 1, 0 };
    setsockopt(FFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
}

TScriptedServer::TScriptedServer(TScript script, int connections)
{
    for (int attempt = 0; attempt < 1000 && FListener < 0; ++attempt) {
        FAddress = NextLoopbackAddress();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Lets the bind succeed while old connections on this address are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(AdminPort);
        inet_pton(AF_INET, FAddress.c_str(), &local.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(fd, 4) == 0)
            FListener = fd;
        else
            close(fd);
    }
    if (FListener < 0)
        throw std::runtime_error("no free loopback address");
    // Started last, because the thread uses FListener.
    FThread = std::thread([this, connections, script = std::move(script)] {
        try {
            for (int n = 0; n < connections; ++n) {
                pollfd pfd { FListener, POLLIN, 0 };
                if (poll(&pfd, 1, 10000) <= 0)
                    throw std::runtime_error("script: no client connected");
                // The peer lives for one round, so its connection closes before the next is
                // accepted.
                TScriptedPeer peer(accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC));
                script(peer);
            }
        } catch (...) {
            // An exception leaving the thread's function would terminate the program.
            FFailure = std::current_exception();
        }
    });
}

TScriptedServer::~TScriptedServer()
{
    // The thread polls the listener, so it must end before the listener is closed.
    if (FThread.joinable())
        FThread.join();
    close(FListener);
}

void TScriptedServer::Join()
{
    if (FThread.joinable())
        FThread.join();
    // Read only after the join, so the thread is done writing it; the exchange makes a second Join
    // raise nothing.
    if (FFailure)
        std::rethrow_exception(std::exchange(FFailure, nullptr));
}
