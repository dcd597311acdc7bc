// TURLLabel: construction defaults, the hover round trip, and presses handed to the opener.
#include "ui/ErrorBox.h"
#include "core/KivoError.h"
#include "PointerEvents.h"
#include "ui/URLLabel.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct TOpened
{
    QWidget* Owner;
    QString Url;
};

// Records what the labels hand to the desktop for the length of a test.
class TOpenerSpy
{
public:
    TOpenerSpy()
    {
        FPrevious = TURLLabel::SetUrlOpener([this](QWidget* Owner, const QString& Url) {
            Calls.push_back({ Owner, Url });
        });
    }
    ~TOpenerSpy() { TURLLabel::SetUrlOpener(FPrevious); }
    std::vector<TOpened> Calls;

private:
    TURLLabel::TUrlOpener FPrevious;
};

struct TAttributes
{
    uint8_t CharSet;
    uint32_t Color;
    int32_t Height;
    QString Name;
    TFontPitch Pitch;
    int32_t Size;
    TFontStyles Style;
    bool operator==(const TAttributes&) const = default;
};

template <class TFont> TAttributes AttributesOf(const TFont& F)
{
    return { F.CharSet(), F.Color(), F.Height(), F.Name(), F.Pitch(), F.Size(), F.Style() };
}

void PrintTo(const TAttributes& A, std::ostream* Out)
{
    *Out << "{charset " << int(A.CharSet) << ", colour " << std::hex << A.Color << std::dec
         << ", height " << A.Height << ", " << A.Name.toStdString() << ", pitch " << int(A.Pitch)
         << ", size " << A.Size << ", style " << A.Style.toInt() << "}";
}

TEST(URLLabel, NewLabelShowsItsAddressInBlackWithABlueUnderlinedHoverFont)
{
    QWidget Form;
    TURLLabel Label(&Form);
    EXPECT_EQ(Label.URL(), QString::fromLatin1(TURLLabel::KDefaultURL));
    EXPECT_EQ(Label.Caption(), Label.URL());
    EXPECT_EQ(Label.LabelFont().Color(), 0x000000u);
    EXPECT_EQ(Label.LabelFont().Style(), TFontStyles());
    EXPECT_FALSE(Label.font().underline());

    const TCustomFont& Hover = Label.MouseOverFont();
    EXPECT_EQ(Hover.Color(), 0xFF0000u); // blue 255 in the top byte of 0x00BBGGRR
    EXPECT_EQ(Hover.Style(), TFontStyles(TFontStyle::fsUnderline));
    EXPECT_EQ(Hover.Name(), Label.LabelFont().Name());
    EXPECT_EQ(Hover.CharSet(), Label.LabelFont().CharSet());
    EXPECT_EQ(Hover.Pitch(), Label.LabelFont().Pitch());
    EXPECT_EQ(Hover.Height(), Label.LabelFont().Height());
    EXPECT_EQ(Hover.Size(), Label.LabelFont().Size());

    TCustomFont Fresh;
    EXPECT_EQ(AttributesOf(Fresh),
        (TAttributes { 0, 0, 0, QString(), TFontPitch::fpDefault, 0, TFontStyles() }));
}

