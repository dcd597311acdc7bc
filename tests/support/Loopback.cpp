// SPDX-License-Identifier: MIT
#include "support/Loopback.h"

#include "core/KivoError.h"
#include "core/UnitAdminThread.h"

#include <atomic>
#include <stdexcept>
#include <unistd.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// 127.a.b.c with a from the process id, so test processes running side by side start far apart.
std::string NextCandidate()
{
    // Shared by all threads of the process; the atomic increment gives each call its own n.
    static std::atomic<unsigned> counter { 0 };
    const unsigned n = counter++;
    // With process id 1234, a is 1 + 234 = 235; n = 251 then gives 127.235.1.3. The last part
    // stays within 2 to 251, and addresses repeat after 62,500 calls.
    const unsigned a = 1 + static_cast<unsigned>(getpid()) % 250;
    return "127." + std::to_string(a) + "." + std::to_string((n / 250) % 250) + "."
        + std::to_string(2 + n % 250);
}

} // namespace

std::string StartOnLoopback(TAdminTestServer& server)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string address = NextCandidate();
        server.SetAddress(address);
        // Only EKivoError moves on to the next address; any other exception reaches the test.
        try {
            server.Start();
            return address;
        } catch (const EKivoError&) {
            // Taken by another test: try the next address.
        }
    }
    throw std::runtime_error("no free loopback address");
}

std::string NextLoopbackAddress()
{
    return NextCandidate();
}

#if !defined(_WIN32)
namespace {

// Returns a bound socket that the caller must close, or -1 when the address cannot be bound.
int BindAdminPort(const std::string& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(AdminPort);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        return fd;
    close(fd);
    return -1;
}

} // namespace

TRefusingAddress::TRefusingAddress()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Address = NextCandidate();
        // Bound but not listening: a connect to it is refused.
        Fd = BindAdminPort(Address);
        if (Fd >= 0)
            return;
    }
    throw std::runtime_error("no free loopback address");
}

TRefusingAddress::~TRefusingAddress()
{
    if (Fd >= 0)
        close(Fd);
}

TUnansweredAddress::TUnansweredAddress()
{
    Address = FBound.Address;
    // FBound, declared first, already holds the address. Listening with the smallest queue and
    // never accepting lets FFiller's connection take up the room, so later connects wait.
    if (listen(FBound.Fd, 0) != 0)
        throw std::runtime_error("cannot listen on " + Address);
    FFiller.Host = Address;
    FFiller.Port = AdminPort;
    FFiller.Connect();
}
#endif
