// SPDX-License-Identifier: MIT
#include "app/Shell.h"

#include "app/FirstPaint.h"
#include "ui/ErrorBox.h"
#include "ui/UnitFormAbout.h"
#include "ui/UnitFormMain.h"
#include "ui/WindowFonts.h"
#include "window/FormMainDesign.h"

#include <QApplication>
#include <QIcon>
#include <memory>

namespace {

QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128 })
        icon.addFile(QStringLiteral(":/icons/kivoadmin-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int RunKivoAdmin(QApplication& application)
{
    application.setApplicationName(QLatin1String(FormMainDesign::ProgramName));
    application.setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    // The desktop shows the program under the .desktop entry's name, the title below.
    application.setDesktopFileName(QLatin1String(FormMainDesign::ProgramName));
    application.setWindowIcon(ProgramIcon());
    TErrorBox::SetTitle(QLatin1String(FormMainDesign::ApplicationTitle));
    RegisterFontSubstitutes();

    // FormCreate runs inside; an error there shows the error box before the window opens.
    auto form = std::make_unique<TFormMain>();
    FormMain = form.get();
    // Hidden until Help > About; the window owns it. Its pictures, measured texts and version
    // read are no part of what the operator first sees, so it is made once that has painted.
    AfterFirstPaint(*form, [window = form.get()] { FormAbout = new TFormAbout(window); });
    EndAtFirstPaintIfAsked(*form);
    // Once the start-up read is over: its error boxes come before the window, not over it.
    form->ShowWhenStarted();
    const int exitCode = application.exec();
    form.reset();
    FormAbout = nullptr;
    FormMain = nullptr;
    return exitCode;
}
