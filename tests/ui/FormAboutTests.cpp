// TFormAbout: its fixed layout, the texts read from the running program on every show, and
// its links.
#include "support/AllocCounter.h"
#include "core/KLVersionInfo.h"
#include "PointerEvents.h"
#include "ui/URLLabel.h"
#include "ui/UnitFormAbout.h"
#include "core/VersionApi.h"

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
        Previous = TURLLabel::SetUrlOpener([this](QWidget*, const QString& Url) { Urls << Url; });
    }
    ~TOpenerSpy() { TURLLabel::SetUrlOpener(Previous); }
    QStringList Urls;
    TURLLabel::TUrlOpener Previous;
};

void ExpectVersionTexts(const TFormAbout& Form)
{
    EXPECT_EQ(Form.LabelSoftwareName->text(), QStringLiteral("Kivo Admin Client Software"));
    EXPECT_EQ(Form.LabelVersion->text(), QStringLiteral("Version: 1.0.0.0"));
    EXPECT_EQ(
        Form.LabelCopyright->text(), QStringLiteral("Copyright (C) 2026 Kivo Admin developers"));
}

TEST(FormAbout, FixedLayout)
{
    TFormAbout Form;
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(Form.size(), QSize(322, 310));
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    EXPECT_FALSE(
        Form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(Form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(Form.font().pixelSize(), 11);
    EXPECT_FALSE(Form.isVisible());

    const struct
    {
        QWidget* Widget;
        const char* Name;
        QPoint At;
    } Places[] = {
        { Form.PanelSideBar, "PanelSideBar", { 10, 10 } },
        { Form.ImageSideBar, "ImageSideBar", { 1, 1 } },
        { Form.LabelSoftwareName, "LabelSoftwareName", { 65, 10 } },
        { Form.LabelVersion, "LabelVersion", { 65, 25 } },
        { Form.LabelCopyright, "LabelCopyright", { 65, 40 } },
        { Form.LabelEmail, "LabelEmail", { 65, 55 } },
        { Form.MemoCredits, "MemoCredits", { 65, 75 } },
        { Form.BevelBottom, "BevelBottom", { 10, 255 } },
        { Form.ButtonOK, "ButtonOK", { 240, 275 } },
    };
    for (const auto& P : Places) {
        EXPECT_EQ(P.Widget->objectName(), QLatin1String(P.Name));
        EXPECT_EQ(P.Widget->pos(), P.At) << P.Name;
    }
    EXPECT_EQ(Form.PanelSideBar->size(), QSize(50, 246));
    EXPECT_EQ(Form.ImageSideBar->pixmap().size(), QSize(48, 244));
    EXPECT_EQ(Form.MemoCredits->size(), QSize(246, 181));
    EXPECT_EQ(Form.BevelBottom->size(), QSize(301, 15));
    EXPECT_EQ(Form.ButtonOK->size(), QSize(71, 26));
    EXPECT_EQ(Form.ButtonOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(Form.LabelWeb->y(), 55);
    EXPECT_EQ(Form.LabelWeb->geometry().right() + 1, 312); // right-justified at 312
    // In the faces the dialog prefers, the two links share a row without running into each
    // other (this test runs with only those faces, see CMakeLists.txt).
    EXPECT_LT(Form.LabelEmail->geometry().right(), Form.LabelWeb->x());
    EXPECT_TRUE(Form.LabelSoftwareName->font().bold());
    EXPECT_FALSE(Form.LabelVersion->font().bold());

    EXPECT_TRUE(Form.MemoCredits->isReadOnly());
    const QStringList Credits = Form.MemoCredits->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(Credits.size(), 7);
    EXPECT_EQ(Credits[0], QStringLiteral("Component libraries used include :"));
    EXPECT_TRUE(Credits[1].isEmpty() && Credits[4].isEmpty());
    EXPECT_TRUE(Credits[2].startsWith(QStringLiteral("Qt 6")));
    EXPECT_EQ(Credits[3], QStringLiteral("https://www.qt.io/"));
    EXPECT_TRUE(Credits[5].startsWith(QStringLiteral("libsecret")));
    EXPECT_EQ(Credits[6], QStringLiteral("https://wiki.gnome.org/Projects/Libsecret"));

    for (TURLLabel* Link : { Form.LabelWeb, Form.LabelEmail }) {
        TLabelFont& F = Link->LabelFont();
        EXPECT_EQ(F.Name(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(F.Color(), 0x000000u);
        EXPECT_EQ(F.Height(), -11);
        EXPECT_EQ(F.Size(), 8);
        EXPECT_EQ(F.Style(), TFontStyles());
        const TCustomFont& H = Link->MouseOverFont();
        EXPECT_EQ(H.Name(), QStringLiteral("Tahoma"));
        EXPECT_EQ(H.Color(), 0xFF0000u);
        EXPECT_EQ(H.Height(), -11);
        EXPECT_EQ(H.Size(), 8);
        EXPECT_EQ(H.Style(), TFontStyles(TFontStyle::fsUnderline));
    }
    EXPECT_EQ(Form.LabelWeb->Caption(), QStringLiteral("web: example.com"));
    EXPECT_EQ(Form.LabelWeb->URL(), QStringLiteral("http://example.com"));
    EXPECT_EQ(Form.LabelEmail->Caption(), QStringLiteral("email: kivo@example.com"));
    EXPECT_EQ(Form.LabelEmail->URL(), QStringLiteral("mailto:kivo@example.com"));
}

std::string Joined(QStringList Families)
{
    Families.sort();
    return Families.join(QStringLiteral(", ")).toStdString();
}

// Every text whole and apart: no label smaller than its text in the font it shows now, no two
// text widgets (or a text and the side bar) overlapping, all inside the client area.
void ExpectTextsFit(const TFormAbout& Form, const std::string& State)
{
    const QList<QLabel*> Labels { Form.LabelSoftwareName, Form.LabelVersion, Form.LabelCopyright,
        Form.LabelEmail, Form.LabelWeb };
    for (QLabel* Label : Labels) {
        const QSize Text = Label->fontMetrics().size(Qt::TextSingleLine, Label->text());
        EXPECT_LE(Text.width(), Label->width()) << State << ", " << qPrintable(Label->objectName());
        EXPECT_LE(Text.height(), Label->height())
            << State << ", " << qPrintable(Label->objectName());
    }
    QList<QWidget*> Widgets(Labels.begin(), Labels.end());
    Widgets << Form.MemoCredits << Form.ButtonOK << Form.PanelSideBar;
    const QRect Client(0, 0, 322, 310);
    for (qsizetype I = 0; I < Widgets.size(); ++I) {
        const QRect A = Widgets[I]->geometry();
        EXPECT_TRUE(Client.contains(A)) << State << ", " << qPrintable(Widgets[I]->objectName());
        for (qsizetype J = I + 1; J < Widgets.size(); ++J) {
            EXPECT_FALSE(A.intersects(Widgets[J]->geometry()))
                << State << ", " << qPrintable(Widgets[I]->objectName()) << " and "
                << qPrintable(Widgets[J]->objectName());
        }
    }
}

// Runs with the machine's fonts and again in each font configuration of the tests (see
// CMakeLists.txt), which names the families it holds. Of those and of the program's stand-ins
// for its designed faces, exactly the named ones must be there: the measurements below are
// then known to be made in the faces of that configuration.
TEST(FormAboutLayout, TextsNeitherOverlapNorClipWithThePointerOnOrOffTheLinks)
{
    const QString Named = qEnvironmentVariable("KIVO_TEST_FONT_FAMILIES");
    if (!Named.isEmpty()) {
        const QStringList Expected = Named.split(QLatin1Char(','));
        const QStringList Candidates = Expected + QFont::substitutes(QStringLiteral("Tahoma"))
            + QFont::substitutes(QStringLiteral("MS Sans Serif"));
        QStringList Found;
        for (const QString& Family : QFontDatabase::families()) {
            if (Candidates.contains(Family, Qt::CaseInsensitive))
                Found << Family;
        }
        ASSERT_EQ(Joined(Found), Joined(Expected));
    }

    TFormAbout Form;
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    ExpectTextsFit(Form, "pointer elsewhere");
    for (TURLLabel* Link : { Form.LabelEmail, Form.LabelWeb }) {
        Enter(*Link);
        ASSERT_TRUE(Link->font().underline());
        ExpectTextsFit(Form, "pointer on " + Link->objectName().toStdString());
        Leave(*Link);
    }
}

TEST(FormAbout, CreatedWithTheReaderPointedAwayAndShowingReadsTheRunningProgram)
{
    TFormAbout Form;
    // The stored settings pointed the reader at a design-time file that is not here.
    EXPECT_FALSE(Form.KlversioninfoAbout->AutoGetInfo());
    EXPECT_FALSE(Form.KlversioninfoAbout->HaveVersionInfo());
    EXPECT_NE(Form.KlversioninfoAbout->FileName(), VersionApi::RunningProgramPath());
    EXPECT_NE(Form.LabelVersion->text(), QStringLiteral("Version: 1.0.0.0"));

    Form.show();
    EXPECT_TRUE(Form.KlversioninfoAbout->HaveVersionInfo());
    EXPECT_EQ(Form.KlversioninfoAbout->FileName(), VersionApi::RunningProgramPath());
    ExpectVersionTexts(Form);
}

TEST(FormAbout, EveryShowReadsAgainWithoutGrowingMemory)
{
    TFormAbout Form;
    long Settled = 0;
    for (int Show = 0; Show < 30; ++Show) {
        Form.KlversioninfoAbout->SetFileName("/nonexistent");
        Form.KlversioninfoAbout->GetFileInfo();
        for (QLabel* Label : { Form.LabelSoftwareName, Form.LabelVersion, Form.LabelCopyright })
            Label->setText(QStringLiteral("stale"));

        Form.show();
        ExpectVersionTexts(Form);
        // Hidden rather than closed through QDialog::done(), which in Qt 6.4 keeps one small
        // block per call whatever the dialog; the OK path has its own test below.
        Form.hide();
        QCoreApplication::processEvents();
        if (Show == 4)
            Settled = LiveHeapBlocks();
    }
    EXPECT_EQ(LiveHeapBlocks(), Settled);
}

TEST(FormAbout, ModalShowReturnsOnOKAndTheSameDialogShowsAgain)
{
    TFormAbout Form;
    for (int Round = 0; Round < 2; ++Round) {
        bool SeenTexts = false;
        QTimer::singleShot(0, &Form, [&] {
            SeenTexts = Form.isVisible()
                && Form.LabelVersion->text() == QStringLiteral("Version: 1.0.0.0");
            Form.ButtonOK->click();
        });
        EXPECT_EQ(Form.exec(), QDialog::Accepted);
        EXPECT_TRUE(SeenTexts);
        EXPECT_FALSE(Form.isVisible());
    }
    // The close box hides as well.
    QTimer::singleShot(0, &Form, [&] { Form.close(); });
    Form.exec();
    EXPECT_FALSE(Form.isVisible());
}

TEST(FormAbout, LinksTurnBlueUnderlinedTahomaAndOpenTheirAddresses)
{
    TOpenerSpy Spy;
    TFormAbout Form;
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    for (TURLLabel* Link : { Form.LabelWeb, Form.LabelEmail }) {
        Enter(*Link);
        EXPECT_EQ(Link->font().family(), QStringLiteral("Tahoma"));
        EXPECT_TRUE(Link->font().underline());
        EXPECT_EQ(Link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        Leave(*Link);
        EXPECT_EQ(Link->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_FALSE(Link->font().underline());
        EXPECT_EQ(Link->palette().color(QPalette::WindowText), QColor(Qt::black));
        QTest::mousePress(Link, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(Link, Qt::LeftButton, {}, QPoint(3, 3));
    }
    EXPECT_EQ(Spy.Urls,
        (QStringList {
            QStringLiteral("http://example.com"), QStringLiteral("mailto:kivo@example.com") }));
    EXPECT_TRUE(Form.isVisible());
}

} // namespace
