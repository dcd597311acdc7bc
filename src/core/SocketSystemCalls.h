// SPDX-License-Identifier: MIT
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

// The raw system calls beneath SocketApiPosix.cpp, in one replaceable table: tests inject
// failures the network will not produce on demand (an interrupted connect, a resolver that
// fails oddly), and a fuzzer feeds server bytes from memory without sockets or threads.
// The table is process-wide: replace it only while no connection is in use.
namespace SocketApi {

struct TSystemCalls
{
    int (*GetAddrInfo)(
        const char* node, const char* service, const addrinfo* hints, addrinfo** result);
    void (*FreeAddrInfo)(addrinfo* list);
    int (*Socket)(int domain, int type, int protocol);
    int (*Connect)(int fd, const sockaddr* address, socklen_t length);
    int (*GetSockOpt)(int fd, int level, int name, void* value, socklen_t* length);
    int (*Poll)(pollfd* fds, nfds_t count, int timeout);
    ssize_t (*Recv)(int fd, void* buffer, size_t size, int flags);
    ssize_t (*Send)(int fd, const void* data, size_t size, int flags);
    int (*Shutdown)(int fd, int how);
    int (*Close)(int fd);
};

// The operating system's own calls.
const TSystemCalls& RealSystemCalls();

// The table in use; RealSystemCalls() unless replaced.
TSystemCalls& SystemCalls();

// Replaces the table for its own lifetime.
class TSystemCallsOverride final
{
public:
    explicit TSystemCallsOverride(const TSystemCalls& calls)
        : FSaved(SystemCalls())
    {
        SystemCalls() = calls;
    }
    ~TSystemCallsOverride() { SystemCalls() = FSaved; }
    TSystemCallsOverride(const TSystemCallsOverride&) = delete;
    TSystemCallsOverride& operator=(const TSystemCallsOverride&) = delete;

private:
    TSystemCalls FSaved;
};

} // namespace SocketApi
