// SPDX-License-Identifier: MIT
#include "app/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// Goes with the window, so a window closed unpainted runs nothing.
class TFirstPaintWatch final : public QObject
{
public:
    TFirstPaintWatch(QWidget& window, std::function<void()> call)
        : QObject(&window)
        , FCall(std::move(call))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // A zero timer runs once the paint pass under way has ended.
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> call = std::move(FCall);
                deleteLater();
                call();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FCall;
};

} // namespace

void AfterFirstPaint(QWidget& window, std::function<void()> call)
{
    new TFirstPaintWatch(window, std::move(call));
}

void EndAtFirstPaintIfAsked(QWidget& window)
{
    if (!qEnvironmentVariableIsSet("KIVO_START_MARK"))
        return;
    AfterFirstPaint(window, [] {
        std::fputs("painted\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}
