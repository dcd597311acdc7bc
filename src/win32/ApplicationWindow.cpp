// SPDX-License-Identifier: MIT
#include "win32/ApplicationWindow.h"

#include "win32/WideText.h"
#include "window/FormMainDesign.h"

void TApplicationWindow::DescribeClass(WNDCLASSEXW& windowClass)
{
    windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(windowClass.hInstance, L"MAINICON",
        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

TApplicationWindow::TApplicationWindow()
{
    // A caption and a system menu, so that the button shows the title and its menu Close;
    // no size, in the middle of the screen, so nothing of it is ever seen.
    CreateHandle("The application window", 0, WideFromAnsi(FormMainDesign::ApplicationTitle),
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr);
}

int TApplicationWindow::StartShowCommand() noexcept
{
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

void TApplicationWindow::ShowProgram(int showCommand)
{
    // Each call says what it wants outright: the system hands the start-up information's
    // command to whichever window is shown first, which may not be the main one.
    switch (showCommand) {
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
        // The main window goes with its owner as that is minimised, and comes back with it.
        if (FMainWindow)
            ShowWindow(FMainWindow, SW_SHOWNA);
        ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
        break;
    case SW_SHOWMAXIMIZED:
        ShowWindow(Handle(), SW_SHOWNA);
        if (FMainWindow)
            ShowWindow(FMainWindow, SW_SHOWMAXIMIZED);
        break;
    default:
        ShowWindow(Handle(), SW_SHOWNA);
        if (FMainWindow)
            ShowWindow(FMainWindow, SW_SHOWNORMAL);
        break;
    }
    if (FMainWindow)
        UpdateWindow(FMainWindow);
}

LRESULT TApplicationWindow::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        // The input belongs to the window it owns that was active last (the main window, or
        // the box over it).
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
            HWND last = GetLastActivePopup(Handle());
            // The main window, where none was active yet (a start minimised to the button).
            if (!last || last == Handle())
                last = FMainWindow;
            if (last && IsWindowVisible(last) && IsWindowEnabled(last))
                SetActiveWindow(last);
            return 0;
        }
        break;
    case WM_SIZE:
        // The main window goes with it to the button and comes back with it, whether or not
        // the system hides an owned window of its own accord (Wine does not).
        if (wParam == SIZE_MINIMIZED && FMainWindow && IsWindowVisible(FMainWindow)) {
            FMainHidden = true;
            ShowWindow(FMainWindow, SW_HIDE);
        } else if (wParam != SIZE_MINIMIZED && FMainHidden) {
            FMainHidden = false;
            ShowWindow(FMainWindow, SW_SHOW);
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (FMainWindow)
                PostMessageW(FMainWindow, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (FMainWindow)
            PostMessageW(FMainWindow, WM_CLOSE, 0, 0);
        return 0;
    default:
        break;
    }
    return DefaultMessage(message, wParam, lParam);
}
