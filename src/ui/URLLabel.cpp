#include "ui/URLLabel.h"

#include "ui/ErrorBox.h"
#include "core/KivoError.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QUrl>

namespace {

constexpr int KPixelsPerInch = 96;

// Windows' MulDiv: A * B / C rounded half away from zero.
int32_t MulDiv(int32_t A, int32_t B, int32_t C)
{
    const int64_t Product = int64_t { A } * B;
    const int64_t Half = C / 2;
    return static_cast<int32_t>((Product >= 0 ? Product + Half : Product - Half) / C);
}

TURLLabel::TUrlOpener& Opener()
{
    static TURLLabel::TUrlOpener Instance;
    return Instance;
}

void OpenWithDesktop(QWidget*, const QString& Url)
{
    QDesktopServices::openUrl(QUrl(Url));
}

template <class TSource, class TTarget> void CopyForDisplay(const TSource& From, TTarget& To)
{
    To.SetCharSet(From.CharSet());
    To.SetColor(From.Color());
    To.SetHeight(From.Height());
    To.SetName(From.Name());
    To.SetPitch(From.Pitch());
    To.SetSize(From.Size());
    To.SetStyle(From.Style());
}

} // namespace

uint32_t TLabelFont::Color() const
{
    const QColor C = FLabel.palette().color(QPalette::WindowText);
    return static_cast<uint32_t>(C.red()) | (static_cast<uint32_t>(C.green()) << 8)
        | (static_cast<uint32_t>(C.blue()) << 16);
}

void TLabelFont::SetColor(uint32_t Value)
{
    QPalette Palette = FLabel.palette();
    Palette.setColor(QPalette::WindowText,
        QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF)));
    FLabel.setPalette(Palette);
}

int32_t TLabelFont::Height() const
{
    const QFont Font = FLabel.font();
    if (Font.pixelSize() > 0)
        return -Font.pixelSize();
    return -qRound(Font.pointSizeF() * KPixelsPerInch / 72.0);
}

void TLabelFont::SetHeight(int32_t Value)
{
    // A positive height counts the whole cell; Qt knows only the one pixel size.
    const int Pixels = Value < 0 ? -Value : Value;
    if (Pixels == 0)
        return; // "the font's default height": keep the one it has
    QFont Font = FLabel.font();
    Font.setPixelSize(Pixels);
    FLabel.setFont(Font);
}

QString TLabelFont::Name() const
{
    return FLabel.font().family();
}

void TLabelFont::SetName(const QString& Value)
{
    QFont Font = FLabel.font();
    Font.setFamily(Value);
    FLabel.setFont(Font);
}

void TLabelFont::SetPitch(TFontPitch Value)
{
    FPitch = Value;
    QFont Font = FLabel.font();
    Font.setFixedPitch(Value == TFontPitch::fpFixed);
    FLabel.setFont(Font);
}

int32_t TLabelFont::Size() const
{
    return -MulDiv(Height(), 72, KPixelsPerInch);
}

void TLabelFont::SetSize(int32_t Value)
{
    if (Value != Size())
        SetHeight(-MulDiv(Value, KPixelsPerInch, 72));
}

TFontStyles TLabelFont::Style() const
{
    const QFont Font = FLabel.font();
    TFontStyles Style;
    Style.setFlag(TFontStyle::fsBold, Font.bold());
    Style.setFlag(TFontStyle::fsItalic, Font.italic());
    Style.setFlag(TFontStyle::fsUnderline, Font.underline());
    Style.setFlag(TFontStyle::fsStrikeOut, Font.strikeOut());
    return Style;
}

void TLabelFont::SetStyle(TFontStyles Value)
{
    QFont Font = FLabel.font();
    Font.setBold(Value.testFlag(TFontStyle::fsBold));
    Font.setItalic(Value.testFlag(TFontStyle::fsItalic));
    Font.setUnderline(Value.testFlag(TFontStyle::fsUnderline));
    Font.setStrikeOut(Value.testFlag(TFontStyle::fsStrikeOut));
    FLabel.setFont(Font);
}

TURLLabel::TURLLabel(QWidget* Parent)
    : QLabel(Parent)
    , FLabelFont(*this)
{
    FSavedFont = std::make_unique<TCustomFont>();
    FMouseOverFont = std::make_unique<TCustomFont>();
    FURL = QString::fromLatin1(KDefaultURL);
    FLabelFont.SetColor(0x000000);
    FLabelFont.SetStyle({});
    FMouseOverFont->SetColor(0xFF0000); // pure blue in 0x00BBGGRR
    FMouseOverFont->SetStyle(TFontStyle::fsUnderline);
    FMouseOverFont->SetName(FLabelFont.Name());
    FMouseOverFont->SetCharSet(FLabelFont.CharSet());
    FMouseOverFont->SetPitch(FLabelFont.Pitch());
    FMouseOverFont->SetHeight(FLabelFont.Height());
    FMouseOverFont->SetSize(FLabelFont.Size());
    SetCaption(FURL);
}

TURLLabel::~TURLLabel() = default;

void TURLLabel::SetCaption(const QString& Value)
{
    setText(Value);
    AdjustBounds();
}

TURLLabel::TUrlOpener TURLLabel::SetUrlOpener(TUrlOpener Opener)
{
    return std::exchange(::Opener(), std::move(Opener));
}

QSize TURLLabel::HoverSizeHint() const
{
    // A twin starting from the font shown now, changed as entering changes it, so that
    // neither the label's font nor the one it saved on entering is touched.
    QLabel Twin(text());
    Twin.setFont(font());
    Twin.setAlignment(alignment());
    TLabelFont TwinFont(Twin);
    CopyForDisplay(*FMouseOverFont, TwinFont);
    return Twin.sizeHint();
}

void TURLLabel::OpenURL()
{
    if (!parentWidget()) {
        throw EKivoError(
            "Control '" + objectName().toLocal8Bit().toStdString() + "' has no parent window");
    }
    if (Opener())
        Opener()(window(), FURL);
    else
        OpenWithDesktop(window(), FURL);
}

void TURLLabel::enterEvent(QEnterEvent* Event)
{
    QLabel::enterEvent(Event);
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

void TURLLabel::leaveEvent(QEvent* Event)
{
    QLabel::leaveEvent(Event);
    CopyForDisplay(*FSavedFont, FLabelFont);
    repaint();
}

void TURLLabel::mousePressEvent(QMouseEvent* Event)
{
    QLabel::mousePressEvent(Event);
    TErrorBox::Run([this] { OpenURL(); });
}

void TURLLabel::changeEvent(QEvent* Event)
{
    QLabel::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        AdjustBounds();
}

void TURLLabel::AdjustBounds()
{
    const QRect Old = geometry();
    const QSize New = sizeHint();
    const int Left = (alignment() & Qt::AlignRight) ? Old.right() + 1 - New.width() : Old.left();
    setGeometry(Left, Old.top(), New.width(), New.height());
}
