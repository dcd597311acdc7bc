// TFormAbout: its fixed layout, the texts read from the running program on every show, and
// its links.
#include "PointerEvents.h"
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "support/AllocCounter.h"
#include "ui/URLLabel.h"
#include "ui/UnitFormAbout.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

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

void ExpectVersionTexts(const TFormAbout& form)
{
    EXPECT_EQ(form.LabelSoftwareName->text(), QStringLiteral("Kivo Admin Client Software"));
    EXPECT_EQ(form.LabelVersion->text(), QStringLiteral("Version: 1.0.0.0"));
    EXPECT_EQ(
        form.LabelCopyright->text(), QStringLiteral("Copyright (C) 2026 Kivo Admin developers"));
}

TEST(FormAbout, FixedLayout)
{
    TFormAbout form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(form.size(), QSize(322, 310));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(
        form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_FALSE(form.isVisible());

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
    for (const auto& p : places) {
        EXPECT_EQ(p.Widget->objectName(), QLatin1String(p.Name));
        EXPECT_EQ(p.Widget->pos(), p.At) << p.Name;
    }
    EXPECT_EQ(form.PanelSideBar->size(), QSize(50, 246));
    EXPECT_EQ(form.ImageSideBar->pixmap().size(), QSize(48, 244));
    EXPECT_EQ(form.MemoCredits->size(), QSize(246, 181));
    EXPECT_EQ(form.BevelBottom->size(), QSize(301, 15));
    EXPECT_EQ(form.ButtonOK->size(), QSize(71, 26));
    EXPECT_EQ(form.ButtonOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.LabelWeb->y(), 55);
    EXPECT_EQ(form.LabelWeb->geometry().right() + 1, 312); // right-justified at 312
    // In the faces the dialog prefers, the two links share a row without running into each
    // other (this test runs with only those faces, see CMakeLists.txt).
    EXPECT_LT(form.LabelEmail->geometry().right(), form.LabelWeb->x());
    EXPECT_TRUE(form.LabelSoftwareName->font().bold());
    EXPECT_FALSE(form.LabelVersion->font().bold());

    EXPECT_TRUE(form.MemoCredits->isReadOnly());
    const QStringList credits = form.MemoCredits->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(credits.size(), 7);
    EXPECT_EQ(credits[0], QStringLiteral("Component libraries used include :"));
    EXPECT_TRUE(credits[1].isEmpty() && credits[4].isEmpty());
    EXPECT_TRUE(credits[2].startsWith(QStringLiteral("Qt 6")));
    EXPECT_EQ(credits[3], QStringLiteral("https://www.qt.io/"));
    EXPECT_TRUE(credits[5].startsWith(QStringLiteral("libsecret")));
    EXPECT_EQ(credits[6], QStringLiteral("https://wiki.gnome.org/Projects/Libsecret"));

    for (TURLLabel* link : { form.LabelWeb, form.LabelEmail }) {
        TLabelFont& f = link->LabelFont();
        EXPECT_EQ(f.Name(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(f.Color(), 0x000000u);
        EXPECT_EQ(f.Height(), -11);
        EXPECT_EQ(f.Size(), 8);
        EXPECT_EQ(f.Style(), TFontStyles());
        const TCustomFont& h = link->MouseOverFont();
        EXPECT_EQ(h.Name(), QStringLiteral("Tahoma"));
        EXPECT_EQ(h.Color(), 0xFF0000u);
        EXPECT_EQ(h.Height(), -11);
        EXPECT_EQ(h.Size(), 8);
        EXPECT_EQ(h.Style(), TFontStyles(TFontStyle::fsUnderline));
    }
    EXPECT_EQ(form.LabelWeb->Caption(), QStringLiteral("web: example.com"));
    EXPECT_EQ(form.LabelWeb->URL(), QStringLiteral("http://example.com"));
    EXPECT_EQ(form.LabelEmail->Caption(), QStringLiteral("email: kivo@example.com"));
    EXPECT_EQ(form.LabelEmail->URL(), QStringLiteral("mailto:kivo@example.com"));
}

std::string Joined(QStringList families)
{
    families.sort();
    return families.join(QStringLiteral(", ")).toStdString();
}

// Every text whole and apart: no label smaller than its text in the font it shows now, no two
// text widgets (or a text and the side bar) overlapping, all inside the client area.
void ExpectTextsFit(const TFormAbout& form, const std::string& state)
{
    const QList<QLabel*> labels { form.LabelSoftwareName, form.LabelVersion, form.LabelCopyright,
        form.LabelEmail, form.LabelWeb };
    for (QLabel* label : labels) {
        const QSize text = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        EXPECT_LE(text.width(), label->width()) << state << ", " << qPrintable(label->objectName());
        EXPECT_LE(text.height(), label->height())
            << state << ", " << qPrintable(label->objectName());
    }
    QList<QWidget*> widgets(labels.begin(), labels.end());
    widgets << form.MemoCredits << form.ButtonOK << form.PanelSideBar;
    const QRect client(0, 0, 322, 310);
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        const QRect a = widgets[i]->geometry();
        EXPECT_TRUE(client.contains(a)) << state << ", " << qPrintable(widgets[i]->objectName());
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            EXPECT_FALSE(a.intersects(widgets[j]->geometry()))
                << state << ", " << qPrintable(widgets[i]->objectName()) << " and "
                << qPrintable(widgets[j]->objectName());
        }
    }
}

// Runs with the machine's fonts and again in each font configuration of the tests (see
// CMakeLists.txt), which names the families it holds. Of those and of the program's stand-ins
// for its designed faces, exactly the named ones must be there: the measurements below are
// then known to be made in the faces of that configuration.
TEST(FormAboutLayout, TextsNeitherOverlapNorClipWithThePointerOnOrOffTheLinks)
{
    const QString named = qEnvironmentVariable("KIVO_TEST_FONT_FAMILIES");
    if (!named.isEmpty()) {
        const QStringList expected = named.split(QLatin1Char(','));
        const QStringList candidates = expected + QFont::substitutes(QStringLiteral("Tahoma"))
            + QFont::substitutes(QStringLiteral("MS Sans Serif"));
        QStringList found;
        for (const QString& family : QFontDatabase::families()) {
            if (candidates.contains(family, Qt::CaseInsensitive))
                found << family;
        }
        ASSERT_EQ(Joined(found), Joined(expected));
    }

    TFormAbout form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectTextsFit(form, "pointer elsewhere");
    for (TURLLabel* link : { form.LabelEmail, form.LabelWeb }) {
        Enter(*link);
        ASSERT_TRUE(link->font().underline());
        ExpectTextsFit(form, "pointer on " + link->objectName().toStdString());
        Leave(*link);
    }
}

TEST(FormAbout, CreatedWithTheReaderPointedAwayAndShowingReadsTheRunningProgram)
{
    TFormAbout form;
    // The stored settings pointed the reader at a design-time file that is not here.
    EXPECT_FALSE(form.KlversioninfoAbout->AutoGetInfo());
    EXPECT_FALSE(form.KlversioninfoAbout->HaveVersionInfo());
    EXPECT_NE(form.KlversioninfoAbout->FileName(), VersionApi::RunningProgramPath());
    EXPECT_NE(form.LabelVersion->text(), QStringLiteral("Version: 1.0.0.0"));

    form.show();
    EXPECT_TRUE(form.KlversioninfoAbout->HaveVersionInfo());
    EXPECT_EQ(form.KlversioninfoAbout->FileName(), VersionApi::RunningProgramPath());
    ExpectVersionTexts(form);
}

TEST(FormAbout, EveryShowReadsAgainWithoutGrowingMemory)
{
    TFormAbout form;
    long settled = 0;
    for (int show = 0; show < 30; ++show) {
        form.KlversioninfoAbout->SetFileName("/nonexistent");
        form.KlversioninfoAbout->GetFileInfo();
        for (QLabel* label : { form.LabelSoftwareName, form.LabelVersion, form.LabelCopyright })
            label->setText(QStringLiteral("stale"));

        form.show();
        ExpectVersionTexts(form);
        // Hidden rather than closed through QDialog::done(), which in Qt 6.4 keeps one small
        // block per call whatever the dialog; the OK path has its own test below.
        form.hide();
        QCoreApplication::processEvents();
        if (show == 4)
            settled = LiveHeapBlocks();
    }
    EXPECT_EQ(LiveHeapBlocks(), settled);
}

TEST(FormAbout, ModalShowReturnsOnOKAndTheSameDialogShowsAgain)
{
    TFormAbout form;
    for (int round = 0; round < 2; ++round) {
        bool seenTexts = false;
        QTimer::singleShot(0, &form, [&] {
            seenTexts = form.isVisible()
                && form.LabelVersion->text() == QStringLiteral("Version: 1.0.0.0");
            form.ButtonOK->click();
        });
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_TRUE(seenTexts);
        EXPECT_FALSE(form.isVisible());
    }
    // The close box hides as well.
    QTimer::singleShot(0, &form, [&] { form.close(); });
    form.exec();
    EXPECT_FALSE(form.isVisible());
}

TEST(FormAbout, LinksTurnBlueUnderlinedTahomaAndOpenTheirAddresses)
{
    TOpenerSpy spy;
    TFormAbout form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (TURLLabel* link : { form.LabelWeb, form.LabelEmail }) {
        Enter(*link);
        EXPECT_EQ(link->font().family(), QStringLiteral("Tahoma"));
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        Leave(*link);
        EXPECT_EQ(link->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_FALSE(link->font().underline());
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::black));
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(3, 3));
    }
    EXPECT_EQ(spy.Urls,
        (QStringList {
            QStringLiteral("http://example.com"), QStringLiteral("mailto:kivo@example.com") }));
    EXPECT_TRUE(form.isVisible());
}

} // namespace
