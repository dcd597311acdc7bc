#include "ui/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QIcon DrawPicture(const QColor& color, bool connected)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(150), 1));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (connected) {
        QPainterPath play;
        play.moveTo(6, 4.5);
        play.lineTo(12, 8);
        play.lineTo(6, 11.5);
        play.closeSubpath();
        painter.drawPath(play);
    } else {
        painter.drawRect(QRectF(5, 5, 6, 6));
    }
    return QIcon(pixmap);
}

} // namespace

TImageList::TImageList(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ImageListMain"));
    FPictures.push_back(DrawPicture(QColor(0x2e, 0x9d, 0x3a), true));
    FPictures.push_back(DrawPicture(QColor(0xc8, 0x32, 0x2b), false));
}

QIcon TImageList::Picture(int index) const
{
    return FPictures.at(static_cast<std::size_t>(index));
}
