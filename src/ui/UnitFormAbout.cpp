#include "ui/UnitFormAbout.h"

#include "core/KLVersionInfo.h"
#include "ui/URLLabel.h"
#include "core/VersionApi.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

TFormAbout* FormAbout = nullptr;

namespace {

const char* const KMailAddress = "kivo@example.com";
const char* const KWebAddress = "example.com";
// Stands for the file the reader was pointed at when the dialog was designed; every show
// points it back at the running program.
const char* const KDesignTimeFileName = "C:\\Projects\\KivoAdmin\\KivoAdmin.exe";

const char* const KCredits[] = {
    "Component libraries used include :",
    "",
    "Qt 6 - application framework and widgets",
    "https://www.qt.io/",
    "",
    "libsecret - Secret Service client library",
    "https://wiki.gnome.org/Projects/Libsecret",
};

// A separator that draws only its bottom edge, sunken.
class TBevelBottom final : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter Painter(this);
        const int Bottom = height() - 1;
        Painter.setPen(palette().color(QPalette::Dark));
        Painter.drawLine(0, Bottom - 1, width() - 1, Bottom - 1);
        Painter.setPen(palette().color(QPalette::Light));
        Painter.drawLine(0, Bottom, width() - 1, Bottom);
    }
};

// The side-bar picture, 48 x 244 in 24-bit colour: a navy band with the program's play glyph
// and its name running upwards.
QImage SideBarPicture()
{
    QImage Image(48, 244, QImage::Format_RGB888);
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient Fill(0, 0, 0, Image.height());
    Fill.setColorAt(0, QColor(0x1C, 0x2E, 0x7A));
    Fill.setColorAt(1, QColor(0x3B, 0x5B, 0xD9));
    Painter.fillRect(Image.rect(), Fill);

    QPainterPath Play;
    Play.moveTo(16, 12);
    Play.lineTo(36, 24);
    Play.lineTo(16, 36);
    Play.closeSubpath();
    Painter.fillPath(Play, Qt::white);
    Painter.setBrush(QColor(0x3C, 0xD0, 0x4A));
    Painter.setPen(Qt::NoPen);
    Painter.drawEllipse(QPointF(37, 37), 4, 4);

    QFont Font(QStringLiteral("Tahoma"));
    Font.setPixelSize(20);
    Font.setBold(true);
    Painter.setFont(Font);
    Painter.setPen(QColor(255, 255, 255, 220));
    Painter.translate(34, 236);
    Painter.rotate(-90);
    Painter.drawText(0, 0, QStringLiteral("Kivo Admin"));
    return Image;
}

// Designed places of the texts, in pixels: the column right of the side bar and its right
// margin, the distance from one row of labels to the next, from the links' row to the
// credits, and where the credits end.
constexpr int KTextLeft = 65;
constexpr int KTextRight = 312;
constexpr int KRowPitch = 15;
constexpr int KLinksToCredits = 20;
constexpr int KCreditsBottom = 256;
// Least room between the two links when they share a row.
constexpr int KLinkGap = 6;
constexpr int KDesignPixels = 11;

QFont PixelFont(const QString& Family, int Pixels, bool Bold = false)
{
    QFont Font(Family);
    Font.setPixelSize(Pixels);
    Font.setBold(Bold);
    return Font;
}

// Link font and hover font of both links.
void SetUpLink(TURLLabel& Label, const QString& Caption, const QString& Url)
{
    TLabelFont& Font = Label.LabelFont();
    Font.SetCharSet(1);
    Font.SetColor(0x000000);
    Font.SetHeight(-11);
    Font.SetName(QStringLiteral("MS Sans Serif"));
    Font.SetPitch(TFontPitch::fpDefault);
    Font.SetSize(8);
    Font.SetStyle({});
    Label.SetCaption(Caption);
    Label.SetURL(Url);
    TCustomFont& Hover = Label.MouseOverFont();
    Hover.SetCharSet(1);
    Hover.SetColor(0xFF0000);
    Hover.SetHeight(-11);
    Hover.SetName(QStringLiteral("Tahoma"));
    Hover.SetPitch(TFontPitch::fpDefault);
    Hover.SetSize(8);
    Hover.SetStyle(TFontStyle::fsUnderline);
}

// A label's designed pixel size, made smaller only as far as its text needs to fit Width.
void FitLabelWidth(QLabel& Label, int Width)
{
    QFont Font = Label.font();
    for (int Pixels = KDesignPixels;; --Pixels) {
        Font.setPixelSize(Pixels);
        Label.setFont(Font);
        Label.adjustSize();
        if (Label.width() <= Width || Pixels <= 1)
            return;
    }
}

// Room for a link's text in either font it shows.
QSize LinkSize(const TURLLabel& Label)
{
    return Label.sizeHint().expandedTo(Label.HoverSizeHint());
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, int Top, const QString& Text)
{
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->move(Left, Top);
    Label->adjustSize();
    return Label;
}

} // namespace

