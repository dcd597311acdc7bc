// TURLLabel: construction defaults, the hover round trip, and presses handed to the opener.
#include "PointerEvents.h"
#include "core/KivoError.h"
#include "ui/ErrorBox.h"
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
        FPrevious = TURLLabel::SetUrlOpener([this](QWidget* owner, const QString& url) {
            Calls.push_back({ owner, url });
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

template <class TFont> TAttributes AttributesOf(const TFont& f)
{
    return { f.CharSet(), f.Color(), f.Height(), f.Name(), f.Pitch(), f.Size(), f.Style() };
}

void PrintTo(const TAttributes& a, std::ostream* out)
{
    *out << "{charset " << int(a.CharSet) << ", colour " << std::hex << a.Color << std::dec
         << ", height " << a.Height << ", " << a.Name.toStdString() << ", pitch " << int(a.Pitch)
         << ", size " << a.Size << ", style " << a.Style.toInt() << "}";
}

TEST(URLLabel, NewLabelShowsItsAddressInBlackWithABlueUnderlinedHoverFont)
{
    QWidget form;
    TURLLabel label(&form);
    EXPECT_EQ(label.URL(), QString::fromLatin1(TURLLabel::DefaultURL));
    EXPECT_EQ(label.Caption(), label.URL());
    EXPECT_EQ(label.LabelFont().Color(), 0x000000u);
    EXPECT_EQ(label.LabelFont().Style(), TFontStyles());
    EXPECT_FALSE(label.font().underline());

    const TCustomFont& hover = label.MouseOverFont();
    EXPECT_EQ(hover.Color(), 0xFF0000u); // blue 255 in the top byte of 0x00BBGGRR
    EXPECT_EQ(hover.Style(), TFontStyles(TFontStyle::fsUnderline));
    EXPECT_EQ(hover.Name(), label.LabelFont().Name());
    EXPECT_EQ(hover.CharSet(), label.LabelFont().CharSet());
    EXPECT_EQ(hover.Pitch(), label.LabelFont().Pitch());
    EXPECT_EQ(hover.Height(), label.LabelFont().Height());
    EXPECT_EQ(hover.Size(), label.LabelFont().Size());

    TCustomFont fresh;
    EXPECT_EQ(AttributesOf(fresh),
        (TAttributes { 0, 0, 0, QString(), TFontPitch::fpDefault, 0, TFontStyles() }));
}

TEST(URLLabel, HoverShowsTheHoverFontAndLeavingRestoresEveryAttribute)
{
    QWidget form;
    form.resize(300, 100);
    TURLLabel label(&form);
    TLabelFont& own = label.LabelFont();
    for (int32_t height : { -11, -13, -14, -16 }) {
        SCOPED_TRACE(height);
        own.SetCharSet(2);
        own.SetColor(0x123456);
        own.SetHeight(height);
        own.SetName(QStringLiteral("DejaVu Serif"));
        own.SetPitch(TFontPitch::fpFixed);
        own.SetStyle(TFontStyle::fsBold | TFontStyle::fsItalic | TFontStyle::fsStrikeOut);
        TCustomFont& hover = label.MouseOverFont();
        hover.SetCharSet(0);
        hover.SetColor(0xFF0000);
        hover.SetHeight(-20);
        hover.SetName(QStringLiteral("Tahoma"));
        hover.SetPitch(TFontPitch::fpVariable);
        hover.SetSize(15);
        hover.SetStyle(TFontStyle::fsUnderline);
        const TAttributes before = AttributesOf(own);

        Enter(label);
        EXPECT_EQ(AttributesOf(own), AttributesOf(hover));
        EXPECT_EQ(label.font().family(), QStringLiteral("Tahoma"));
        EXPECT_TRUE(label.font().underline());
        EXPECT_FALSE(label.font().bold());
        EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

        Leave(label);
        EXPECT_EQ(AttributesOf(own), before);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0x56, 0x34, 0x12));
        EXPECT_EQ(label.font().pixelSize(), -height);
    }

    // A change made while the pointer is elsewhere survives the next hover.
    own.SetColor(0x00FF00);
    Enter(label);
    Leave(label);
    EXPECT_EQ(own.Color(), 0x00FF00u);
}

TEST(URLLabel, HoverFontSizeDecidesOverItsHeight)
{
    QWidget form;
    TURLLabel label(&form);
    label.MouseOverFont().SetHeight(-30);
    label.MouseOverFont().SetSize(8); // 8 points at 96 pixels per inch: 11 pixels
    Enter(label);
    EXPECT_EQ(label.font().pixelSize(), 11);
    EXPECT_EQ(label.LabelFont().Height(), -11);
    EXPECT_EQ(label.LabelFont().Size(), 8);
}

TEST(URLLabel, SizesItselfToItsTextAndARightAlignedOneKeepsItsRightEdge)
{
    QWidget form;
    TURLLabel label(&form);
    label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label.setGeometry(218, 55, 94, 13);
    label.SetCaption(QStringLiteral("web: www.example.com"));
    EXPECT_EQ(label.geometry().right(), 311);
    EXPECT_EQ(label.size(), label.sizeHint());
    const int narrowWidth = label.width();
    label.MouseOverFont().SetSize(14);
    // The size under the pointer is known beforehand, and measuring it changes nothing.
    const QSize hoverSize = label.HoverSizeHint();
    EXPECT_EQ(label.width(), narrowWidth);
    EXPECT_FALSE(label.font().underline());
    Enter(label);
    EXPECT_GT(label.width(), narrowWidth);
    EXPECT_EQ(label.size(), hoverSize);
    EXPECT_EQ(label.geometry().right(), 311);
    Leave(label);
    EXPECT_EQ(label.width(), narrowWidth);
}

TEST(URLLabel, EveryPressOfAnyButtonOpensTheAddressWithTheFormAsOwner)
{
    TOpenerSpy spy;
    QWidget form;
    form.resize(300, 100);
    auto* inner = new QWidget(&form);
    TURLLabel label(inner);
    label.SetURL(QStringLiteral("mailto:kivo@example.com"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton })
        QTest::mousePress(&label, button, {}, QPoint(3, 3));
    ASSERT_EQ(spy.Calls.size(), 3u);
    for (const TOpened& call : spy.Calls) {
        EXPECT_EQ(call.Owner, &form);
        EXPECT_EQ(call.Url, QStringLiteral("mailto:kivo@example.com"));
    }
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(spy.Calls.size(), 3u); // a release opens nothing

    // A double click as the window system delivers it: press, release, double click, release.
    spy.Calls.clear();
    const QPointF at(3, 3);
    const QPointF global = label.mapToGlobal(at);
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, at, global, Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(&label, &event);
    }
    EXPECT_EQ(spy.Calls.size(), 2u);
    EXPECT_TRUE(form.isVisible());
}

TEST(URLLabel, APressOnALabelWithoutWindowIsAnErrorAndOpensNothing)
{
    TOpenerSpy spy;
    QStringList boxes;
    auto previous
        = TErrorBox::SetHandler([&](const QString&, const QString& text) { boxes << text; });
    TURLLabel label;
    label.setObjectName(QStringLiteral("LabelLonely"));

    try {
        label.OpenURL();
        ADD_FAILURE() << "no error";
    } catch (const EKivoError& error) {
        EXPECT_STREQ(error.what(), "Control 'LabelLonely' has no parent window");
    }
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(2, 2));
    TErrorBox::SetHandler(previous);
    EXPECT_TRUE(spy.Calls.empty());
    EXPECT_EQ(boxes, QStringList { QStringLiteral("Control 'LabelLonely' has no parent window.") });
}

} // namespace
