// SPDX-License-Identifier: MIT
#pragma once

#include "core/KivoError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The command line's few calls that differ between POSIX and Windows: the password's file or
// standard input read with a deadline, and what standard output is.

// A failed open or read; the text is the system's reason.
class EInputError final : public EKivoError
{
public:
    using EKivoError::EKivoError;
};

// Standard input or a file, read a piece at a time, each wait bounded by a deadline.
class TInput final
{
public:
    TInput(); // standard input
    // Opening never waits, not even for a named pipe's writer.
    explicit TInput(const std::string& path);
    ~TInput();
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    // Up to size bytes, 0 at the end; empty when the deadline comes first.
    std::optional<std::size_t> Read(
        char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);

private:
    std::intptr_t FHandle;
    bool FOwned;
    bool FAbandoned = false; // a read left going at a deadline may still use the handle
};

// Whether standard output is a terminal (a console on Windows): a person reads the list there.
bool StandardOutputIsTerminal();

// Standard output and error carry the program's bytes unchanged. On Windows that takes binary
// mode (no CR before each LF) and a console set to UTF-8 while the program runs.
void PrepareStandardStreams();

// The columns a terminal gives a printable character.
int TerminalColumns(char32_t character);
