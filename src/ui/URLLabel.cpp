// SPDX-License-Identifier: MIT
#include "ui/URLLabel.h"

#include "core/KivoError.h"
#include "ui/ErrorBox.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QUrl>

namespace {

// Height and Size convert between pixels and points at this fixed density, whatever the screen
// reports: 12 points are 16 pixels.
constexpr int PixelsPerInch = 96;

// Windows' MulDiv: a * b / c rounded half away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    // The product needs 64 bits. Division truncates toward zero, so half of c, which must be
    // positive, is first added away from zero: 13 * 72 / 96 gives (936 + 48) / 96 = 10, and -13
    // gives -10.
    const int64_t product = int64_t { a } * b;
    const int64_t half = c / 2;
    return static_cast<int32_t>((product >= 0 ? product + half : product - half) / c);
}

// A static inside a function is built at first use, so it is ready whenever it is asked for. An
// empty function means the desktop's handler.
TURLLabel::TUrlOpener& Opener()
{
    static TURLLabel::TUrlOpener instance;
    return instance;
}

void OpenWithDesktop(QWidget*, const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

} // namespace

uint32_t TLabelFont::Color() const
{
    const QColor c = FLabel.palette().color(QPalette::WindowText);
    // Red goes into the lowest byte and blue into the third, so pure blue reads as 0xFF0000.
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8)
        | (static_cast<uint32_t>(c.blue()) << 16);
}

void TLabelFont::SetColor(uint32_t value)
{
    QPalette palette = FLabel.palette();
    palette.setColor(QPalette::WindowText,
        QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)));
    FLabel.setPalette(palette);
}

int32_t TLabelFont::Height() const
{
    const QFont font = FLabel.font();
    // Qt reports -1 as the pixel size of a font set in points, so the height is then computed: 9
    // points give -12.
    if (font.pixelSize() > 0)
        return -font.pixelSize();
    return -qRound(font.pointSizeF() * PixelsPerInch / 72.0);
}

void TLabelFont::SetHeight(int32_t value)
{
    // A positive height counts the whole cell; Qt knows only the one pixel size.
    const int pixels = value < 0 ? -value : value;
    if (pixels == 0)
        return; // "the font's default height": keep the one it has
    QFont font = FLabel.font();
    font.setPixelSize(pixels);
    FLabel.setFont(font);
}

std::string TLabelFont::Name() const
{
    return FLabel.font().family().toStdString();
}

void TLabelFont::SetName(const std::string& value)
{
    QFont font = FLabel.font();
    font.setFamily(QString::fromStdString(value));
    FLabel.setFont(font);
}

void TLabelFont::SetPitch(TFontPitch value)
{
    // The value is kept as well, since Qt's flag tells only fixed from not fixed.
    FPitch = value;
    QFont font = FLabel.font();
    font.setFixedPitch(value == TFontPitch::fpFixed);
    FLabel.setFont(font);
}

int32_t TLabelFont::Size() const
{
    return -MulDiv(Height(), 72, PixelsPerInch);
}

void TLabelFont::SetSize(int32_t value)
{
    // Without this test, rounding could move the height when a size is copied after it: height -14
    // reads as size 11, and size 11 written back would give -15.
    if (value != Size())
        SetHeight(-MulDiv(value, PixelsPerInch, 72));
}

TFontStyles TLabelFont::Style() const
{
    const QFont font = FLabel.font();
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0)
        | (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
}

void TLabelFont::SetStyle(TFontStyles value)
{
    QFont font = FLabel.font();
    font.setBold((value & fsBold) != 0);
    font.setItalic((value & fsItalic) != 0);
    font.setUnderline((value & fsUnderline) != 0);
    font.setStrikeOut((value & fsStrikeOut) != 0);
    FLabel.setFont(font);
}

TURLLabel::TURLLabel(QWidget* parent)
    : QLabel(parent)
    , FLabelFont(*this)
{
    FSavedFont = std::make_unique<TCustomFont>();
    FMouseOverFont = std::make_unique<TCustomFont>();
    FURL = QString::fromLatin1(DefaultURL);
    FLabelFont.SetColor(0x000000);
    FLabelFont.SetStyle({});
    FMouseOverFont->SetColor(0xFF0000); // pure blue in 0x00BBGGRR
    FMouseOverFont->SetStyle(fsUnderline);
    FMouseOverFont->SetName(FLabelFont.Name());
    FMouseOverFont->SetCharSet(FLabelFont.CharSet());
    FMouseOverFont->SetPitch(FLabelFont.Pitch());
    FMouseOverFont->SetHeight(FLabelFont.Height());
    FMouseOverFont->SetSize(FLabelFont.Size());
    SetCaption(FURL);
}

TURLLabel::~TURLLabel() = default;

void TURLLabel::SetCaption(const QString& value)
{
    setText(value);
    AdjustBounds();
}

TURLLabel::TUrlOpener TURLLabel::SetUrlOpener(TUrlOpener opener)
{
    return std::exchange(::Opener(), std::move(opener));
}

QSize TURLLabel::HoverSizeHint() const
{
    // A twin starting from the font shown now, changed as entering changes it, so that
    // neither the label's font nor the one it saved on entering is touched.
    QLabel twin(text());
    twin.setFont(font());
    twin.setAlignment(alignment());
    TLabelFont twinFont(twin);
    CopyForDisplay(*FMouseOverFont, twinFont);
    return twin.sizeHint();
}

void TURLLabel::OpenURL()
{
    // For a label without a parent, window() returns the label itself, so the parent is what has
    // to be tested.
    if (!parentWidget()) {
        throw EKivoError(
            "Control '" + objectName().toLocal8Bit().toStdString() + "' has no parent window");
    }
    if (Opener())
        Opener()(window(), FURL);
    else
        OpenWithDesktop(window(), FURL);
}

// Copies the label's present look into FSavedFont, then puts on the hover look; leaveEvent copies
// the saved look back. A change made to the label's font in between is therefore replaced on
// leaving. Neither handler resizes the label itself: the font change reaches changeEvent, which
// does.
void TURLLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    // Saved in the order character set, height, name, colour, pitch, size, style.
    FSavedFont->SetCharSet(FLabelFont.CharSet());
    FSavedFont->SetHeight(FLabelFont.Height());
    FSavedFont->SetName(FLabelFont.Name());
    FSavedFont->SetColor(FLabelFont.Color());
    FSavedFont->SetPitch(FLabelFont.Pitch());
    FSavedFont->SetSize(FLabelFont.Size());
    FSavedFont->SetStyle(FLabelFont.Style());
    CopyForDisplay(*FMouseOverFont, FLabelFont);
    repaint();
}

void TURLLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    CopyForDisplay(*FSavedFont, FLabelFont);
    repaint();
}

void TURLLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    // OpenURL can throw, and an exception must not leave a Qt event handler, so it runs inside the
    // error box's wrapper.
    TErrorBox::Run([this] { OpenURL(); });
}

void TURLLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

void TURLLabel::AdjustBounds()
{
    const QRect old = geometry();
    const QSize hint = sizeHint();
    // QRect::right() is left + width - 1, hence the 1. A label at 100 with width 50 that grows to
    // 60 moves to 149 + 1 - 60 = 90, and its right edge stays at 150.
    const int left = (alignment() & Qt::AlignRight) ? old.right() + 1 - hint.width() : old.left();
    setGeometry(left, old.top(), hint.width(), hint.height());
}
