/*
 * Keeps the program's title and an optional replacement box handler in function-local statics, and
 * brings errors together in one box that uses both. An exception caught by Run goes to
 * ShowCurrentException, which rethrows it to read its message; ShowErrorBox then completes the
 * text and picks the handler or the modal box. The call pump turns a queue's wake into an event
 * posted to Qt, which runs the queued calls before the follow-up.
 */
#include "Application.h"

#include "CallQueue.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <memory>

namespace {

QString& TitleText()
{
    static QString title;
    return title;
}

TApplication::TErrorBoxHandler& ErrorBoxHandler()
{
    static TApplication::TErrorBoxHandler handler;
    return handler;
}

void ShowModalErrorBox(const QString& caption, const QString& text)
{
    QMessageBox box(
        QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Blocks the caller until the box is closed, but runs an event loop meanwhile, so posted calls
    // can still arrive.
    box.exec();
}

} // namespace

void TApplication::RegisterFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
        { QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("Nimbus Sans Narrow") });
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("Nimbus Sans") });
}

void TApplication::SetTitle(const QString& title)
{
    TitleText() = title;
}

QString TApplication::Title()
{
    return TitleText();
}

QString TApplication::ErrorBoxText(const QString& message)
{
    // The comparison is by character code: "Failed" gains a full stop and "Done!" does not, while
    // "Sure?" becomes "Sure?." because "?" (63) sorts after "." (46).
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

TApplication::TErrorBoxHandler TApplication::SetErrorBoxHandler(TErrorBoxHandler handler)
{
    return std::exchange(ErrorBoxHandler(), std::move(handler));
}

void TApplication::ShowErrorBox(const QString& message)
{
    const QString text = ErrorBoxText(message);
    if (ErrorBoxHandler())
        ErrorBoxHandler()(Title(), text);
    else
        ShowModalErrorBox(Title(), text);
}

void TApplication::ShowCurrentException() noexcept
{
    try {
        try {
            // Rethrows the exception being handled to find its type; with none in flight this
            // would end the program.
            throw;
        } catch (const std::exception& error) {
            ShowErrorBox(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowErrorBox(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Showing the box failed as well (no memory); carrying on is all that is left.
    }
}

void TApplication::InstallCallPump(TCallQueue& queue, std::function<void()> afterCalls)
{
    // Shared by the hook and each posted call, so a call still waiting keeps the function alive.
    auto after = std::make_shared<const std::function<void()>>(std::move(afterCalls));
    queue.SetWakeHook([&queue, after] {
        QMetaObject::invokeMethod(
            qApp,
            [&queue, after] {
                queue.RunPending();
                if (*after)
                    Run(*after);
            },
            Qt::QueuedConnection);
    });
}