TEST(URLLabel, HoverShowsTheHoverFontAndLeavingRestoresEveryAttribute)
{
    QWidget Form;
    Form.resize(300, 100);
    TURLLabel Label(&Form);
    TLabelFont& Own = Label.LabelFont();
    for (int32_t Height : { -11, -13, -14, -16 }) {
        SCOPED_TRACE(Height);
        Own.SetCharSet(2);
        Own.SetColor(0x123456);
        Own.SetHeight(Height);
        Own.SetName(QStringLiteral("DejaVu Serif"));
        Own.SetPitch(TFontPitch::fpFixed);
        Own.SetStyle(TFontStyle::fsBold | TFontStyle::fsItalic | TFontStyle::fsStrikeOut);
        TCustomFont& Hover = Label.MouseOverFont();
        Hover.SetCharSet(0);
        Hover.SetColor(0xFF0000);
        Hover.SetHeight(-20);
        Hover.SetName(QStringLiteral("Tahoma"));
        Hover.SetPitch(TFontPitch::fpVariable);
        Hover.SetSize(15);
        Hover.SetStyle(TFontStyle::fsUnderline);
        const TAttributes Before = AttributesOf(Own);

        Enter(Label);
        EXPECT_EQ(AttributesOf(Own), AttributesOf(Hover));
        EXPECT_EQ(Label.font().family(), QStringLiteral("Tahoma"));
        EXPECT_TRUE(Label.font().underline());
        EXPECT_FALSE(Label.font().bold());
        EXPECT_EQ(Label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

        Leave(Label);
        EXPECT_EQ(AttributesOf(Own), Before);
        EXPECT_EQ(Label.palette().color(QPalette::WindowText), QColor(0x56, 0x34, 0x12));
        EXPECT_EQ(Label.font().pixelSize(), -Height);
    }

    // A change made while the pointer is elsewhere survives the next hover.
    Own.SetColor(0x00FF00);
    Enter(Label);
    Leave(Label);
    EXPECT_EQ(Own.Color(), 0x00FF00u);
}

TEST(URLLabel, HoverFontSizeDecidesOverItsHeight)
{
    QWidget Form;
    TURLLabel Label(&Form);
    Label.MouseOverFont().SetHeight(-30);
    Label.MouseOverFont().SetSize(8); // 8 points at 96 pixels per inch: 11 pixels
    Enter(Label);
    EXPECT_EQ(Label.font().pixelSize(), 11);
    EXPECT_EQ(Label.LabelFont().Height(), -11);
    EXPECT_EQ(Label.LabelFont().Size(), 8);
}

TEST(URLLabel, SizesItselfToItsTextAndARightAlignedOneKeepsItsRightEdge)
{
    QWidget Form;
    TURLLabel Label(&Form);
    Label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label.setGeometry(218, 55, 94, 13);
    Label.SetCaption(QStringLiteral("web: www.example.com"));
    EXPECT_EQ(Label.geometry().right(), 311);
    EXPECT_EQ(Label.size(), Label.sizeHint());
    const int NarrowWidth = Label.width();
    Label.MouseOverFont().SetSize(14);
    // The size under the pointer is known beforehand, and measuring it changes nothing.
    const QSize HoverSize = Label.HoverSizeHint();
    EXPECT_EQ(Label.width(), NarrowWidth);
    EXPECT_FALSE(Label.font().underline());
    Enter(Label);
    EXPECT_GT(Label.width(), NarrowWidth);
    EXPECT_EQ(Label.size(), HoverSize);
    EXPECT_EQ(Label.geometry().right(), 311);
    Leave(Label);
    EXPECT_EQ(Label.width(), NarrowWidth);
}

TEST(URLLabel, EveryPressOfAnyButtonOpensTheAddressWithTheFormAsOwner)
{
    TOpenerSpy Spy;
    QWidget Form;
    Form.resize(300, 100);
    auto* Inner = new QWidget(&Form);
    TURLLabel Label(Inner);
    Label.SetURL(QStringLiteral("mailto:kivo@example.com"));
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));

    for (Qt::MouseButton Button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton })
        QTest::mousePress(&Label, Button, {}, QPoint(3, 3));
    ASSERT_EQ(Spy.Calls.size(), 3u);
    for (const TOpened& Call : Spy.Calls) {
        EXPECT_EQ(Call.Owner, &Form);
        EXPECT_EQ(Call.Url, QStringLiteral("mailto:kivo@example.com"));
    }
    QTest::mouseRelease(&Label, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(Spy.Calls.size(), 3u); // a release opens nothing

    // A double click as the window system delivers it: press, release, double click, release.
    Spy.Calls.clear();
    const QPointF At(3, 3);
    const QPointF Global = Label.mapToGlobal(At);
    for (QEvent::Type Type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
        QMouseEvent Event(Type, At, Global, Qt::LeftButton,
            Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(&Label, &Event);
    }
    EXPECT_EQ(Spy.Calls.size(), 2u);
    EXPECT_TRUE(Form.isVisible());
}

TEST(URLLabel, APressOnALabelWithoutWindowIsAnErrorAndOpensNothing)
{
    TOpenerSpy Spy;
    QStringList Boxes;
    auto Previous = TErrorBox::SetHandler(
        [&](const QString&, const QString& Text) { Boxes << Text; });
    TURLLabel Label;
    Label.setObjectName(QStringLiteral("LabelLonely"));

    try {
        Label.OpenURL();
        ADD_FAILURE() << "no error";
    } catch (const EKivoError& Error) {
        EXPECT_STREQ(Error.what(), "Control 'LabelLonely' has no parent window");
    }
    QTest::mousePress(&Label, Qt::LeftButton, {}, QPoint(2, 2));
    TErrorBox::SetHandler(Previous);
    EXPECT_TRUE(Spy.Calls.empty());
    EXPECT_EQ(Boxes, QStringList { QStringLiteral("Control 'LabelLonely' has no parent window.") });
}

} // namespace
