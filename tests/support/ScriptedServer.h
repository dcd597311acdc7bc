// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A one-shot signal between a test and its server script.
class TSignal final
{
public:
    void Set();
    bool Wait(int timeoutMs = 10000);
    bool IsSet();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSet = false;
};

// The server end of one accepted connection, for scripts. Every wait is bounded so that a
// broken client fails the test instead of hanging it.
class TScriptedPeer final
{
public:
    explicit TScriptedPeer(int fd);
    ~TScriptedPeer();

    // The next line with its line end as received ("...\r\n").
    std::string ReadLine(int timeoutMs = 10000);
    std::string ReadBytes(std::size_t count, int timeoutMs = 10000);
    std::int32_t ReadInt(int timeoutMs = 10000);
    // Whatever arrives within timeoutMs; stops early at the peer's close.
    std::string ReadFor(int timeoutMs);
    // True when the client closes its end within timeoutMs (bytes on the way are dropped).
    bool WaitForClose(int timeoutMs);

    void Send(std::string_view bytes);
    void SendInt(std::int32_t value);
    // One byte per TCP segment.
    void SendBytewise(std::string_view bytes);
    void Close();
    // Closes with a reset instead of an orderly close.
    void Abort();

private:
    bool WaitReadable(int timeoutMs);
    void Receive(std::chrono::steady_clock::time_point deadline);
    int FFd;
    std::string FPending;
};

// Listens on a free loopback address at the admin port, accepts one connection (or the given
// number, one after another) and runs the script on each in a thread of its own.
class TScriptedServer final
{
public:
    using TScript = std::function<void(TScriptedPeer&)>;

    explicit TScriptedServer(TScript script, int connections = 1);
    ~TScriptedServer();

    const std::string& Address() const { return FAddress; }
    // Waits for the script to end and re-raises what it threw.
    void Join();

private:
    std::string FAddress;
    int FListener = -1;
    std::thread FThread;
    std::exception_ptr FFailure;
    bool FJoined = false;
};

// Bytes of a 4-byte big-endian integer.
std::string BigEndian(std::int32_t value);
