// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

// Runs the built kivoadmin-cli as a child process, the way a script runs it, and collects what
// it did; on POSIX and on Windows (under Wine). No run inherits KIVO_ADMIN_PASSWORD. On Linux
// every run gets a settings folder of its own (XDG_CONFIG_HOME) unless the test gives one, so
// no run reads the user's real settings; on Windows they are the current user's registry, which
// the tests share (they run in a Wine prefix of their own).
struct TCliRun
{
    TCliRun(std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> environment = {}, std::string input = {})
        : Args(std::move(args))
        , Environment(std::move(environment))
        , Stdin(std::move(input))
    { }

    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::string>> Environment; // set for the child
    std::string Stdin; // fed, then closed
    int KillAfterMs = 60000; // a hung child fails the test instead of hanging it
    bool HoldStdinOpen = false; // with no Stdin: a writer that never sends a byte
};

struct TCliResult
{
    int ExitCode = -1; // -1: killed or ended by a signal
    std::string Out;
    std::string Err;
    double Seconds = 0;
    long MaxRssKiB = 0; // the program's peak resident memory (its peak working set on Windows)
};

TCliResult RunCli(const TCliRun& run);

// The child's environment: the inherited entries ("NAME=value") with the run's own and
// XDG_CONFIG_HOME in place of theirs, and without KIVO_ADMIN_PASSWORD.
std::vector<std::string> ChildEnvironment(
    const TCliRun& run, const std::string& configHome, const std::vector<std::string>& inherited);

// A private folder for one test's files, removed with everything in it.
class TTempFolder final
{
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // Writes bytes to a file below the folder (folders made as needed), mode 0600.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string FPath;
};
