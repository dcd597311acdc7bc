// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"
#include "app/Shell.h"
#include "core/MemoryTuning.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Before QApplication, which needs a display: --help and --version must answer without one.
    const TCommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.Action != TCommandLine::TAction::Run)
        return AnswerCommandLine(commandLine, stdout, stderr);
    MapLargeBlocks();
    QApplication application(argc, argv);
    return RunKivoAdmin(application);
}
