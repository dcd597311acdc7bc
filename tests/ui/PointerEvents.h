// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

// The pointer moving onto and off a widget, as the window system reports it.
inline void Enter(QWidget& label)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), label.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&label, &event);
}

inline void Leave(QWidget& label)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&label, &event);
}
