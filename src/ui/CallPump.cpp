// SPDX-License-Identifier: MIT
#include "ui/CallPump.h"

#include "core/CallQueue.h"
#include "ui/ErrorBox.h"

#include <QCoreApplication>
#include <memory>

void InstallCallPump(TCallQueue& queue, std::function<void()> afterCalls)
{
    // One copy is shared by the hook and each posted call, so a call still waiting in the event
    // loop keeps it alive.
    auto after = std::make_shared<const std::function<void()>>(std::move(afterCalls));
    // The queue is captured by reference and must outlive any posted call.
    queue.SetWakeHook([&queue, after] {
        QMetaObject::invokeMethod(
            qApp,
            [&queue, after] {
                queue.RunPending();
                if (*after)
                    TErrorBox::Run(*after);
            },
            Qt::QueuedConnection);
    });
}
