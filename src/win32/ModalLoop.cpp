// SPDX-License-Identifier: MIT
#include "win32/ModalLoop.h"

// Pumps messages in a nested loop until End clears the running flag, the window is destroyed or a
// quit arrives. Activated runs from inside that loop and shares the remembered focus control with
// it.
void TModalLoop::Run(HWND window, HWND owner, HWND focus, const TWindowKey& windowKey)
{
    if (FRunning || !window)
        return;
    // An owner that was already disabled stays disabled afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    // Set before ShowWindow, whose activation may already ask Activated for it.
    FFocused = focus;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(focus);

    FRunning = true;
    MSG message;
    while (FRunning && IsWindow(window)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got == -1)
            break;
        if (windowKey && windowKey(message))
            continue;
        // A true result means the message was already translated and dispatched, so it must not be
        // dispatched twice.
        if (!IsWindow(window) || !IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    FRunning = false;
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (IsWindow(window))
        ShowWindow(window, SW_HIDE);
}

void TModalLoop::Activated(HWND window, WPARAM wParam, HWND fallback)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(window, focus))
            FFocused = focus;
    } else {
        SetFocus(FFocused ? FFocused : fallback);
    }
}
