// SPDX-License-Identifier: MIT
// TURLLabel: construction defaults, the hover round trip, and presses handed to the opener.
#include "FailureTrace.h"
#include "PointerEvents.h"
#include "core/KivoError.h"
#include "ui/ErrorBox.h"
#include "ui/URLLabel.h"
#include "ui/WindowFonts.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <optional>
#include <vector>

namespace {

// One call of the opener. Owner is kept to be compared, and the spy neither owns nor uses the
// widget.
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
        // SetUrlOpener returns the opener it replaces, which the destructor puts back. The lambda
        // holds this, so the spy must stay in place for as long as it is installed.
        FPrevious = TURLLabel::SetUrlOpener([this](QWidget* owner, const QString& url) {
            Calls.push_back({ owner, url });
        });
    }
    // A failed QCOMPARE returns from the test function at once. Restoring the opener here covers
    // that way out too.
    ~TOpenerSpy() { TURLLabel::SetUrlOpener(FPrevious); }
    std::vector<TOpened> Calls;

private:
    TURLLabel::TUrlOpener FPrevious;
};

// A copy of a font's attributes at one moment. The label changes its font object in place on
// hover, so a reference to the font could not serve as the "before" value.
struct TAttributes
{
    uint8_t CharSet;
    uint32_t Color;
    int32_t Height;
    std::string Name;
    TFontPitch Pitch;
    int32_t Size;
    TFontStyles Style;
    bool operator==(const TAttributes&) const = default;
};

// A template, so that the label's own font and the hover font go through the same getters. The
// values are listed in the order of the members of TAttributes.
template <class TFont> TAttributes AttributesOf(const TFont& f)
{
    return { f.CharSet(), f.Color(), f.Height(), f.Name(), f.Pitch(), f.Size(), f.Style() };
}

// How QCOMPARE shows a set of attributes (found by argument-dependent lookup).
char* toString(const TAttributes& a)
{
    // QCOMPARE releases the returned text with delete[], so it has to be a qstrdup copy; the UTF-8
    // buffer is gone at the end of this statement. The colour is printed in hex to keep its three
    // bytes readable.
    return qstrdup(QStringLiteral("{charset %1, colour %2, height %3, %4, pitch %5, size %6, "
                                  "style %7}")
                       .arg(int(a.CharSet))
                       .arg(a.Color, 0, 16)
                       .arg(a.Height)
                       .arg(QString::fromStdString(a.Name))
                       .arg(int(a.Pitch))
                       .arg(a.Size)
                       .arg(int(a.Style))
                       .toUtf8()
                       .constData());
}

} // namespace

