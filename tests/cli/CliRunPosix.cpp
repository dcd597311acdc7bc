// SPDX-License-Identifier: MIT
// The runner on POSIX: posix_spawn through the peak-memory helper, pipes and poll.
#include "CliRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program with its standard streams on pipes, feeds and drains them in one poll loop,
// then collects its exit status and peak memory. The strings and the temporary folder live in
// RunCli until the child is reaped, because the argument arrays point into them and the peak file
// lies in the folder. The loop ends when both outputs are closed and the input is done, or when
// the time is up.
extern char** environ;

namespace {

void MakePipe(int fds[2])
{
    // O_CLOEXEC keeps this process's ends out of the child. A child holding a copy of in[1] would
    // never see its input end; the dup2 copies on 0, 1 and 2 do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

} // namespace

TCliResult RunCli(const TCliRun& run)
{
    const TTempFolder ownConfig;
    // Through the peak-memory helper, so the figure is the program's own (see PeakMemory.cpp).
    const std::string peakFile = ownConfig.Path() + "/peak";
    std::vector<std::string> args { KIVO_PEAK_MEMORY, peakFile, KIVOADMIN_CLI };
    args.insert(args.end(), run.Args.begin(), run.Args.end());
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e)
        inherited.push_back(*e);
    const std::vector<std::string> env
        = ChildEnvironment(run, ownConfig.Path() + "/config", inherited);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change from here until the spawn.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While this process held a write end, reading the output could never report its end.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(spawned));
    }

    TCliResult result;
    std::size_t written = 0;
    int stdinFd = in[1];
    int heldFd = -1;
    if (run.Stdin.empty()) {
        if (run.HoldStdinOpen)
            heldFd = stdinFd;
        else
            close(stdinFd);
        stdinFd = -1;
    } else {
        // Without this a large input could block the write while the child waits for its own
        // output to be drained.
        fcntl(stdinFd, F_SETFL, O_NONBLOCK);
    }
    const auto killAt = started + std::chrono::milliseconds(run.KillAfterMs);
    bool killed = false;
    int open = 2;
    char buffer[65536];
    while (open > 0 || stdinFd >= 0) {
        // A closed stream stays in the array as -1, which poll skips.
        pollfd fds[3] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 }, { stdinFd, POLLOUT, 0 } };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            killAt - std::chrono::steady_clock::now())
                              .count();
        // The time left is tested first, because a negative timeout would make poll wait for ever.
        if (left <= 0 || poll(fds, 3, static_cast<int>(left)) == 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                (k == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (stdinFd >= 0 && fds[2].revents != 0) {
            const ssize_t n
                = write(stdinFd, run.Stdin.data() + written, run.Stdin.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A full pipe or an interrupted write keeps the descriptor for another turn; another
            // error ends the feeding.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == run.Stdin.size()) {
                close(stdinFd);
                stdinFd = -1;
            }
        }
    }
    // The held input is closed only here, so the child sees no end of input during the loop.
    for (const int fd : { out[0], err[0], stdinFd, heldFd })
        if (fd >= 0)
            close(fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    result.Seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ifstream peak(peakFile);
    // Read after waitpid, when the helper has ended. If nothing can be read, the figure stays 0.
    peak >> result.MaxRssKiB;
    result.ExitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