TFormAbout::TFormAbout(QWidget* Parent)
    : QDialog(Parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(322, 310);
    setFont(PixelFont(QStringLiteral("Tahoma"), KDesignPixels));
    QPalette Face = palette();
    Face.setColor(QPalette::Window, Face.color(QPalette::Button));
    setPalette(Face);
    setAutoFillBackground(true);

    LabelSoftwareName
        = MakeLabel(this, "LabelSoftwareName", 65, 10, QStringLiteral("Kivo Admin Client"));
    LabelSoftwareName->setFont(PixelFont(QStringLiteral("Tahoma"), KDesignPixels, true));
    LabelSoftwareName->adjustSize();

    BevelBottom = new TBevelBottom(this);
    BevelBottom->setObjectName(QStringLiteral("BevelBottom"));
    BevelBottom->setGeometry(10, 255, 301, 15);

    LabelVersion = MakeLabel(this, "LabelVersion", 65, 25, QStringLiteral("1.0.0.0"));
    LabelCopyright = MakeLabel(this, "LabelCopyright", 65, 40, QStringLiteral("Copyright notice"));

    LabelWeb = new TURLLabel(this);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    LabelWeb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelWeb->setGeometry(218, 55, 94, 13);
    SetUpLink(*LabelWeb, QStringLiteral("web: ") + QLatin1String(KWebAddress),
        QStringLiteral("http://") + QLatin1String(KWebAddress));

    LabelEmail = new TURLLabel(this);
    LabelEmail->setObjectName(QStringLiteral("LabelEmail"));
    LabelEmail->setGeometry(65, 55, 109, 13);
    SetUpLink(*LabelEmail, QStringLiteral("email: ") + QLatin1String(KMailAddress),
        QStringLiteral("mailto:") + QLatin1String(KMailAddress));

    PanelSideBar = new QFrame(this);
    PanelSideBar->setObjectName(QStringLiteral("PanelSideBar"));
    PanelSideBar->setGeometry(10, 10, 50, 246);
    PanelSideBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelSideBar->setLineWidth(1);
    ImageSideBar = new QLabel(PanelSideBar);
    ImageSideBar->setObjectName(QStringLiteral("ImageSideBar"));
    ImageSideBar->setGeometry(1, 1, 48, 244);
    ImageSideBar->setPixmap(QPixmap::fromImage(SideBarPicture()));

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setGeometry(240, 275, 71, 26);
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

    MemoCredits = new QPlainTextEdit(this);
    MemoCredits->setObjectName(QStringLiteral("MemoCredits"));
    MemoCredits->setGeometry(65, 75, 246, 181);
    MemoCredits->setReadOnly(true);
    QPalette MemoFace = MemoCredits->palette();
    MemoFace.setColor(QPalette::Base, MemoFace.color(QPalette::Button));
    MemoCredits->setPalette(MemoFace);
    QStringList Lines;
    for (const char* Line : KCredits)
        Lines << QString::fromUtf8(Line);
    MemoCredits->setPlainText(Lines.join(QLatin1Char('\n')));
    setTabOrder(ButtonOK, MemoCredits);

    // A new reader first reads the running program; its stored settings then point it at
    // the design-time file and switch AutoGetInfo off, which reads that file once.
    KlversioninfoAbout = std::make_unique<TKLVersionInfo>();
    KlversioninfoAbout->SetFileName(KDesignTimeFileName);
    KlversioninfoAbout->SetAutoGetInfo(false);
    FitTexts();
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::FormShow()
{
    KlversioninfoAbout->SetFileName(VersionApi::RunningProgramPath());
    KlversioninfoAbout->GetFileInfo();
    LabelSoftwareName->setText(
        QString::fromLocal8Bit(KlversioninfoAbout->GetValue("FileDescription")));
    LabelVersion->setText(QStringLiteral("Version: ")
        + QString::fromLocal8Bit(KlversioninfoAbout->GetValue("FileVersion")));
    LabelCopyright->setText(QString::fromLocal8Bit(KlversioninfoAbout->GetValue("LegalCopyright")));
    FitTexts();
}

void TFormAbout::FitTexts()
{
    // Each row of labels is as tall as its text at least, and a text too long for the column
    // gets a smaller size rather than running out of the dialog.
    int Top = 10;
    for (QLabel* Label : { LabelSoftwareName, LabelVersion, LabelCopyright }) {
        Label->move(KTextLeft, Top);
        FitLabelWidth(*Label, KTextRight - KTextLeft);
        Top += std::max(KRowPitch, Label->height());
    }

    // The links share a row while both fit in it, in their own font and in the hover font;
    // otherwise the web link takes the next row and the credits give up the room.
    const QSize Email = LinkSize(*LabelEmail);
    const QSize Web = LinkSize(*LabelWeb);
    LabelEmail->move(KTextLeft, Top);
    if (Email.width() + KLinkGap + Web.width() > KTextRight - KTextLeft)
        Top += std::max(KRowPitch, Email.height());
    LabelWeb->move(KTextRight - LabelWeb->width(), Top);
    const int CreditsTop
        = Top + std::max(KLinksToCredits, std::max(Email.height(), Web.height()) + 2);
    MemoCredits->setGeometry(
        KTextLeft, CreditsTop, MemoCredits->width(), KCreditsBottom - CreditsTop);
}

void TFormAbout::showEvent(QShowEvent* Event)
{
    // A restore from minimised is no new showing: it neither reads again nor moves the box.
    if (!Event->spontaneous()) {
        if (QScreen* Screen = screen())
            move(Screen->availableGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(Event);
}
