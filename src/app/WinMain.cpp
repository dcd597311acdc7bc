// SPDX-License-Identifier: MIT
// KivoAdmin.exe: the program's start and end on Windows, around the window on the system's own
// controls.
#include "app/CommandLine.h"
#include "win32/ApplicationWindow.h"
#include "win32/FormParts.h"
#include "win32/UnitFormAbout.h"
#include "win32/UnitFormMain.h"
#include "window/ErrorText.h"

#include <cstdio>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace {

// A window program has no console of its own: --help and --version write to what it was given
// (a pipe, a file, Wine's terminal), else to the console of the command prompt it came from.
void UseParentConsole()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const TCommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.Action != TCommandLine::TAction::Run) {
        UseParentConsole();
        return AnswerCommandLine(commandLine, stdout, stderr);
    }

    INITCOMMONCONTROLSEX controls { sizeof(controls),
        ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES };
    InitCommonControlsEx(&controls);
    try {
        // The task-bar button's owner, titled with the application title.
        TApplicationWindow application;
        // The settings are read inside; an error there shows the error box before the window
        // opens, and start-up goes on.
        TFormMain form({}, {}, application.Handle());
        application.SetMainWindow(form.Handle());
        // The program's other window, made after the main one and hidden until shown.
        TFormAbout about;
        FormAbout = &about;
        form.SetOnAbout([](HWND owner) {
            if (FormAbout)
                FormAbout->ShowModal(owner);
        });
        // Once the start-up read is over: its error boxes come before the window, not over it.
        const int showCommand = TApplicationWindow::StartShowCommand();
        form.ShowWhenStarted([&application, showCommand] { application.ShowProgram(showCommand); });
        MSG message {};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        FormAbout = nullptr;
        return static_cast<int>(message.wParam);
    } catch (...) {
        FormAbout = nullptr;
        // No window at all: nothing to run.
        ShowErrorBox(nullptr, CurrentErrorMessage());
        return 1;
    }
}
