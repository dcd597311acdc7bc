// SPDX-License-Identifier: MIT
#include "ui/ImageList.h"

#include "window/Pictures.h"

#include <QImage>
#include <QPixmap>

namespace {

QPixmap PixmapOf(const Pictures::TImage& image)
{
    // The rendered pixels stay where they are; the pixmap takes a copy.
    return QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(image.Pixels), image.Width,
        image.Height, image.Width * 4, QImage::Format_ARGB32));
}

} // namespace

TImageList::TImageList(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ImageListMain"));
    // Every rendered size: QIcon picks the one for the size and pixel ratio asked for, and
    // makes the disabled, active and selected looks from it as the style makes them for any
    // other picture.
    for (const std::span<const Pictures::TImage> sizes : Pictures::Toolbar) {
        QIcon& icon = FPictures.emplace_back();
        for (const Pictures::TImage& image : sizes)
            icon.addPixmap(PixmapOf(image));
    }
}

QIcon TImageList::Picture(int index) const
{
    // at() throws for an index out of range, and a negative one becomes a huge unsigned number
    // that it refuses as well.
    return FPictures.at(static_cast<std::size_t>(index));
}
