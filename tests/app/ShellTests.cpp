// SPDX-License-Identifier: MIT
// The application shell: its error box and a whole run of the program in process.
#include "app/Shell.h"
#include "core/KivoError.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"
#include "ui/ErrorBox.h"
#include "ui/StreamTableModel.h"
#include "ui/UnitFormAbout.h"
#include "ui/UnitFormMain.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Drives the graphical program inside the test's own process. RunKivoAdmin blocks until the main
// window closes, so each whole-run test first starts a QTimer whose handler waits for FormMain to
// show, acts on it and closes it. The handlers write to locals captured by reference, which are
// compared after the run. The tests share one QApplication, the global FormMain, the error box's
// title and handler, and XDG_CONFIG_HOME, so each whole run points that variable at a fresh
// directory before it starts.
class TShellTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the others, and a failure here keeps every test in the class
    // from running.
    void initTestCase()
    {
        // Whole runs store the password in the Secret Service: never in the user's own keyring.
        QVERIFY2(qEnvironmentVariableIsSet("KIVO_TEST_SESSION_INNER"),
            "run these tests inside scripts/test-session");
    }

    void errorBoxTextGetsAPeriodAfterCharactersAboveIt_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A period is added when the last character's code is above that of the period itself,
        // 0x2E. So '/' (0x2F) and '7' (0x37) get one, while the apostrophe (0x27), '-' (0x2D), a
        // line feed and the period do not. Empty text has no last character and stays empty.
        const QList<std::pair<const char*, const char*>> cases {
            { "Failed to create key Settings", "Failed to create key Settings." },
            { "Invalid data type for 'Host'", "Invalid data type for 'Host'" },
            { "Failed to set data for 'AdminPassword'", "Failed to set data for 'AdminPassword'" },
            { "", "" },
            { "Already ends.", "Already ends." },
            { "Range 1-", "Range 1-" },
            { "Path /", "Path /." },
            { "Code 7", "Code 7." },
            { "Ends in a line end\r\n", "Ends in a line end\r\n" },
        };
        for (const auto& [message, shown] : cases) {
            // Each row runs by itself, named by its tag: plain text, never empty.
            const QByteArray tag = QByteArray(message).replace("\r\n", " (CR LF)");
            QTest::newRow(tag.isEmpty() ? "(empty)" : tag.constData())
                << QString::fromUtf8(message) << QString::fromUtf8(shown);
        }
        // U+00FC lies above 0x2E too, so a letter outside ASCII gets its period like any other.
        QTest::newRow("non-ASCII last character")
            << QStringLiteral("Fehler \u00fc") << QStringLiteral("Fehler \u00fc.");
    }

    void errorBoxTextGetsAPeriodAfterCharactersAboveIt()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TErrorBox::Text(message), shown);
    }

    void anEscapingErrorShowsOneErrorBoxAndTheProgramCarriesOn()
    {
        TErrorBox::SetTitle(QStringLiteral("Kivo Client Software"));
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        // The real modal box: read it, then press its button.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            box->button(QMessageBox::Ok)->click();
        });
        const bool ran = TErrorBox::Run([] { throw EKivoError("Failed to create key Settings"); });
        // False reports that the call threw; the exception itself stops inside Run, and the test
        // goes on.
        QVERIFY(!ran);
        QCOMPARE(caption, u"Kivo Client Software");
        // The thrown message ends in a letter, so the box shows it with the period the text rule
        // adds.
        QCOMPARE(text, u"Failed to create key Settings.");
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons.size(), 1);
    }

    void theWindowMeasuresInTheFacesEveryLaterWindowGets()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // As in a new process: no stand-ins yet for the faces the windows are laid out in.
        // Where one is installed (scripts/install-deps installs them), a window measured before
        // they are known keeps the plain fallback face while later windows get the stand-in.
        QFont::removeSubstitutions(QStringLiteral("Tahoma"));
        // The substitution table belongs to the whole process, so entries left by an earlier test
        // would hide the difference this one looks for.
        QFont::removeSubstitutions(QStringLiteral("MS Sans Serif"));
        QString windowFace;
        QString laterFace;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            // FormMain is null until the run has made the window, and a closed window is no longer
            // visible, so ticks before and after its life do nothing.
            if (!FormMain || !FormMain->isVisible())
                return;
            // The table measured its rows in its font while the window was made.
            const QFont shown = FormMain->ListViewMain->font();
            // QFontInfo gives the family really in use after matching, where QFont::family() would
            // only repeat the name asked for.
            windowFace = QFontInfo(shown).family();
            QFont later;
            // A plain copy of the font would share the face already matched for the window. Going
            // through the string makes a new font, matched with the substitutions known by now.
            later.fromString(shown.toString());
            laterFace = QFontInfo(later).family();
            FormMain->close();
        });
        driver.start();
        const int exitCode = RunKivoAdmin(*qApp);
        driver.stop();

        QCOMPARE(exitCode, 0);
        QVERIFY(!windowFace.isEmpty());
        QCOMPARE(windowFace, laterFace);
    }

    void closingTheWindowWhileConnectedEndsTheRunWithZero()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        TAdminTestServer::TOptions options;
        options.Password = "demo";
        options.Records = { "one\t1\t1", "two\t2\t0" };
        TAdminTestServer server(options);
        const std::string address = StartOnLoopback(server);
        {
            // The inner block releases this store before the program's run begins.
            const auto storeOpened = OpenUserSettings("Software\\Kivo\\");
            TSettingsStore& store = *storeOpened;
            store.WriteLogin(address, "demo");
        }
        QStringList errors;
        // Error texts are gathered in a list, so the test can demand after the run that there were
        // none.
        TErrorBox::SetHandler([&](const QString&, const QString& text) { errors << text; });

        // Also marks the phase: -1 until Connect has been clicked, a count of windows from then
        // on.
        int visibleWindows = -1;
        QString title;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!FormMain || !FormMain->isVisible())
                return;
            if (visibleWindows < 0) {
                // Connect is enabled once the remembered password has come from the keyring.
                if (!FormMain->ToolButtonConnect->isEnabled())
                    return;
                // Leaves the first phase before the click, so later ticks take the other branch
                // and Connect is pressed only once.
                visibleWindows = 0;
                for (const QWidget* window : QApplication::topLevelWidgets())
                    visibleWindows += window->isVisible() ? 1 : 0;
                title = TErrorBox::Title();
                QTest::mouseClick(FormMain->ToolButtonConnect, Qt::LeftButton);
            } else if (FormMain->StreamTable().rowCount() == 2) {
                FormMain->close();
            }
        });
        driver.start();
        const int exitCode = RunKivoAdmin(*qApp);
        driver.stop();
        // The handler refers to the local list, so it must be removed before this test returns.
        TErrorBox::SetHandler({});

        QCOMPARE(exitCode, 0);
        QCOMPARE(errors, QStringList());
        QCOMPARE(visibleWindows, 1);
        QCOMPARE(title, u"Kivo Client Software");
        // The run has to clear the global as well as destroy the window: the next test's timer
        // takes any non-null FormMain for a live one.
        QVERIFY(FormMain == nullptr);
        const auto commands = server.Commands();
        // QCOMPARE leaves the test on a mismatch, so the element read next is known to exist.
        QCOMPARE(commands.size(), 2u);
        QVERIFY(commands[0].Accepted);
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void helpAboutShowsTheProgramsOwnVersionResource()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QStringList shown;
        // Kept only to compare addresses after the run, when the dialogs are gone; these pointers
        // must not be followed then.
        QList<const QWidget*> dialogs;
        int opened = 0;
        // exec() returns only when the dialog closes: this watcher reads the dialog once it is
        // the modal window, then closes it with OK.
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* about = qobject_cast<TFormAbout*>(QApplication::activeModalWidget());
            if (!about)
                return;
            // Stopped before the click so that one opening is read once; the driver starts it
            // again for the next.
            watcher.stop();
            shown << about->LabelSoftwareName->text() + " | " + about->LabelVersion->text() + " | "
                    + about->LabelCopyright->text();
            dialogs << about;
            QTest::mouseClick(about->ButtonOK, Qt::LeftButton);
        });
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (!FormMain || !FormMain->isVisible())
                return;
            // Two openings, then a further tick closes the window. An attempt counts even if the
            // menu did not open, so a failure shows up as a missing entry in the final comparison
            // instead of endless retries.
            if (opened < 2) {
                ++opened;
                // Has to run before the clicks: they lead into exec(), and a watcher started after
                // them would come too late to close the dialog.
                watcher.start();
                // Help in the menu bar, then its About entry, clicked where they show.
                QMenuBar* bar = FormMain->MainMenu1;
                QMenu* help = FormMain->MenuitemHelp;
                // The click goes to the native window, so the entry's place is mapped from the
                // menu bar's coordinates to the window's.
                QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, {},
                    bar->mapTo(bar->window(), bar->actionGeometry(help->menuAction()).center()));
                if (!help->isVisible())
                    return;
                // An open menu is a window of its own, so the entry's geometry needs no mapping
                // here.
                QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {},
                    help->actionGeometry(FormMain->MenuitemAbout).center());
            } else {
                FormMain->close();
            }
        });
        driver.start();
        const int exitCode = RunKivoAdmin(*qApp);
        driver.stop();
        // Still running if the last opening never showed a dialog.
        watcher.stop();

        QCOMPARE(exitCode, 0);
        const QString expected
            = QStringLiteral("Kivo Admin Client Software | Version: " PROJECT_VERSION
                             " | Copyright (C) 2026 Kivo Admin developers");
        QCOMPARE(shown, QStringList({ expected, expected }));
        QCOMPARE(dialogs.size(), 2);
        // The same address twice shows that the second opening reused the first dialog rather than
        // making another.
        QCOMPARE(dialogs[0], dialogs[1]);
        QVERIFY(FormAbout == nullptr);
    }
};

// Creates the QApplication that qApp hands to RunKivoAdmin. All the whole runs share it, so
// RunKivoAdmin must work more than once on the same application object.
QTEST_MAIN(TShellTest)
#include "ShellTests.moc"
