// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <windows.h>

// How History and About are modal over their owner, once: the owner disabled while the window
// shows, the thread's messages run until it ends, with the window's dialog keys (Tab, Return,
// Esc, access keys), and the control that had the focus given it back whenever the window is
// activated again, as a dialog does. A quit message ends it and is posted again for the
// caller's loop.
class TModalLoop final
{
public:
    // Takes a message before the dialog keys and the controls see it; true: it is done with.
    using TWindowKey = std::function<bool(const MSG& message)>;

    // Shows window and returns once End is called or the window has gone; focus has the focus
    // first. The owner takes its input back before the window hides, so it becomes the active
    // window.
    void Run(HWND window, HWND owner, HWND focus, const TWindowKey& windowKey = {});
    void End() noexcept { FRunning = false; }
    bool Running() const noexcept { return FRunning; }

    // The window's WM_ACTIVATE: keeps the control with the focus as it goes inactive, gives it
    // back (or fallback the first time) as it becomes active.
    void Activated(HWND window, WPARAM wParam, HWND fallback);

private:
    bool FRunning = false;
    HWND FFocused = nullptr;
};
