#pragma once

#include <QString>
#include <exception>
#include <functional>

class TCallQueue;

// The application object's share of the window side: the program's title, the one error box
// that shows every error escaping a handler, and the pump that runs the admin thread's calls
// on the window thread.
class TApplication final
{
public:
    using TErrorBoxHandler = std::function<void(const QString& caption, const QString& text)>;

    // The windows are laid out in pixels for Tahoma and MS Sans Serif; where those are not
    // installed, points Qt at narrow and metric-compatible faces first. Run once at start,
    // before the first window measures any text, so that every window (and every test of
    // one) measures in the same faces.
    static void RegisterFontSubstitutes();

    static void SetTitle(const QString& title);
    static QString Title();

    // The box's text: message, with "." added when it is not empty and its last character
    // sorts after ".".
    static QString ErrorBoxText(const QString& message);
    // Replaces the modal box (tests read the texts instead); an empty handler restores it.
    // Returns the handler in place before.
    static TErrorBoxHandler SetErrorBoxHandler(TErrorBoxHandler handler);
    static void ShowErrorBox(const QString& message);
    // Shows what is being thrown in the error box; call inside a catch block only.
    static void ShowCurrentException() noexcept;

    // Runs a handler; an error escaping it goes to the error box and the program carries on.
    // Returns whether the handler ran to its end.
    template <class THandler> static bool Run(THandler&& handler) noexcept
    {
        try {
            handler();
            return true;
        } catch (...) {
            ShowCurrentException();
            return false;
        }
    }

    // Makes each of the queue's wakes post one event-loop call that runs the queued calls and
    // then afterCalls. The wake comes from the worker thread; everything else runs here.
    static void InstallCallPump(TCallQueue& queue, std::function<void()> afterCalls = {});
};
