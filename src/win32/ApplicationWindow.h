// SPDX-License-Identifier: MIT
#pragma once

#include "win32/WindowBase.h"

#include <windows.h>

// The program's own window behind the main one, as the design's application object has it:
// titled with the application title, it owns the program's task-bar button and Alt+Tab entry
// (the main window, owned by it, has none of its own and keeps its own caption), and it is what
// is minimised to that button. It has no size, so it is never seen. Activating it (the button,
// Alt+Tab) activates the window it owns that was last active; closing it (the button's menu)
// closes the main window.
class TApplicationWindow final : public TWindowBase<TApplicationWindow>
{
public:
    static constexpr wchar_t ClassName[] = L"KivoAdminApplication";

    TApplicationWindow();

    // The window that closing the task-bar button closes.
    void SetMainWindow(HWND mainWindow) noexcept { FMainWindow = mainWindow; }
    // Shows the program as it was started: the main window (not yet visible) normal or
    // maximised, or the program minimised to its button (SW_SHOWMINNOACTIVE, SW_SHOWMINIMIZED,
    // SW_MINIMIZE), its main window coming back with it.
    void ShowProgram(int showCommand);
    // The show command the process was started with: the start-up information's where it has
    // one (a shortcut's "Run" setting, start /max or /min), else a normal window.
    static int StartShowCommand() noexcept;

private:
    friend class TWindowBase<TApplicationWindow>;
    static void DescribeClass(WNDCLASSEXW& windowClass);
    LRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND FMainWindow = nullptr;
    bool FMainHidden = false; // by its minimising, to be shown as it is restored
};
