// SPDX-License-Identifier: MIT
// kivo-test-server: a real admin server for demos, tests and benchmarks.
#include "core/KivoError.h"
#include "test-server/AdminTestServer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#if defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

// Turns the command line into server options, runs the server until it is told to stop, and
// reports the outcome as an exit code: 0 for help or an orderly stop, 2 for bad arguments or
// unreadable input, 1 when listening fails. Both platform branches offer the same pair of
// functions: one arranges for stop requests to be held, the other sleeps until one has come. The
// first must run before the server starts, so that main itself does the stopping.
const char* Usage
    = "usage: kivo-test-server [--address IPV4] (--streams FILE.tsv | --generate N)\n"
      "                        [--password-file FILE] [--ignore-available]\n"
      "Listens on IPV4 (default 127.0.0.1) at port 28400. The admin password is the first line\n"
      "of --password-file, or else the environment variable KIVO_ADMIN_PASSWORD; it is never\n"
      "taken from the command line, where other users could read it.\n"
      "--streams: one stream record per line (name TAB viewers TAB 1|0), bytes as they are.\n"
      "--generate N: N generated records, for benchmarks.\n"
      "--ignore-available: log AVAILABLE commands but keep the records as they are.\n"
      "Every received command is logged to standard output, one line each.\n";

// Takes off at most one LF and then one CR, in that order because the CR is last only once the LF
// is gone: "a\r\n" and "a\r" both become "a".
std::string StripLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::vector<std::string> ReadRecords(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EKivoError("cannot read " + path);
    std::vector<std::string> records;
    std::string line;
    // getline has already dropped the LF, so the call removes the CR of a CRLF file. A blank line
    // becomes an empty record; a line end at the end of the file adds none.
    while (std::getline(in, line))
        records.push_back(StripLineEnd(line));
    return records;
}

#if defined(_WIN32)
std::mutex StopMutex;
std::condition_variable StopChanged;
bool StopWanted = false;

// The system calls this on a thread of its own, hence the lock around the flag.
BOOL WINAPI ConsoleStop(DWORD)
{
    {
        std::lock_guard lock(StopMutex);
        StopWanted = true;
    }
    StopChanged.notify_all();
    // Returning tells the system the event is handled; the process ends after main returns.
    return TRUE;
}

void BlockStopSignals()
{
    SetConsoleCtrlHandler(ConsoleStop, TRUE);
}

void WaitForStopSignal()
{
    std::unique_lock lock(StopMutex);
    // The flag is tested before sleeping, so a stop requested while the server was still starting
    // is not missed.
    StopChanged.wait(lock, [] { return StopWanted; });
}
#else
// Blocked in every thread (the server's threads inherit the mask), so that sigwait alone takes
// them and the server stops in order.
sigset_t StopSignals;

void BlockStopSignals()
{
    sigemptyset(&StopSignals);
    sigaddset(&StopSignals, SIGINT);
    sigaddset(&StopSignals, SIGTERM);
    // From here on a stop signal stays pending until sigwait collects it, even one that arrives
    // before main gets there.
    pthread_sigmask(SIG_BLOCK, &StopSignals, nullptr);
}

void WaitForStopSignal()
{
    int signal = 0;
    sigwait(&StopSignals, &signal);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    TAdminTestServer::TOptions options;
    std::string passwordFile;
    bool haveRecords = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Advances i past the value it returns, so the loop does not read it as an option: for
            // "--generate 5" at i = 1 it returns argv[2] and the loop goes on at 3.
            const auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw EKivoError(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--address") {
                options.Address = value();
            } else if (arg == "--streams") {
                options.Records = ReadRecords(value());
                haveRecords = true;
            } else if (arg == "--generate") {
                const std::string text = value();
                char* end = nullptr;
                const long count = std::strtol(text.c_str(), &end, 10);
                // "12x" is refused because end stops at the x. An overflowing number comes back as
                // the largest or smallest long and fails the range test.
                if (*end != '\0' || count < 0 || count > 100'000'000)
                    throw EKivoError("--generate needs a count from 0 to 100000000");
                options.Records = TAdminTestServer::GenerateRecords(count);
                haveRecords = true;
            } else if (arg == "--ignore-available") {
                options.IgnoreAvailable = true;
            } else if (arg == "--password-file") {
                passwordFile = value();
            } else if (arg == "-h" || arg == "--help") {
                std::cout << Usage;
                return 0;
            } else {
                throw EKivoError("unknown argument " + arg);
            }
        }
        // A flag, not a test for empty records, because --generate 0 is a valid request.
        if (!haveRecords)
            throw EKivoError("give --streams FILE or --generate N");
        if (!passwordFile.empty()) {
            std::ifstream in(passwordFile, std::ios::binary);
            if (!in)
                throw EKivoError("cannot read " + passwordFile);
            std::getline(in, options.Password);
            options.Password = StripLineEnd(options.Password);
        } else if (const char* env = std::getenv("KIVO_ADMIN_PASSWORD")) {
            options.Password = env;
        } else {
            throw EKivoError("no password: give --password-file FILE or set KIVO_ADMIN_PASSWORD");
        }
    } catch (const EKivoError& error) {
        std::cerr << "kivo-test-server: " << error.what() << "\n" << Usage;
        return 2;
    }

    BlockStopSignals();

    // Both are copied for the messages below, since options is moved from next.
    const auto count = options.Records.size();
    const auto address = options.Address;
    TAdminTestServer server(std::move(options));
    // Set before Start so that the first command is logged too; endl flushes each line at once.
    server.SetLogSink([](const std::string& line) { std::cout << line << std::endl; });
    try {
        server.Start();
    } catch (const EKivoError& error) {
        std::string text = error.what();
        // Line breaks in the error text become spaces, keeping the message on one line.
        for (auto& c : text)
            if (c == '\r' || c == '\n')
                c = ' ';
        std::cerr << "kivo-test-server: cannot listen on " << address << ":28400: " << text << "\n";
        return 1;
    }
    std::cout << "kivo-test-server: listening on " << address << ":28400 with " << count
              << " streams" << std::endl;
    WaitForStopSignal();
    // Joins the server's threads, so no command is logged after the final line.
    server.Stop();
    std::cout << "kivo-test-server: stopped" << std::endl;
    return 0;
}
