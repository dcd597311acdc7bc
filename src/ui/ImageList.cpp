// SPDX-License-Identifier: MIT
#include "ui/ImageList.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

// A qreal, so the scale below is a real division: 24 pixels give 1.5, not 1.
constexpr qreal DesignSize = 16;

enum class TPicture { Connect, Disconnect, Refresh };

// Coordinates are in units of the 16 x 16 grid, so the caller sets the painter's scale first. The
// coloured disc goes down before the white symbol that lies on it.
void DrawPicture(QPainter& painter, const QColor& color, TPicture picture)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(150), 1));
    painter.setBrush(color);
    // With its outline one unit wide, the disc reaches from 1 to 15 and leaves a clear margin of
    // one unit.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (picture == TPicture::Refresh) {
        // An arrow going round: three quarters of a ring and its head.
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at the top and runs 270 degrees clockwise to nine o'clock.
        painter.drawArc(QRectF(4.5, 4.5, 7, 7), 90 * 16, -270 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        QPainterPath head;
        // The head's base is centred on (8, 4.5), the top of the arc.
        head.moveTo(8, 2.5);
        head.lineTo(11, 4.5);
        head.lineTo(8, 6.5);
        head.closeSubpath();
        painter.drawPath(head);
    } else if (picture == TPicture::Connect) {
        QPainterPath play;
        // The corners average to (8, 8), so the triangle's centre of mass sits on the disc's
        // centre, although its bounds lie to the right.
        play.moveTo(6, 4.5);
        play.lineTo(12, 8);
        play.lineTo(6, 11.5);
        play.closeSubpath();
        painter.drawPath(play);
    } else {
        painter.drawRect(QRectF(5, 5, 6, 6));
    }
}

// A picture drawn from its shapes at the pixel size asked for, instead of a 16 x 16 pixmap
// stretched: QIcon asks for size times the screen's pixel ratio.
class TPictureEngine final : public QIconEngine
{
public:
    TPictureEngine(const QColor& color, TPicture picture)
        : FColor(color)
        , FPicture(picture)
    { }

    QIconEngine* clone() const override { return new TPictureEngine(FColor, FPicture); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, so the area around the disc has to be cleared.
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is returned or handed to the
            // style.
            QPainter painter(&pixmap);
            painter.scale(size.width() / DesignSize, size.height() / DesignSize);
            DrawPicture(painter, FColor, FPicture);
        }
        if (mode == QIcon::Normal || !QApplication::style())
            return pixmap;
        // Disabled, active and selected look as the style makes them for any other picture.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A 16 x 16 rectangle at ratio 2 gets a 32 x 32 pixmap, which then fills the same
        // rectangle at the screen's full resolution.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

private:
    QColor FColor;
    TPicture FPicture;
};

} // namespace

TImageList::TImageList(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ImageListMain"));
    // Each QIcon takes ownership of its engine. The order of these three lines sets the index that
    // Picture takes.
    FPictures.emplace_back(new TPictureEngine(QColor(0x2e, 0x9d, 0x3a), TPicture::Connect));
    FPictures.emplace_back(new TPictureEngine(QColor(0xc8, 0x32, 0x2b), TPicture::Disconnect));
    FPictures.emplace_back(new TPictureEngine(QColor(0x2b, 0x6c, 0xc8), TPicture::Refresh));
}

QIcon TImageList::Picture(int index) const
{
    // at() throws for an index out of range, and a negative one becomes a huge unsigned number
    // that it refuses as well.
    return FPictures.at(static_cast<std::size_t>(index));
}
