// SPDX-License-Identifier: MIT
// list_load: how fast and in how much memory the admin thread takes in a stream list served by
// kivo-test-server over loopback, against draining the same bytes raw from a socket; with
// --cli, also kivoadmin-cli listing the same server, and listing 20 servers at once against one
// of them alone.
//   list_load SERVER_BINARY [--cli CLI_BINARY] [COUNT...]  (default counts: 10000 100000 1000000)
// Each measurement runs in a child process of its own, so its peak memory is its own.
#include "ProcessFigures.h"
#include "ServerProcess.h"
#include "core/MemoryTuning.h"
#include "core/UnitAdminThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::ConnectTo;
using bench::MinorFaults;
using bench::Password;
using bench::RssKiB;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Client side: connect, authorize, take in the list. Prints seconds, records, payload bytes,
// baseline and peak RSS in KiB.
int MeasureClient(const std::string& address)
{
    const long baseline = RssKiB("VmRSS:");
    TCallQueue queue;
    TAdminThread thread(address, Password, queue);
    std::size_t records = 0;
    std::size_t bytes = 0;
    bool delivered = false;
    TClock::time_point end;
    thread.SetOnStreamList([&](const TStrings& list) {
        end = TClock::now();
        records = list.Count();
        bytes = list.ByteSize() + list.Count() + 4;
        delivered = true;
    });
    std::string failure;
    thread.SetOnStatus([&](const std::string& text, TStatusKind kind) {
        if (kind == TStatusKind::Failed || kind == TStatusKind::Rejected)
            failure = text;
    });
    const long faultsBefore = MinorFaults();
    const auto start = TClock::now();
    thread.Start();
    queue.RunUntil([&] { return delivered || thread.Finished(); });
    const long faults = MinorFaults() - faultsBefore;
    const long peak = RssKiB("VmHWM:");
    thread.Terminate();
    thread.WaitFor();
    if (!delivered) {
        std::fprintf(stderr, "list_load: no list: %s\n", failure.c_str());
        return 1;
    }
    std::printf(
        "%.6f %zu %zu %ld %ld %ld\n", Seconds(end - start), records, bytes, baseline, peak, faults);
    return 0;
}

// The references: the same conversation, with the list's bytes taken off the socket but not
// framed. "drain" reuses one small buffer, so it never touches fresh memory; "store" keeps every
// byte in storage grown the way the client grows its list (realloc, doubling), so it pays the
// same first touch of fresh pages that the client pays for the list it keeps. The client is
// compared with "store": like with like on any machine, whatever a page fault costs there.
int MeasureRaw(const std::string& address, std::size_t listBytes, bool store)
{
    std::vector<char> buffer(256 * 1024);
    char* storage = nullptr;
    std::size_t capacity = 0;
    const long faultsBefore = MinorFaults();
    const auto start = TClock::now();
    const int fd = ConnectTo(address);
    if (fd < 0)
        return 1;
    const std::string hello = std::string(Password) + "\r\n";
    send(fd, hello.data(), hello.size(), 0);
    std::size_t got = 0;
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
        const auto n = recv(fd, buffer.data(), 1, 0);
        if (n <= 0)
            return 1;
        reply += buffer[0];
    }
    send(fd, "LISTGAMES\r\n", 11, 0);
    while (got < listBytes) {
        char* into = buffer.data();
        std::size_t room = buffer.size();
        if (store) {
            if (capacity - got < 64 * 1024) {
                capacity = std::max<std::size_t>(capacity * 2, 256 * 1024);
                storage = static_cast<char*>(std::realloc(storage, capacity));
                if (!storage)
                    return 1;
            }
            into = storage + got;
            room = capacity - got;
        }
        const auto n = recv(fd, into, room, 0);
        if (n <= 0)
            return 1;
        got += static_cast<std::size_t>(n);
    }
    const auto end = TClock::now();
    const long faults = MinorFaults() - faultsBefore;
    close(fd);
    std::free(storage);
    std::printf("%.6f %ld\n", Seconds(end - start), faults);
    return 0;
}

// A server that announces the largest count and then says nothing: memory must not grow.
int MeasureHugeCount(const std::string& address)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(AdminPort);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || listen(listener, 1))
        return 1;
    std::thread server([&] {
        const int fd = accept(listener, nullptr, nullptr);
        char byte;
        while (recv(fd, &byte, 1, 0) == 1 && byte != '\n') { }
        send(fd, "OK\n", 3, 0);
        while (recv(fd, &byte, 1, 0) == 1 && byte != '\n') { }
        send(fd, "\x7f\xff\xff\xff", 4, 0);
        recv(fd, &byte, 1, 0); // until the client goes
        close(fd);
    });
    const long before = RssKiB("VmRSS:");
    TCallQueue queue;
    {
        TAdminThread thread(address, Password, queue);
        thread.Start();
        for (int i = 0; i < 200; ++i) {
            queue.RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("%ld %ld\n", before, RssKiB("VmHWM:"));
        thread.Terminate();
        thread.WaitFor();
    }
    server.join();
    close(listener);
    return 0;
}

