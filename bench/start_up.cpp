// SPDX-License-Identifier: MIT
// start_up: how long KivoAdmin takes from its process's start to its window's first paint,
// against bare_window, the same widgets with no program behind them. Each program is started
// STARTS times, alternately (bare first in even rounds, KivoAdmin first in odd ones), after one
// start of each that is not counted. Every start gets fresh settings: a HOME, XDG folders and
// runtime folder of its own, on the offscreen platform. Both programs print their mark and end
// at their window's first paint (KIVO_START_MARK, app/FirstPaint.h); the time is the spawn's to
// the mark's arrival on the pipe.
//   start_up KIVOADMIN BARE_WINDOW [STARTS]  (default 21)
// Runs inside scripts/test-session: once with its session bus and unlocked keyring, as on a
// desktop, and once with no session bus at all.
#include "TestSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int MarkTimeoutMs = 20000;
constexpr int ExitTimeoutMs = 10000;

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The bench's environment without what each start sets for itself, and without the session
// bus when bus is false.
std::vector<std::string> BaseEnvironment(bool bus)
{
    static const char* const dropped[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
        "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "QT_QPA_PLATFORM", "DISPLAY",
        "WAYLAND_DISPLAY", "KIVO_START_MARK", "DBUS_SESSION_BUS_ADDRESS" };
    std::vector<std::string> kept;
    for (char** each = environ; *each; ++each) {
        const std::string entry = *each;
        const std::string name = entry.substr(0, entry.find('='));
        const bool drop = std::any_of(
            std::begin(dropped), std::end(dropped), [&](const char* d) { return name == d; });
        if (!drop)
            kept.push_back(entry);
    }
    if (bus)
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            kept.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + address);
    return kept;
}

// Waits for the child's end, at most timeoutMs; kills it past that. True on a clean exit.
bool Reap(pid_t pid, int timeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (TClock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(1000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One start of program in folders of its own; the milliseconds to its mark, none on failure
// (its standard error then shows).
std::optional<double> StartOnce(const std::string& program, bool bus)
{
    char pattern[] = "/tmp/kivo-start-up.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        std::perror("start_up: mkdtemp");
        return std::nullopt;
    }
    const std::filesystem::path root = made;
    for (const char* sub : { "home", "config", "data", "cache", "runtime" })
        mkdir((root / sub).c_str(), 0700);
    std::vector<std::string> environment = BaseEnvironment(bus);
    environment.insert(environment.end(),
        { "HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CACHE_HOME=" + (root / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "QT_QPA_PLATFORM=offscreen",
            "KIVO_START_MARK=1" });
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string errors = (root / "stderr").string();
    char* argv[] = { const_cast<char*>(program.c_str()), nullptr };

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("start_up: pipe");
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0600);
    const auto start = TClock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::optional<double> ms;
    if (spawned != 0) {
        std::fprintf(
            stderr, "start_up: cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
    } else {
        std::string out;
        const auto deadline = start + std::chrono::milliseconds(MarkTimeoutMs);
        while (out.find("painted\n") == std::string::npos) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
            pollfd wait { pipeFds[0], POLLIN, 0 };
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        if (out.find("painted\n") != std::string::npos)
            ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        const bool clean = Reap(pid, ms ? ExitTimeoutMs : 0);
        if (!ms || !clean) {
            std::fprintf(stderr, "start_up: %s %s; its errors:\n", program.c_str(),
                ms ? "did not end cleanly after its mark" : "never painted");
            std::ifstream text(errors);
            std::fprintf(
                stderr, "%s", std::string(std::istreambuf_iterator<char>(text), {}).c_str());
            ms.reset();
        }
    }
    close(pipeFds[0]);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return ms;
}

struct TFigures
{
    double Median, Min, Max;
};

TFigures FiguresOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return { median, values.front(), values.back() };
}

// STARTS alternating starts of each; false when one failed.
bool Compare(const std::string& kivo, const std::string& bare, int starts, bool bus)
{
    std::printf("%s, %d starts each, alternating (load %s):\n",
        bus ? "session bus with an unlocked keyring" : "no session bus", starts,
        LoadAverage().c_str());
    if (!StartOnce(bare, bus) || !StartOnce(kivo, bus))
        return false;
    std::vector<double> bareMs, kivoMs;
    for (int round = 0; round < starts; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool bareTurn = (turn == 0) == (round % 2 == 0);
            const std::optional<double> ms = StartOnce(bareTurn ? bare : kivo, bus);
            if (!ms)
                return false;
            (bareTurn ? bareMs : kivoMs).push_back(*ms);
        }
    }
    const TFigures b = FiguresOf(bareMs);
    const TFigures k = FiguresOf(kivoMs);
    std::printf("  bare_window  median %6.1f ms  min %6.1f  max %6.1f\n", b.Median, b.Min, b.Max);
    std::printf("  KivoAdmin    median %6.1f ms  min %6.1f  max %6.1f\n", k.Median, k.Min, k.Max);
    std::printf("  KivoAdmin / bare_window: %.2fx (medians), load after %s\n", k.Median / b.Median,
        LoadAverage().c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_up KIVOADMIN BARE_WINDOW [STARTS]\n");
        return 2;
    }
    bench::RunInTestSession(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int starts = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 21;
    const bool desktop = Compare(argv[1], argv[2], starts, true);
    const bool busless = Compare(argv[1], argv[2], starts, false);
    return desktop && busless ? 0 : 1;
}
