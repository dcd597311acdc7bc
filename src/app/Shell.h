// SPDX-License-Identifier: MIT
#pragma once

class QApplication;

// The program's start and end: title and icon of the application, the main window created
// (which reads the remembered settings), the event loop run until it is closed, the window
// destroyed. Returns the exit code.
int RunKivoAdmin(QApplication& application);
