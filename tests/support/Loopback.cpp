// SPDX-License-Identifier: MIT
#include "support/Loopback.h"

#include "core/KivoError.h"
#include "core/UnitAdminThread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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
        Address = NextLoopbackAddress();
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
    if (listen(FBound.Fd, 0) != 0)
        throw std::runtime_error("cannot listen on " + Address);
    FFiller.Host = Address;
    FFiller.Port = AdminPort;
    FFiller.Connect();
}
