// SPDX-License-Identifier: MIT
#include "LoopbackWin.h"

#include "core/KivoError.h"

#include <atomic>
#include <stdexcept>
#include <windows.h>

// 127.a.b.c with a from the process id: each test process (one per case under ctest) starts
// far from the others, and taken addresses are skipped.
std::string NextLoopbackAddress()
{
    static std::atomic<unsigned> counter { 0 };
    const unsigned n = counter++;
    const unsigned a = 1 + static_cast<unsigned>(GetCurrentProcessId()) % 250;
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
        } catch (const EKivoError&) { }
    }
    throw std::runtime_error("no free loopback address");
}
