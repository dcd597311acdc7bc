// SPDX-License-Identifier: MIT
// TFormAbout: its fixed layout, the texts read from the running program on every show, and
// its links.
#include "FailureTrace.h"
#include "PointerEvents.h"
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "support/AllocCounter.h"
#include "ui/URLLabel.h"
#include "ui/UnitFormAbout.h"
#include "ui/WindowFonts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Takes the place of the link opener while it lives, so a click only adds its address to Urls and
// starts no browser or mail program. The opener holds a pointer to this object, so the destructor
// must put the earlier one back.
struct TOpenerSpy
{
    TOpenerSpy()
    {
        Previous = TURLLabel::SetUrlOpener([this](QWidget*, const QString& url) { Urls << url; });
    }
    ~TOpenerSpy() { TURLLabel::SetUrlOpener(Previous); }
    QStringList Urls;
    TURLLabel::TUrlOpener Previous;
};

// A failed check leaves this function only: callers test QTest::currentTestFailed() after it.
void CheckVersionTexts(const TFormAbout& form)
{
    QCOMPARE(form.LabelSoftwareName->text(), QStringLiteral("Kivo Admin Client Software"));
    // PROJECT_VERSION is a string literal from the build, joined to the text at compile time, so
    // the expected text follows the version by itself.
    QCOMPARE(form.LabelVersion->text(), QStringLiteral("Version: " PROJECT_VERSION));
    QCOMPARE(
        form.LabelCopyright->text(), QStringLiteral("Copyright (C) 2026 Kivo Admin developers"));
}

// The reader's file and the running program's, as QCOMPARE can show them.
QString FileName(const TFormAbout& form)
{
    return QString::fromStdString(form.KlversioninfoAbout->FileName());
}

QString RunningProgram()
{
    return QString::fromStdString(VersionApi::RunningProgramPath());
}

// Sorted, so two lists compare equal whatever their order, and joined, so a failed QCOMPARE prints
// the families in full.
QString Joined(QStringList families)
{
    families.sort();
    return families.join(QStringLiteral(", "));
}

// The side bar panel, for example, reads (10,10 50x246).
QString Text(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every text whole and apart: no label smaller than its text in the font it shows now, no two
// text widgets (or a text and the side bar) overlapping, all inside the client area. A failed
// check leaves this function only: callers test QTest::currentTestFailed() after it.
void CheckTextsFit(const TFormAbout& form, const QString& state)
{
    const QList<QLabel*> labels { form.LabelSoftwareName, form.LabelVersion, form.LabelCopyright,
        form.LabelEmail, form.LabelWeb };
    for (QLabel* label : labels) {
        // Measured with the font the label has at this moment, as a link changes its font under
        // the pointer and the same text may then need more room.
        const QSize text = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        QVERIFY2(text.width() <= label->width(),
            qPrintable(QStringLiteral("%1, %2: text %3 pixels wide in a label of %4")
                           .arg(state, label->objectName())
                           .arg(text.width())
                           .arg(label->width())));
        QVERIFY2(text.height() <= label->height(),
            qPrintable(QStringLiteral("%1, %2: text %3 pixels high in a label of %4")
                           .arg(state, label->objectName())
                           .arg(text.height())
                           .arg(label->height())));
    }
    // The bevel is left out: it holds no text, and its top row, 255, is also the last row of the
    // memo and of the side bar (75 + 181 - 1 and 10 + 246 - 1).
    QList<QWidget*> widgets(labels.begin(), labels.end());
    widgets << form.MemoCredits << form.ButtonOK << form.PanelSideBar;
    // The fixed client size that fixedLayout() checks; a change of the dialog's size has to be
    // made in both places.
    const QRect client(0, 0, 322, 310);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        // geometry() is relative to the parent widget, so these rectangles compare only because
        // the widgets share the dialog's coordinates. The image inside the side bar panel would
        // not.
        const QRect a = widgets[i]->geometry();
        QVERIFY2(client.contains(a),
            qPrintable(QStringLiteral("%1, %2 %3 outside the client area %4")
                           .arg(state, widgets[i]->objectName(), Text(a), Text(client))));
        // Starts after i, so each pair is tested once and no widget against itself.
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            const QRect b = widgets[j]->geometry();
            // Rectangles that merely touch do not intersect; they must share at least one pixel to
            // fail.
            QVERIFY2(!a.intersects(b),
                qPrintable(QStringLiteral("%1, %2 and %3 overlap: %4 and %5")
                               .arg(state, widgets[i]->objectName(), widgets[j]->objectName(),
                                   Text(a), Text(b))));
        }
    }
}

} // namespace

