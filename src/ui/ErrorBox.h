// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <exception>
#include <functional>

// The program's one error box: every error that escapes a handler is shown here, with the
// application's title as caption, and the program carries on. No exception crosses Qt code.
class TErrorBox final
{
public:
    using THandler = std::function<void(const QString& caption, const QString& text)>;

    static void SetTitle(const QString& title);
    static QString Title();

    // The box's text: message, with "." added when it is not empty and its last character
    // sorts after ".".
    static QString Text(const QString& message);
    // Replaces the modal box (tests read the texts instead); an empty handler restores it.
    // Returns the handler in place before.
    static THandler SetHandler(THandler handler);
    static void Show(const QString& message);
    // Shows what is being thrown; call inside a catch block only.
    static void ShowCurrentException() noexcept;

    // Runs a handler; an error escaping it goes to the box. Returns whether it ran to its end.
    template <class TCall> static bool Run(TCall&& handler) noexcept
    {
        try {
            handler();
            return true;
        } catch (...) {
            ShowCurrentException();
            return false;
        }
    }
};
