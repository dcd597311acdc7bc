#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

// The pointer moving onto and off a widget, as the window system reports it.
inline void Enter(QWidget& Label)
{
    QEnterEvent Event(QPointF(2, 2), QPointF(2, 2), Label.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&Label, &Event);
}

inline void Leave(QWidget& Label)
{
    QEvent Event(QEvent::Leave);
    QApplication::sendEvent(&Label, &Event);
}
