// SPDX-License-Identifier: MIT
// Runs a command and writes its peak resident memory in KiB to a file; exits as the command did.
//   kivo-peak-memory RESULT_FILE PROGRAM [ARG...]
// A program spawned straight from a large test process (one that holds a million-record server)
// has that process's peak counted as its own: Linux hands the memory of the image an exec
// replaces on to the new program's figure. Started from this small process instead, the figure
// is the program's.
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kivo-peak-memory RESULT_FILE PROGRAM [ARG...]\n");
        return 127;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        // Killed with us, so a test that gives up on us leaves nothing running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return 127;
    if (std::FILE* result = std::fopen(argv[1], "w")) {
        std::fprintf(result, "%ld\n", usage.ru_maxrss);
        std::fclose(result);
    }
    if (WIFSIGNALED(status))
        raise(WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
