// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <functional>

// One command of a window: an update rule that sets its enabled and checked states, and an
// execute handler. Running it (a button click, a menu choice) runs the rule once more and the
// handler only if the action is still enabled; an error escaping either goes to the error box.
class TAction final : public QAction
{
    Q_OBJECT

public:
    TAction(const QString& name, const QString& caption, QObject* parent);

    void SetOnUpdate(std::function<void(TAction&)> handler) { FOnUpdate = std::move(handler); }
    void SetOnExecute(std::function<void()> handler) { FOnExecute = std::move(handler); }

    void Update();
    // Update, then execute when enabled.
    void Run();

private:
    std::function<void(TAction&)> FOnUpdate;
    std::function<void()> FOnExecute;
};
