// SPDX-License-Identifier: MIT
#include "ui/UnitFormAbout.h"

#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "ui/URLLabel.h"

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

const char* const MailAddress = "kivo@example.com";
const char* const WebAddress = "example.com";
// Stands for the file the reader was pointed at when the dialog was designed; every show
// points it back at the running program.
const char* const DesignTimeFileName = "C:\\Projects\\KivoAdmin\\KivoAdmin.exe";

const char* const Credits[] = {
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
        QPainter painter(this);
        const int bottom = height() - 1;
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, bottom - 1, width() - 1, bottom - 1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, bottom, width() - 1, bottom);
    }
};

// The side-bar picture, 48 x 244 in 24-bit colour: a navy band with the program's play glyph
// and its name running upwards.
QImage SideBarPicture()
{
    QImage image(48, 244, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, image.height());
    fill.setColorAt(0, QColor(0x1C, 0x2E, 0x7A));
    fill.setColorAt(1, QColor(0x3B, 0x5B, 0xD9));
    painter.fillRect(image.rect(), fill);

    QPainterPath play;
    play.moveTo(16, 12);
    play.lineTo(36, 24);
    play.lineTo(16, 36);
    play.closeSubpath();
    painter.fillPath(play, Qt::white);
    painter.setBrush(QColor(0x3C, 0xD0, 0x4A));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(37, 37), 4, 4);

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 220));
    painter.translate(34, 236);
    painter.rotate(-90);
    painter.drawText(0, 0, QStringLiteral("Kivo Admin"));
    return image;
}

// Designed places of the texts, in pixels: the column right of the side bar and its right
// margin, the distance from one row of labels to the next, from the links' row to the
// credits, and where the credits end.
constexpr int TextLeft = 65;
constexpr int TextRight = 312;
constexpr int RowPitch = 15;
constexpr int LinksToCredits = 20;
constexpr int CreditsBottom = 256;
// Least room between the two links when they share a row.
constexpr int LinkGap = 6;
constexpr int DesignPixels = 11;

QFont PixelFont(const QString& family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Link font and hover font of both links.
void SetUpLink(TURLLabel& label, const QString& caption, const QString& url)
{
    TLabelFont& font = label.LabelFont();
    font.SetCharSet(1);
    font.SetColor(0x000000);
    font.SetHeight(-11);
    font.SetName(QStringLiteral("MS Sans Serif"));
    font.SetPitch(TFontPitch::fpDefault);
    font.SetSize(8);
    font.SetStyle({});
    label.SetCaption(caption);
    label.SetURL(url);
    TCustomFont& hover = label.MouseOverFont();
    hover.SetCharSet(1);
    hover.SetColor(0xFF0000);
    hover.SetHeight(-11);
    hover.SetName(QStringLiteral("Tahoma"));
    hover.SetPitch(TFontPitch::fpDefault);
    hover.SetSize(8);
    hover.SetStyle(TFontStyle::fsUnderline);
}

// A label's designed pixel size, made smaller only as far as its text needs to fit width.
void FitLabelWidth(QLabel& label, int width)
{
    QFont font = label.font();
    for (int pixels = DesignPixels;; --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
        label.adjustSize();
        if (label.width() <= width || pixels <= 1)
            return;
    }
}

// Room for a link's text in either font it shows.
QSize LinkSize(const TURLLabel& label)
{
    return label.sizeHint().expandedTo(label.HoverSizeHint());
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(322, 310);
    setFont(PixelFont(QStringLiteral("Tahoma"), DesignPixels));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    LabelSoftwareName
        = MakeLabel(this, "LabelSoftwareName", 65, 10, QStringLiteral("Kivo Admin Client"));
    LabelSoftwareName->setFont(PixelFont(QStringLiteral("Tahoma"), DesignPixels, true));
    LabelSoftwareName->adjustSize();

    BevelBottom = new TBevelBottom(this);
    BevelBottom->setObjectName(QStringLiteral("BevelBottom"));
    BevelBottom->setGeometry(10, 255, 301, 15);

    LabelVersion = MakeLabel(this, "LabelVersion", 65, 25, QStringLiteral(PROJECT_VERSION));
    LabelCopyright = MakeLabel(this, "LabelCopyright", 65, 40, QStringLiteral("Copyright notice"));

    LabelWeb = new TURLLabel(this);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    LabelWeb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelWeb->setGeometry(218, 55, 94, 13);
    SetUpLink(*LabelWeb, QStringLiteral("web: ") + QLatin1String(WebAddress),
        QStringLiteral("http://") + QLatin1String(WebAddress));

    LabelEmail = new TURLLabel(this);
    LabelEmail->setObjectName(QStringLiteral("LabelEmail"));
    LabelEmail->setGeometry(65, 55, 109, 13);
    SetUpLink(*LabelEmail, QStringLiteral("email: ") + QLatin1String(MailAddress),
        QStringLiteral("mailto:") + QLatin1String(MailAddress));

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
    QPalette memoFace = MemoCredits->palette();
    memoFace.setColor(QPalette::Base, memoFace.color(QPalette::Button));
    MemoCredits->setPalette(memoFace);
    QStringList lines;
    for (const char* line : Credits)
        lines << QString::fromUtf8(line);
    MemoCredits->setPlainText(lines.join(QLatin1Char('\n')));
    setTabOrder(ButtonOK, MemoCredits);

    // A new reader first reads the running program; its stored settings then point it at
    // the design-time file and switch AutoGetInfo off, which reads that file once.
    KlversioninfoAbout = std::make_unique<TKLVersionInfo>();
    KlversioninfoAbout->SetFileName(DesignTimeFileName);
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
    int top = 10;
    for (QLabel* label : { LabelSoftwareName, LabelVersion, LabelCopyright }) {
        label->move(TextLeft, top);
        FitLabelWidth(*label, TextRight - TextLeft);
        top += std::max(RowPitch, label->height());
    }

    // The links share a row while both fit in it, in their own font and in the hover font;
    // otherwise the web link takes the next row and the credits give up the room.
    const QSize email = LinkSize(*LabelEmail);
    const QSize web = LinkSize(*LabelWeb);
    LabelEmail->move(TextLeft, top);
    if (email.width() + LinkGap + web.width() > TextRight - TextLeft)
        top += std::max(RowPitch, email.height());
    LabelWeb->move(TextRight - LabelWeb->width(), top);
    const int creditsTop
        = top + std::max(LinksToCredits, std::max(email.height(), web.height()) + 2);
    MemoCredits->setGeometry(
        TextLeft, creditsTop, MemoCredits->width(), CreditsBottom - creditsTop);
}

void TFormAbout::showEvent(QShowEvent* event)
{
    // A restore from minimised is no new showing: it neither reads again nor moves the box.
    if (!event->spontaneous()) {
        if (QScreen* currentScreen = screen())
            move(currentScreen->availableGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(event);
}
