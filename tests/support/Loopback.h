// SPDX-License-Identifier: MIT
#pragma once

#include "core/TcpClient.h"
#include "test-server/AdminTestServer.h"

#include <string>

// Each test's server listens on its own loopback address 127.x.y.z at the real admin port, so
// parallel tests never collide. Starts server on the first free one and returns the address.
std::string StartOnLoopback(TAdminTestServer& server);

// The next candidate address; callers bind it themselves and move on when it is taken.
std::string NextLoopbackAddress();

#if !defined(_WIN32)
// POSIX sockets only from here on.

// An address where nothing listens at the admin port (connects to it are refused).
// The returned holder keeps the address reserved while it lives.
struct TRefusingAddress
{
    TRefusingAddress();
    ~TRefusingAddress();
    std::string Address;
    int Fd = -1;
};

// An address whose connects get no answer and wait on the system's retries, like a host that
// drops packets: a listener that never accepts, its queue filled. Throws std::runtime_error
// when it cannot be set up.
struct TUnansweredAddress
{
    TUnansweredAddress();
    std::string Address;

private:
    TRefusingAddress FBound;
    TTcpClient FFiller;
};
#endif
