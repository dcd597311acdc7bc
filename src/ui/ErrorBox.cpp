// SPDX-License-Identifier: MIT
#include "ui/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString& TitleText()
{
    static QString title;
    return title;
}

TErrorBox::THandler& Handler()
{
    static TErrorBox::THandler handler;
    return handler;
}

void ShowModalBox(const QString& caption, const QString& text)
{
    QMessageBox box(
        QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void TErrorBox::SetTitle(const QString& title)
{
    TitleText() = title;
}

QString TErrorBox::Title()
{
    return TitleText();
}

QString TErrorBox::Text(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

TErrorBox::THandler TErrorBox::SetHandler(THandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

void TErrorBox::Show(const QString& message)
{
    const QString text = Text(message);
    if (Handler())
        Handler()(Title(), text);
    else
        ShowModalBox(Title(), text);
}

void TErrorBox::ShowCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            Show(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            Show(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Showing the box failed as well (no memory); carrying on is all that is left.
    }
}