// Each test slot builds its own dialog, so no dialog state passes from one to the next. The font
// substitutes are shared by the whole process and are registered once, before the first dialog is
// made.
class TFormAboutTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RegisterFontSubstitutes(); }

    void fixedLayout()
    {
        TFormAbout form;
        QCOMPARE(form.windowTitle(), QStringLiteral("About"));
        QCOMPARE(form.size(), QSize(322, 310));
        // Equal limits mean that the user cannot resize the dialog.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(
            !(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pixelSize(), 11);
        QVERIFY(!form.isVisible());

        const struct
        {
            QWidget* Widget;
            const char* Name;
            QPoint At;
        } places[] = {
            { form.PanelSideBar, "PanelSideBar", { 10, 10 } },
            { form.ImageSideBar, "ImageSideBar", { 1, 1 } },
            { form.LabelSoftwareName, "LabelSoftwareName", { 65, 10 } },
            { form.LabelVersion, "LabelVersion", { 65, 25 } },
            { form.LabelCopyright, "LabelCopyright", { 65, 40 } },
            { form.LabelEmail, "LabelEmail", { 65, 55 } },
            { form.MemoCredits, "MemoCredits", { 65, 75 } },
            { form.BevelBottom, "BevelBottom", { 10, 255 } },
            { form.ButtonOK, "ButtonOK", { 240, 275 } },
        };
        // The object names are compared too, as the failure messages here and in CheckTextsFit()
        // identify a widget by name.
        for (const auto& p : places) {
            QCOMPARE(p.Widget->objectName(), QLatin1String(p.Name));
            const QPoint at = p.Widget->pos();
            QVERIFY2(at == p.At,
                qPrintable(QStringLiteral("%1 at %2,%3, not %4,%5")
                               .arg(QLatin1String(p.Name))
                               .arg(at.x())
                               .arg(at.y())
                               .arg(p.At.x())
                               .arg(p.At.y())));
        }
        QCOMPARE(form.PanelSideBar->size(), QSize(50, 246));
        // Two pixels less than the panel each way: placed at 1,1 the picture leaves an edge of one
        // pixel all round.
        QCOMPARE(form.ImageSideBar->pixmap().size(), QSize(48, 244));
        QCOMPARE(form.MemoCredits->size(), QSize(246, 181));
        QCOMPARE(form.BevelBottom->size(), QSize(301, 15));
        QCOMPARE(form.ButtonOK->size(), QSize(71, 26));
        QCOMPARE(form.ButtonOK->text(), QStringLiteral("OK"));
        QCOMPARE(form.LabelWeb->y(), 55);
        // QRect::right() is the last column inside the rectangle, 311 here, so one is added to get
        // the edge.
        QCOMPARE(form.LabelWeb->geometry().right() + 1, 312); // right-justified at 312
        // In the faces the dialog prefers, the two links share a row without running into each
        // other (this test runs with only those faces, see CMakeLists.txt).
        QCOMPARE_LT(form.LabelEmail->geometry().right(), form.LabelWeb->x());
        QVERIFY(form.LabelSoftwareName->font().bold());
        QVERIFY(!form.LabelVersion->font().bold());

        QVERIFY(form.MemoCredits->isReadOnly());
        const QStringList credits = form.MemoCredits->toPlainText().split(QLatin1Char('\n'));
        // A heading, then two groups of a blank line, a library and its address: 1 + 2 * 3 lines.
        QCOMPARE(credits.size(), 7);
        QCOMPARE(credits[0], QStringLiteral("Component libraries used include :"));
        QVERIFY(credits[1].isEmpty() && credits[4].isEmpty());
        QVERIFY(credits[2].startsWith(QStringLiteral("Qt 6")));
        QCOMPARE(credits[3], QStringLiteral("https://www.qt.io/"));
        QVERIFY(credits[5].startsWith(QStringLiteral("libsecret")));
        QCOMPARE(credits[6], QStringLiteral("https://wiki.gnome.org/Projects/Libsecret"));

        for (TURLLabel* link : { form.LabelWeb, form.LabelEmail }) {
            const TFailureTrace trace(link->objectName());
            TLabelFont& f = link->LabelFont();
            QCOMPARE(f.Name(), std::string("MS Sans Serif"));
            QCOMPARE(f.Color(), 0x000000u);
            QCOMPARE(f.Height(), -11);
            QCOMPARE(f.Size(), 8);
            QCOMPARE(f.Style(), TFontStyles(0));
            const TCustomFont& h = link->MouseOverFont();
            QCOMPARE(h.Name(), std::string("Tahoma"));
            // Blue is in the high byte of this value: the link test below finds the same colour on
            // the label as Qt::blue.
            QCOMPARE(h.Color(), 0xFF0000u);
            QCOMPARE(h.Height(), -11);
            QCOMPARE(h.Size(), 8);
            QCOMPARE(h.Style(), fsUnderline);
        }
        QCOMPARE(form.LabelWeb->Caption(), QStringLiteral("web: example.com"));
        QCOMPARE(form.LabelWeb->URL(), QStringLiteral("http://example.com"));
        QCOMPARE(form.LabelEmail->Caption(), QStringLiteral("email: kivo@example.com"));
        QCOMPARE(form.LabelEmail->URL(), QStringLiteral("mailto:kivo@example.com"));
    }

    // Runs with the machine's fonts and again in each font configuration of the tests (see
    // CMakeLists.txt), which names the families it holds. Of those and of the program's
    // stand-ins for its designed faces, exactly the named ones must be there: the measurements
    // below are then known to be made in the faces of that configuration.
    void textsNeitherOverlapNorClipWithThePointerOnOrOffTheLinks()
    {
        // Unset when the test runs with the machine's own fonts; there is then no list to hold the
        // families against, and only the measurements are made.
        const QString named = qEnvironmentVariable("KIVO_TEST_FONT_FAMILIES");
        if (!named.isEmpty()) {
            const QStringList expected = named.split(QLatin1Char(','));
            // Only families that could change the measurements are looked at. Others that happen
            // to be installed are ignored, so they cannot fail the comparison.
            const QStringList candidates = expected + QFont::substitutes(QStringLiteral("Tahoma"))
                + QFont::substitutes(QStringLiteral("MS Sans Serif"));
            QStringList found;
            for (const QString& family : QFontDatabase::families()) {
                if (candidates.contains(family, Qt::CaseInsensitive))
                    found << family;
            }
            QCOMPARE(Joined(found), Joined(expected));
        }

        TFormAbout form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        CheckTextsFit(form, QStringLiteral("pointer elsewhere"));
        if (QTest::currentTestFailed())
            return;
        for (TURLLabel* link : { form.LabelEmail, form.LabelWeb }) {
            Enter(*link);
            // Makes sure that the hover font is really on; otherwise the next check would measure
            // the resting font a second time.
            QVERIFY(link->font().underline());
            CheckTextsFit(form, QStringLiteral("pointer on ") + link->objectName());
            if (QTest::currentTestFailed())
                return;
            // Puts the resting font back, so the next round has only its own link in the hover
            // state.
            Leave(*link);
        }
    }

    void createdWithTheReaderPointedAwayAndShowingReadsTheRunningProgram()
    {
        TFormAbout form;
        // The stored settings pointed the reader at a design-time file that is not here.
        QVERIFY(!form.KlversioninfoAbout->AutoGetInfo());
        QVERIFY(!form.KlversioninfoAbout->HaveVersionInfo());
        // Together with the label check below this fixes the state before the first show, so the
        // right texts afterwards can only come from showing the dialog.
        QCOMPARE_NE(FileName(form), RunningProgram());
        QCOMPARE_NE(form.LabelVersion->text(), QStringLiteral("Version: " PROJECT_VERSION));

        form.show();
        QVERIFY(form.KlversioninfoAbout->HaveVersionInfo());
        QCOMPARE(FileName(form), RunningProgram());
        CheckVersionTexts(form);
    }

    void everyShowReadsAgainWithoutGrowingMemory()
    {
        TFormAbout form;
        // The number of live heap blocks after the first five rounds, when whatever is allocated
        // once and kept should be there.
        long settled = 0;
        for (int show = 0; show < 30; ++show) {
            // Spoils both the reader and the labels in each round, so the texts can be right only
            // if this show reads the program again.
            form.KlversioninfoAbout->SetFileName("/nonexistent");
            form.KlversioninfoAbout->GetFileInfo();
            for (QLabel* label : { form.LabelSoftwareName, form.LabelVersion, form.LabelCopyright })
                label->setText(QStringLiteral("stale"));

            form.show();
            CheckVersionTexts(form);
            if (QTest::currentTestFailed())
                return;
            // Hidden rather than closed through QDialog::done(), which in Qt 6.4 keeps one small
            // block per call whatever the dialog; the OK path has its own test below.
            form.hide();
            // Lets events still queued by the show and the hide run, so their blocks are not
            // counted as live.
            QCoreApplication::processEvents();
            // Rounds count from zero, so this is the fifth; 25 more follow before the final
            // comparison.
            if (show == 4)
                settled = LiveHeapBlocks();
        }
        // Must be equal exactly: a single block kept per show would leave 25 more here.
        QCOMPARE(LiveHeapBlocks(), settled);
    }

    void modalShowReturnsOnOKAndTheSameDialogShowsAgain()
    {
        TFormAbout form;
        for (int round = 0; round < 2; ++round) {
            const TFailureTrace trace(QStringLiteral("round %1").arg(round + 1));
            bool seenTexts = false;
            // Queued before exec(), which blocks, and run by the event loop that exec() starts,
            // when the dialog is already up.
            QTimer::singleShot(0, &form, [&] {
                // Only noted here and checked after exec(). A failing QVERIFY would return from
                // the lambda before the click, and exec() would go on waiting.
                seenTexts = form.isVisible()
                    && form.LabelVersion->text() == QStringLiteral("Version: " PROJECT_VERSION);
                form.ButtonOK->click();
            });
            QCOMPARE(form.exec(), int(QDialog::Accepted));
            QVERIFY(seenTexts);
            QVERIFY(!form.isVisible());
        }
        // The close box hides as well.
        QTimer::singleShot(0, &form, [&] { form.close(); });
        // The result is not looked at: this round is about the dialog being hidden when exec()
        // returns.
        form.exec();
        QVERIFY(!form.isVisible());
    }

    void linksTurnBlueUnderlinedTahomaAndOpenTheirAddresses()
    {
        // Declared before the dialog and so destroyed after it: the spy stays in place for as long
        // as the links exist.
        TOpenerSpy spy;
        TFormAbout form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (TURLLabel* link : { form.LabelWeb, form.LabelEmail }) {
            const TFailureTrace trace(link->objectName());
            Enter(*link);
            QCOMPARE(link->font().family(), QStringLiteral("Tahoma"));
            QVERIFY(link->font().underline());
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            Leave(*link);
            // QFont::family() returns the family asked for, even where a substitute draws the
            // text, so this holds on machines without the face.
            QCOMPARE(link->font().family(), QStringLiteral("MS Sans Serif"));
            QVERIFY(!link->font().underline());
            QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::black));
            // Press and release at the same point inside the label, which together make a click.
            QTest::mousePress(link, Qt::LeftButton, {}, QPoint(3, 3));
            QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(3, 3));
        }
        // One address per click, in the order of the loop; an extra entry would mean that moving
        // the pointer over a link had opened it.
        QCOMPARE(spy.Urls,
            (QStringList {
                QStringLiteral("http://example.com"), QStringLiteral("mailto:kivo@example.com") }));
        // Following a link leaves the dialog open.
        QVERIFY(form.isVisible());
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the meta-object code, which a Q_OBJECT class defined in a .cpp file needs in that same file.
QTEST_MAIN(TFormAboutTest)
#include "FormAboutTests.moc"
