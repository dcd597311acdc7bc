// SPDX-License-Identifier: MIT
#include "ui/Action.h"

#include "ui/ErrorBox.h"

TAction::TAction(const QString& name, const QString& caption, QObject* parent)
    : QAction(caption, parent)
{
    setObjectName(name);
    // The signal's checked flag is dropped; Run takes no argument.
    connect(this, &QAction::triggered, this, [this] { Run(); });
}

void TAction::Update()
{
    if (FOnUpdate)
        TErrorBox::Run([this] { FOnUpdate(*this); });
}

void TAction::Run()
{
    // One wrapper covers both calls, so an error thrown by the rule also keeps the handler from
    // running.
    TErrorBox::Run([this] {
        if (FOnUpdate)
            FOnUpdate(*this);
        if (isEnabled() && FOnExecute)
            FOnExecute();
    });
}
