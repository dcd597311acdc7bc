// SPDX-License-Identifier: MIT
// The loopback addresses of the tests' servers, on POSIX and Windows alike.
#include "core/KivoError.h"
#include "support/Loopback.h"

#include <atomic>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

unsigned ProcessNumber()
{
#ifdef _WIN32
    return static_cast<unsigned>(GetCurrentProcessId());
#else
    return static_cast<unsigned>(getpid());
#endif
}

} // namespace

// 127.a.b.c with a from the process id, so test processes running side by side (one per case
// under ctest) start far apart; taken addresses are skipped by the callers.
std::string NextLoopbackAddress()
{
    static std::atomic<unsigned> counter { 0 };
    const unsigned n = counter++;
    const unsigned a = 1 + ProcessNumber() % 250;
    return "127." + std::to_string(a) + "." + std::to_string((n / 250) % 250) + "."
        + std::to_string(2 + n % 250);
}

std::string StartOnLoopback(TAdminTestServer& server)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string address = NextLoopbackAddress();
        server.SetAddress(address);
        try {
            server.Start();
            return address;
        } catch (const EKivoError&) {
            // Taken by another test: try the next address.
        }
    }
    throw std::runtime_error("no free loopback address");
}
