// SPDX-License-Identifier: MIT
// The runner on Windows: CreateProcess with pipes, a thread for each stream.
#include "CliRun.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace {

// Runs the program through CreateProcess and collects its output, exit code, time and peak working
// set. Quoted and InheritedEnvironment prepare what CreateProcess takes as flat text, and a TPipe
// stands for each standard stream. After the start RunCli drops its copies of the child's ends,
// lets threads move the bytes, waits for the process and then joins the threads. The process
// handle stays open until the exit code and memory have been read.
std::runtime_error SystemFailure(const std::string& call)
{
    return std::runtime_error(call + " failed: error " + std::to_string(GetLastError()));
}

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& arg)
{
    // An empty argument needs its quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            // Held back until the next character shows whether they must double. One backslash
            // before a quote becomes 2 * 1 + 1 = 3 and the quote; the one in C:\my dir stays
            // single.
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote, which gets one of its own.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\'); // before the closing quote
    return quoted + "\"";
}

std::vector<std::string> InheritedEnvironment()
{
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The entries lie one after another, each ended by a NUL, and an empty one ends the block.
    for (const char* entry = block; *entry; entry += std::strlen(entry) + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsA(block);
    return entries;
}

// A pipe whose child end is inherited and whose own end is not.
struct TPipe
{
    explicit TPipe(bool childReads)
    {
        SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inherited, 0))
            throw SystemFailure("CreatePipe");
        Child = childReads ? read : write;
        Own = childReads ? write : read;
        // If the child inherited the writing end of its own input, closing it here would not end
        // that input.
        SetHandleInformation(Own, HANDLE_FLAG_INHERIT, 0);
    }
    ~TPipe()
    {
        CloseChild();
        CloseOwn();
    }
    void CloseChild()
    {
        // The exchange leaves null behind, so the destructor does not close a handle that was
        // closed early.
        if (Child)
            CloseHandle(std::exchange(Child, nullptr));
    }
    void CloseOwn()
    {
        if (Own)
            CloseHandle(std::exchange(Own, nullptr));
    }
    HANDLE Child = nullptr;
    HANDLE Own = nullptr;
};

void ReadAll(HANDLE from, std::string& into)
{
    char buffer[65536];
    DWORD got = 0;
    // ReadFile fails once the last writing end is closed and the pipe is empty, which ends the
    // loop.
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
}

} // namespace

TCliResult RunCli(const TCliRun& run)
{
    const TTempFolder ownConfig;
    std::string commandLine = Quoted(KIVOADMIN_CLI);
    for (const std::string& arg : run.Args)
        commandLine += " " + Quoted(arg);
    std::string environment;
    for (const std::string& entry :
        ChildEnvironment(run, ownConfig.Path() + "/config", InheritedEnvironment()))
        environment.append(entry).push_back('\0');
    environment.push_back('\0');

    TPipe in(true);
    TPipe out(false);
    TPipe err(false);
    STARTUPINFOA startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.Child;
    startup.hStdOutput = out.Child;
    startup.hStdError = err.Child;
    PROCESS_INFORMATION process {};
    const auto started = std::chrono::steady_clock::now();
    // Wine's CreateProcess now and then fails with ERROR_INTERNAL_ERROR while other tests start
    // programs beside it (its server could not start the process); the start is tried again.
    bool created = false;
    for (int attempt = 0; attempt < 3 && !created; ++attempt) {
        created = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                      environment.data(), nullptr, &startup, &process)
            != FALSE;
        if (!created && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
        if (!created)
            Sleep(200);
    }
    if (!created)
        throw SystemFailure("CreateProcess of " + commandLine);
    CloseHandle(process.hThread);
    in.CloseChild();
    out.CloseChild();
    err.CloseChild();

    TCliResult result;
    // Each stream on a thread of its own, so that none waits for the child to drain another.
    std::thread outReader([&] { ReadAll(out.Own, result.Out); });
    std::thread errReader([&] { ReadAll(err.Own, result.Err); });
    std::thread stdinWriter;
    if (!run.Stdin.empty()) {
        stdinWriter = std::thread([&] {
            DWORD written = 0;
            for (std::size_t sent = 0; sent < run.Stdin.size(); sent += written) {
                if (!WriteFile(in.Own, run.Stdin.data() + sent,
                        static_cast<DWORD>(run.Stdin.size() - sent), &written, nullptr))
                    break;
            }
            in.CloseOwn();
        });
    } else if (!run.HoldStdinOpen) {
        in.CloseOwn();
    }

    bool killed = false;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(run.KillAfterMs))
        != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        killed = true;
    }
    result.Seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outReader.join();
    errReader.join();
    if (stdinWriter.joinable())
        stdinWriter.join();
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    result.ExitCode = killed ? -1 : static_cast<int>(exitCode);
    PROCESS_MEMORY_COUNTERS memory {};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        result.MaxRssKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(process.hProcess);
    return result;
}
