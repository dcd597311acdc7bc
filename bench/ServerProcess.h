// SPDX-License-Identifier: MIT
#pragma once

// kivo-test-server in a process of its own, for the benchmarks whose figures must be the
// client's alone: a server in the same process would add its own memory, threads and sockets.
#include "core/UnitAdminThread.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

inline const char* const Password = "bench-password";

// A connection to the admin port at address; -1 when nothing answers there.
inline int ConnectTo(const std::string& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(AdminPort);
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool Answers(const std::string& address)
{
    const int fd = ConnectTo(address);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Starts binary on address with count generated records and the benchmarks' password, its log
// to /dev/null, and returns once it answers; -1 when it does not, or when something else
// answers there already.
inline pid_t StartServerProcess(const std::string& binary, const std::string& address, long count)
{
    if (Answers(address))
        return -1;
    const std::string generate = std::to_string(count);
    const char* argv[]
        = { binary.c_str(), "--address", address.c_str(), "--generate", generate.c_str(), nullptr };
    const std::string password = std::string("KIVO_ADMIN_PASSWORD=") + Password;
    char* envp[] = { const_cast<char*>(password.c_str()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned
        = posix_spawn(&pid, binary.c_str(), &actions, nullptr, const_cast<char**>(argv), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    for (int i = 0; i < 600; ++i) { // up to a minute to generate a large list
        // A server that could not listen has ended.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        if (Answers(address))
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Starts the server on the first of a few loopback addresses where nothing answers yet, so runs
// beside the tests never meet their servers; sets address. -1 when none would do.
inline pid_t StartServerProcessOnFreeAddress(
    const std::string& binary, long count, std::string& address)
{
    for (int host = 0; host < 50; ++host) {
        address = "127.0.94." + std::to_string(2 + host);
        const pid_t pid = StartServerProcess(binary, address, count);
        if (pid > 0)
            return pid;
    }
    return -1;
}

inline void StopServerProcess(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace bench
