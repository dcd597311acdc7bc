// SPDX-License-Identifier: MIT
#include "ui/UnitFormAbout.h"

#include "ui/URLLabel.h"
#include "window/FormAboutDesign.h"
#include "window/Pictures.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

// Builds the About dialog at fixed pixel places taken from the design constants, and acts as the
// view that FRules drives. The constructor makes the widgets and only then starts the rules, so
// the view methods find them all in place. A show that the program asked for centres the dialog
// and runs the rules again through FormShow. The rules reach back through ShowVersionTexts, which
// sets texts, FitTexts, which shrinks and measures them, and PlaceTexts, which moves them.
// Measuring depends on the texts and fonts set at that moment, so texts must be set before they
// are fitted.
TFormAbout* FormAbout = nullptr;

namespace {

namespace Design = FormAboutDesign;

// A separator that draws only its bottom edge, sunken.
class TBevelBottom final : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // Does not call QFrame's own painting, so no other edge appears. The line takes the lowest two
    // pixel rows: with a height of 10, dark is drawn at y = 8 and light at y = 9.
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

// The side-bar picture in 24-bit colour, as rendered from its SVG: at twice its size where a
// screen has more than one pixel to a point.
QImage SideBarPicture()
{
    // The application's ratio is the highest of all screens, so one dense screen is enough to
    // choose the larger picture. A ratio of 1.25 already counts as more than 1.
    const bool doubled = qGuiApp->devicePixelRatio() > 1;
    const Pictures::TImage& picture = Pictures::SideBar[doubled ? 1 : 0];
    // The first QImage only borrows the rendered pixels, at 4 bytes each with no padding between
    // rows. The conversion to another format allocates new memory, so the returned image owns its
    // pixels; it also drops the alpha channel.
    QImage image = QImage(reinterpret_cast<const uchar*>(picture.Pixels), picture.Width,
        picture.Height, picture.Width * 4, QImage::Format_ARGB32)
                       .convertToFormat(QImage::Format_RGB888);
    // Marks the larger picture as having two pixels to a point, so it takes up half its pixel
    // width and height in the label.
    image.setDevicePixelRatio(doubled ? 2 : 1);
    return image;
}

QFont PixelFont(const QString& family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString Latin1(const char* text)
{
    return QString::fromLatin1(text);
}

// Reads the bytes as UTF-8, unlike the overload for const char*; the two give the same text for
// ASCII.
QString Latin1(const std::string& text)
{
    return QString::fromStdString(text);
}

QRect Geometry(const Design::TPlace& place)
{
    return QRect(place.Left, place.Top, place.Width, place.Height);
}

// Link font and hover font of both links.
void SetUpLink(TURLLabel& label, const QString& caption, const QString& url)
{
    // The font comes before the caption because SetCaption sizes the label to its text in the font
    // then set.
    Design::SetLinkFont(label.LabelFont(), Design::LinkFont);
    label.SetCaption(caption);
    label.SetURL(url);
    Design::SetLinkFont(label.MouseOverFont(), Design::HoverFont);
}

// A label's designed pixel size, made smaller only as far as its text needs to fit width.
void FitLabelWidth(QLabel& label, int width)
{
    // Starts from the designed size on every call, so a label made small for a long text grows
    // back for a shorter one. If the first two sizes are too wide and the third fits, the label
    // ends at FontPixels - 2. Working on a copy of the label's font keeps its family and weight.
    QFont font = label.font();
    for (int pixels = Design::FontPixels;; --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
        label.adjustSize();
        // The width is current only because adjustSize has just run. One pixel is the smallest
        // valid size, so the loop ends there even if the text is still too wide.
        if (label.width() <= width || pixels <= 1)
            return;
    }
}

// Room for a link's text in either font it shows.
QSize LinkSize(const TURLLabel& label)
{
    // Takes the larger width and the larger height separately: 60 x 13 and 64 x 12 give 64 x 13.
    return label.sizeHint().expandedTo(label.HoverSizeHint());
}

QLabel* MakeLabel(
    QWidget* parent, const char* name, const Design::TPlace& place, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(place.Left, place.Top);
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
    setWindowTitle(Latin1(Design::Caption));
    setFixedSize(Design::ClientWidth, Design::ClientHeight);
    // Set before any label is made: children inherit this font, and MakeLabel measures its text at
    // once.
    setFont(PixelFont(Latin1(Design::FontName), Design::FontPixels));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    LabelSoftwareName = MakeLabel(this, "LabelSoftwareName", Design::LabelSoftwareName,
        Latin1(Design::SoftwareNameDesignText));
    LabelSoftwareName->setFont(PixelFont(Latin1(Design::FontName), Design::FontPixels, true));
    // MakeLabel measured the text in the dialog's regular font; the bold one needs a new
    // measurement.
    LabelSoftwareName->adjustSize();

    BevelBottom = new TBevelBottom(this);
    BevelBottom->setObjectName(QStringLiteral("BevelBottom"));
    BevelBottom->setGeometry(Geometry(Design::BevelBottom));

    LabelVersion
        = MakeLabel(this, "LabelVersion", Design::LabelVersion, QStringLiteral(PROJECT_VERSION));
    LabelCopyright = MakeLabel(
        this, "LabelCopyright", Design::LabelCopyright, Latin1(Design::CopyrightDesignText));

    LabelWeb = new TURLLabel(this);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    // Alignment and geometry must precede SetUpLink: setting the caption resizes the label, and a
    // right-aligned one keeps the right edge it has by then.
    LabelWeb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelWeb->setGeometry(Geometry(Design::LabelWeb));
    SetUpLink(*LabelWeb, Latin1(Design::WebCaption()), Latin1(Design::WebURL()));

    LabelEmail = new TURLLabel(this);
    LabelEmail->setObjectName(QStringLiteral("LabelEmail"));
    LabelEmail->setGeometry(Geometry(Design::LabelEmail));
    SetUpLink(*LabelEmail, Latin1(Design::EmailCaption()), Latin1(Design::EmailURL()));

    PanelSideBar = new QFrame(this);
    PanelSideBar->setObjectName(QStringLiteral("PanelSideBar"));
    PanelSideBar->setGeometry(Geometry(Design::PanelSideBar));
    PanelSideBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelSideBar->setLineWidth(1);
    ImageSideBar = new QLabel(PanelSideBar);
    ImageSideBar->setObjectName(QStringLiteral("ImageSideBar"));
    // Relative to the panel, which is the picture's parent, not to the dialog.
    ImageSideBar->setGeometry(Geometry(Design::ImageSideBar));
    ImageSideBar->setPixmap(QPixmap::fromImage(SideBarPicture()));

    ButtonOK = new QPushButton(Latin1(Design::OKCaption), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setGeometry(Geometry(Design::ButtonOK));
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

    MemoCredits = new QPlainTextEdit(this);
    MemoCredits->setObjectName(QStringLiteral("MemoCredits"));
    MemoCredits->setGeometry(Geometry(Design::MemoCredits));
    MemoCredits->setReadOnly(true);
    // A text edit fills its background with the Base colour, so giving Base the Button colour
    // makes the memo match the dialog's face.
    QPalette memoFace = MemoCredits->palette();
    memoFace.setColor(QPalette::Base, memoFace.color(QPalette::Button));
    MemoCredits->setPalette(memoFace);
    QStringList lines;
    for (const char* line : Design::CreditsQt)
        lines << QString::fromUtf8(line);
    MemoCredits->setPlainText(lines.join(QLatin1Char('\n')));
    setTabOrder(ButtonOK, MemoCredits);

    // Points into the FRules member: valid as long as the dialog, and not to be deleted.
    KlversioninfoAbout = &FRules.VersionInfo();
    FRules.FormCreate();
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::FormShow()
{
    FRules.FormShow();
}

// Takes bytes in the locale's encoding. Only the texts change here; the labels keep their old
// sizes until FitTexts runs.
void TFormAbout::ShowVersionTexts(
    const std::string& softwareName, const std::string& version, const std::string& copyright)
{
    LabelSoftwareName->setText(QString::fromLocal8Bit(softwareName));
    LabelVersion->setText(QString::fromLocal8Bit(version));
    LabelCopyright->setText(QString::fromLocal8Bit(copyright));
}

TAboutTextSizes TFormAbout::FitTexts()
{
    // A text too long for the column gets a smaller size rather than running out of the
    // dialog; the rows then take the heights the texts have.
    const QList<QLabel*> labels { LabelSoftwareName, LabelVersion, LabelCopyright };
    TAboutTextSizes sizes {};
    for (int i = 0; i < 3; ++i) {
        FitLabelWidth(*labels[i], Design::TextRight - Design::TextLeft);
        sizes.LabelHeights[i] = labels[i]->height();
    }
    // The links are measured but never shrunk, and the hover font counts too, so that the room
    // reported also holds a link under the pointer.
    const QSize email = LinkSize(*LabelEmail);
    const QSize web = LinkSize(*LabelWeb);
    sizes.EmailWidth = email.width();
    sizes.EmailHeight = email.height();
    sizes.WebWidth = web.width();
    sizes.WebHeight = web.height();
    return sizes;
}

void TFormAbout::PlaceTexts(const FormAboutDesign::TTextPlaces& places)
{
    const QList<QLabel*> labels { LabelSoftwareName, LabelVersion, LabelCopyright };
    for (int i = 0; i < 3; ++i)
        labels[i]->move(Design::TextLeft, places.LabelTops[i]);
    LabelEmail->move(Design::TextLeft, places.EmailTop);
    // Placed by its right edge: with TextRight at 300 and a width of 80, the left edge lands at
    // 220.
    LabelWeb->move(Design::TextRight - LabelWeb->width(), places.WebTop);
    // Only the top and height come from the rules; the memo keeps its designed width.
    MemoCredits->setGeometry(
        Design::TextLeft, places.CreditsTop, MemoCredits->width(), places.CreditsHeight);
}

void TFormAbout::showEvent(QShowEvent* event)
{
    // A restore from minimised is no new showing: it neither reads again nor moves the box.
    if (!event->spontaneous()) {
        // With a free area of 1920 x 1040 at the origin and a dialog of 400 x 300, the centres are
        // (959, 519) and (199, 149), so it moves to (760, 370). The size is fixed, so new texts
        // cannot put it off centre.
        if (QScreen* currentScreen = screen())
            move(currentScreen->availableGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(event);
}
