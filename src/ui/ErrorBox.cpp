// SPDX-License-Identifier: MIT
#include "ui/ErrorBox.h"

#include "window/ErrorText.h"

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
    // Starts empty, which selects the modal box, and is built at first use, so no start-up order
    // matters.
    static TErrorBox::THandler handler;
    return handler;
}

void ShowModalBox(const QString& caption, const QString& text)
{
    QMessageBox box(
        QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Blocks the caller but runs an event loop, so other events are handled while the box is open.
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
    // The text makes a round trip through UTF-8, the encoding that both QString conversions use.
    return QString::fromStdString(ErrorBoxText(message.toStdString()));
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
        // The message is decoded from the locale's encoding, not as UTF-8. The handler or box is
        // called inside this try, so its own failure stops here too.
        Show(QString::fromLocal8Bit(CurrentErrorMessage()));
    } catch (...) {
        // Showing the box failed as well (no memory); carrying on is all that is left.
    }
}
