// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>

// The program's own options, read before the application object exists, so that --help and
// --version answer without a display. Qt's standard options (-platform, -style, ...) pass
// through untouched for QApplication to take.
struct TCommandLine
{
    enum class TAction { Run, Help, Version, UsageError };
    TAction Action = TAction::Run;
    // For UsageError: what was wrong, without the program's name.
    std::string Error;
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);

// Prints the help, the version (from the program's own version resource, the data the About
// box shows) or the usage error, and returns the exit code: 0, or 2 for a usage error.
int AnswerCommandLine(const TCommandLine& commandLine, std::FILE* out, std::FILE* err);