std::string RunChild(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return {};
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

struct TCliFigures
{
    double Seconds = 0;
    long PeakKiB = 0;
};

// The whole command-line run, from spawn to exit, with its list written to /dev/null.
bool MeasureCli(const std::string& cli, const std::vector<std::string>& addresses,
    const char* format, TCliFigures& figures)
{
    std::vector<const char*> argv { cli.c_str() };
    for (const auto& address : addresses)
        argv.insert(argv.end(), { "--host", address.c_str() });
    argv.insert(argv.end(), { "--quiet", "list", "--format", format, nullptr });
    // Host and password are given, so no remembered settings are read.
    const std::string password = std::string("KIVO_ADMIN_PASSWORD=") + Password;
    char* envp[] = { const_cast<char*>(password.c_str()),
        const_cast<char*>("XDG_CONFIG_HOME=/nonexistent"), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = TClock::now();
    pid_t pid;
    const int spawned
        = posix_spawn(&pid, cli.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    figures.Seconds = Seconds(TClock::now() - start);
    figures.PeakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The client's allocator as the program sets it up, and the references' alike.
    MapLargeBlocks();
    if (argc >= 3 && std::string(argv[1]) == "--client")
        return MeasureClient(argv[2]);
    if (argc >= 4 && (std::string(argv[1]) == "--drain" || std::string(argv[1]) == "--store"))
        return MeasureRaw(
            argv[2], std::strtoull(argv[3], nullptr, 10), std::string(argv[1]) == "--store");
    if (argc >= 3 && std::string(argv[1]) == "--huge-count")
        return MeasureHugeCount(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_load SERVER_BINARY [--cli CLI_BINARY] [COUNT...]\n");
        return 2;
    }
    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    if (readlink(self.c_str(), selfPath, sizeof selfPath - 1) < 0)
        return 1;
    std::string cli;
    std::vector<long> counts;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else
            counts.push_back(std::atol(argv[i]));
    }
    if (counts.empty())
        counts = { 10'000, 100'000, 1'000'000 };

    const std::string address = "127.0.0.77";
    std::printf("list_load: admin thread vs raw socket references, kivo-test-server on %s\n",
        address.c_str());
    std::printf("%9s %10s %9s %9s %9s %7s %7s %9s %9s %9s %10s %7s\n", "records", "bytes",
        "client s", "store s", "drain s", "x store", "x drain", "client pf", "store pf", "drain pf",
        "growth KiB", "mem x");
    int failures = 0;
    std::string cliRows;
    for (const long count : counts) {
        const pid_t server = bench::StartServerProcess(argv[1], address, count);
        if (server < 0) {
            std::fprintf(stderr, "list_load: server did not start\n");
            return 1;
        }
        // Best of three for time; memory and page faults from the first run.
        double bestClient = 1e9, bestStore = 1e9, bestDrain = 1e9;
        std::size_t records = 0, bytes = 0;
        long baseline = 0, peak = 0, clientFaults = 0, storeFaults = 0, drainFaults = 0;
        for (int round = 0; round < 3; ++round) {
            const auto out = RunChild({ selfPath, "--client", address });
            double seconds;
            long base, hwm, faults;
            if (std::sscanf(out.c_str(), "%lf %zu %zu %ld %ld %ld", &seconds, &records, &bytes,
                    &base, &hwm, &faults)
                != 6) {
                ++failures;
                break;
            }
            bestClient = std::min(bestClient, seconds);
            double storeSeconds = 0, drainSeconds = 0;
            long storePf = 0, drainPf = 0;
            const auto stored = RunChild({ selfPath, "--store", address, std::to_string(bytes) });
            const auto drained = RunChild({ selfPath, "--drain", address, std::to_string(bytes) });
            if (std::sscanf(stored.c_str(), "%lf %ld", &storeSeconds, &storePf) != 2
                || std::sscanf(drained.c_str(), "%lf %ld", &drainSeconds, &drainPf) != 2) {
                ++failures;
                break;
            }
            bestStore = std::min(bestStore, storeSeconds);
            bestDrain = std::min(bestDrain, drainSeconds);
            if (round == 0) {
                baseline = base;
                peak = hwm;
                clientFaults = faults;
                storeFaults = storePf;
                drainFaults = drainPf;
            }
        }
        // The command line against the same server: best of three for time, memory from the
        // first run, for tsv and json output.
        TCliFigures tsv { 1e9, 0 }, json { 1e9, 0 };
        for (int round = 0; !cli.empty() && round < 3; ++round) {
            TCliFigures run;
            for (auto [format, best] : { std::pair { "tsv", &tsv }, std::pair { "json", &json } }) {
                if (!MeasureCli(cli, { address }, format, run)) {
                    ++failures;
                    continue;
                }
                best->Seconds = std::min(best->Seconds, run.Seconds);
                if (round == 0)
                    best->PeakKiB = run.PeakKiB;
            }
        }
        bench::StopServerProcess(server);
        const long growth = peak - baseline;
        std::printf("%9zu %10zu %9.4f %9.4f %9.4f %7.2f %7.2f %9ld %9ld %9ld %10ld %7.2f\n",
            records, bytes, bestClient, bestStore, bestDrain, bestClient / bestStore,
            bestClient / bestDrain, clientFaults, storeFaults, drainFaults, growth,
            growth * 1024.0 / static_cast<double>(bytes));
        if (!cli.empty()) {
            char row[256];
            std::snprintf(row, sizeof row, "%10zu %10.4f %11ld %10.4f %10.4f %11ld %11ld %7.2f\n",
                records, bestClient, peak, tsv.Seconds, json.Seconds, tsv.PeakKiB, json.PeakKiB,
                tsv.PeakKiB * 1024.0 / static_cast<double>(bytes));
            cliRows += row;
        }
    }
    if (!cli.empty()) {
        std::printf("\nkivoadmin-cli list, same server, output to /dev/null; cli s is the whole "
                    "process from spawn to exit,\npeak KiB its peak RSS, peak x = tsv peak / "
                    "payload\n");
        std::printf("%10s %10s %11s %10s %10s %11s %11s %7s\n", "records", "client s", "peak KiB",
            "cli tsv s", "cli json s", "tsv KiB", "json KiB", "peak x");
        std::fputs(cliRows.c_str(), stdout);
    }
    if (!cli.empty()) {
        // Many servers at once, each on a connection and admin thread of its own: 20 servers of
        // 10,000 streams against one of them alone, best of three.
        constexpr int ServerCount = 20;
        constexpr long StreamsEach = 10'000;
        std::vector<std::string> addresses;
        std::vector<pid_t> servers;
        for (int i = 1; i <= ServerCount; ++i) {
            addresses.push_back("127.0.1." + std::to_string(i));
            const pid_t server = bench::StartServerProcess(argv[1], addresses.back(), StreamsEach);
            if (server < 0) {
                std::fprintf(
                    stderr, "list_load: server on %s did not start\n", addresses.back().c_str());
                ++failures;
                break;
            }
            servers.push_back(server);
        }
        if (servers.size() == addresses.size()) {
            TCliFigures one { 1e9, 0 }, all { 1e9, 0 };
            for (int round = 0; round < 3; ++round) {
                TCliFigures run;
                for (auto [hosts, best] :
                    { std::pair { std::vector<std::string> { addresses.front() }, &one },
                        std::pair { addresses, &all } }) {
                    if (!MeasureCli(cli, hosts, "tsv", run)) {
                        ++failures;
                        continue;
                    }
                    best->Seconds = std::min(best->Seconds, run.Seconds);
                    best->PeakKiB = std::max(best->PeakKiB, run.PeakKiB);
                }
            }
            std::printf("\nkivoadmin-cli list --format tsv, %ld streams per server, spawn to exit "
                        "(best of 3), peak RSS:\n  one server alone: %.4f s, %ld KiB\n  %d "
                        "servers at once: %.4f s, %ld KiB (x %.2f the time of one)\n",
                StreamsEach, one.Seconds, one.PeakKiB, ServerCount, all.Seconds, all.PeakKiB,
                all.Seconds / one.Seconds);
        }
        for (const pid_t server : servers)
            bench::StopServerProcess(server);
    }
    const auto huge = RunChild({ selfPath, "--huge-count", address });
    long before = 0, after = 0;
    if (std::sscanf(huge.c_str(), "%ld %ld", &before, &after) == 2)
        std::printf("count 2147483647 then silence for 2 s: RSS %ld KiB before, peak %ld KiB\n",
            before, after);
    else
        ++failures;
    std::printf("goals at 1M records: x store <= 1.3, mem x (growth / payload) <= 1.5\n");
    return failures == 0 ? 0 : 1;
}