// The URL opener and the error box handler are set for the whole program, not for one label, so a
// test that replaces one has to put the old one back before the next test runs.
class TURLLabelTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so the substitutes are known before a label picks
    // its font.
    void initTestCase() { RegisterFontSubstitutes(); }

    void newLabelShowsItsAddressInBlackWithABlueUnderlinedHoverFont()
    {
        QWidget form;
        TURLLabel label(&form);
        QCOMPARE(label.URL(), QString::fromLatin1(TURLLabel::DefaultURL));
        QCOMPARE(label.Caption(), label.URL());
        QCOMPARE(label.LabelFont().Color(), 0x000000u);
        QCOMPARE(label.LabelFont().Style(), TFontStyles(0));
        QVERIFY(!label.font().underline());

        const TCustomFont& hover = label.MouseOverFont();
        QCOMPARE(hover.Color(), 0xFF0000u); // blue 255 in the top byte of 0x00BBGGRR
        QCOMPARE(hover.Style(), fsUnderline);
        // Apart from colour and style, the hover font starts with the values of the label's own
        // font.
        QCOMPARE(hover.Name(), label.LabelFont().Name());
        QCOMPARE(hover.CharSet(), label.LabelFont().CharSet());
        QCOMPARE(hover.Pitch(), label.LabelFont().Pitch());
        QCOMPARE(hover.Height(), label.LabelFont().Height());
        QCOMPARE(hover.Size(), label.LabelFont().Size());

        // A font made on its own has no colour, style or name, so the hover values checked above
        // are set by the label.
        TCustomFont fresh;
        QCOMPARE(AttributesOf(fresh),
            (TAttributes { 0, 0, 0, std::string(), TFontPitch::fpDefault, 0, TFontStyles(0) }));
    }

    // One label through several round trips in a row, each after setting every attribute anew.
    void hoverShowsTheHoverFontAndLeavingRestoresEveryAttribute()
    {
        QWidget form;
        form.resize(300, 100);
        TURLLabel label(&form);
        // The same font object is shown, overwritten on hover and restored on leaving, so this
        // reference sees each step.
        TLabelFont& own = label.LabelFont();
        for (int32_t height : { -11, -13, -14, -16 }) {
            const TFailureTrace trace(QStringLiteral("height %1").arg(height));
            own.SetCharSet(2);
            own.SetColor(0x123456);
            own.SetHeight(height);
            own.SetName("DejaVu Serif");
            own.SetPitch(TFontPitch::fpFixed);
            own.SetStyle(fsBold | fsItalic | fsStrikeOut);
            TCustomFont& hover = label.MouseOverFont();
            hover.SetCharSet(0);
            hover.SetColor(0xFF0000);
            hover.SetHeight(-20);
            hover.SetName("Tahoma");
            hover.SetPitch(TFontPitch::fpVariable);
            // Agrees with the height set above: 15 points at 96 pixels per inch are 15 * 96 / 72 =
            // 20 pixels, hence -20.
            hover.SetSize(15);
            hover.SetStyle(fsUnderline);
            const TAttributes before = AttributesOf(own);

            // sendEvent delivers before it returns, so the label can be checked straight away
            // without an event loop.
            Enter(label);
            QCOMPARE(AttributesOf(own), AttributesOf(hover));
            QCOMPARE(label.font().family(), QStringLiteral("Tahoma"));
            QVERIFY(label.font().underline());
            // The label's own font is bold here. The hover style replaces it and is not added to
            // it.
            QVERIFY(!label.font().bold());
            QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

            Leave(label);
            QCOMPARE(AttributesOf(own), before);
            // The colour 0x123456 is stored as blue, green, red from the top byte down, so QColor
            // takes red 0x56, green 0x34 and blue 0x12.
            QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0x56, 0x34, 0x12));
            // A negative height gives the size in pixels: -11 must come back as 11.
            QCOMPARE(label.font().pixelSize(), -height);
        }

        // A change made while the pointer is elsewhere survives the next hover.
        own.SetColor(0x00FF00);
        Enter(label);
        Leave(label);
        // The loop left 0x123456 as the colour. A copy saved in an earlier round and restored here
        // would bring that back in place of the green.
        QCOMPARE(own.Color(), 0x00FF00u);
    }

    void hoverFontSizeDecidesOverItsHeight()
    {
        QWidget form;
        TURLLabel label(&form);
        label.MouseOverFont().SetHeight(-30);
        label.MouseOverFont().SetSize(8); // 8 points at 96 pixels per inch: 11 pixels
        Enter(label);
        QCOMPARE(label.font().pixelSize(), 11);
        // Hovering passes on the height worked out from the size, -11, and the -30 set before is
        // not used.
        QCOMPARE(label.LabelFont().Height(), -11);
        QCOMPARE(label.LabelFont().Size(), 8);
    }

    void sizesItselfToItsTextAndARightAlignedOneKeepsItsRightEdge()
    {
        QWidget form;
        TURLLabel label(&form);
        label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label.setGeometry(218, 55, 94, 13);
        label.SetCaption(QStringLiteral("web: www.example.com"));
        // QRect's right edge is left + width - 1, so 218 + 94 - 1 = 311. The new caption changes
        // the width, and the left edge has to move to keep this value.
        QCOMPARE(label.geometry().right(), 311);
        QCOMPARE(label.size(), label.sizeHint());
        const int narrowWidth = label.width();
        label.MouseOverFont().SetSize(14);
        // The size under the pointer is known beforehand, and measuring it changes nothing.
        const QSize hoverSize = label.HoverSizeHint();
        QCOMPARE(label.width(), narrowWidth);
        QVERIFY(!label.font().underline());
        Enter(label);
        // The hover font is set to 14 points, so the same text needs more room. The label grows to
        // the left, since its right edge is checked again below.
        QCOMPARE_GT(label.width(), narrowWidth);
        QCOMPARE(label.size(), hoverSize);
        QCOMPARE(label.geometry().right(), 311);
        Leave(label);
        QCOMPARE(label.width(), narrowWidth);
    }

    void everyPressOfAnyButtonOpensTheAddressWithTheFormAsOwner()
    {
        // Declared first and so destroyed last: the recording opener stays installed until the
        // form and its label are gone.
        TOpenerSpy spy;
        QWidget form;
        form.resize(300, 100);
        // The label sits one level below the form, so the test can tell the window that holds it
        // from its direct parent.
        auto* inner = new QWidget(&form);
        TURLLabel label(inner);
        label.SetURL(QStringLiteral("mailto:kivo@example.com"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton })
            QTest::mousePress(&label, button, {}, QPoint(3, 3));
        QCOMPARE(spy.Calls.size(), 3u);
        for (size_t i = 0; i < spy.Calls.size(); ++i) {
            const TFailureTrace trace(QStringLiteral("press %1").arg(i + 1));
            QCOMPARE(spy.Calls[i].Owner, &form);
            QCOMPARE(spy.Calls[i].Url, QStringLiteral("mailto:kivo@example.com"));
        }
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(spy.Calls.size(), 3u); // a release opens nothing

        // A double click as the window system delivers it: press, release, double click,
        // release.
        spy.Calls.clear();
        const QPointF at(3, 3);
        const QPointF global = label.mapToGlobal(at);
        for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                 QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease }) {
            // The buttons argument is the state after the event, so a release of the only pressed
            // button reports none held.
            QMouseEvent event(type, at, global, Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QApplication::sendEvent(&label, &event);
        }
        // The press and the double click each open the address once, and the two releases add
        // nothing.
        QCOMPARE(spy.Calls.size(), 2u);
        QVERIFY(form.isVisible());
    }

    void aPressOnALabelWithoutWindowIsAnErrorAndOpensNothing()
    {
        TOpenerSpy spy;
        QStringList boxes;
        // The lambda fills a local list by reference, so it must not remain the handler after this
        // function ends.
        auto previous
            = TErrorBox::SetHandler([&](const QString&, const QString& text) { boxes << text; });
        TURLLabel label;
        label.setObjectName(QStringLiteral("LabelLonely"));

        // Checked once the handler is back: a failed check leaves the test function at once.
        std::optional<QString> error;
        try {
            // Called directly, the failure reaches the caller as an exception and shows no box:
            // the list below has one entry, from the press.
            label.OpenURL();
        } catch (const EKivoError& e) {
            error = QString::fromUtf8(e.what());
        }
        // The same failure during a press is shown in the error box, where the message gains a
        // full stop.
        QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(2, 2));
        TErrorBox::SetHandler(previous);
        QVERIFY2(error.has_value(), "no error");
        QCOMPARE(*error, QStringLiteral("Control 'LabelLonely' has no parent window"));
        QVERIFY(spy.Calls.empty());
        QCOMPARE(
            boxes, QStringList { QStringLiteral("Control 'LabelLonely' has no parent window.") });
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TURLLabelTest)
#include "URLLabelTests.moc"
