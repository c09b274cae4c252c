/*
 * Paints fixture outlines into a two-colour image and writes such an image to disk. The format
 * number picks both colours, so the background and fixture switches have to be changed together,
 * along with the transparency test.
 */
#include "mapping_mask_image.h"

#include <QPainter>
#include <QSaveFile>

namespace MappingMaskImage {

bool hasTransparency(int format)
{
    // These are the two formats in which one of the colours has alpha 0.
    return format == 2 || format == 3;
}

QColor backgroundColour(int format)
{
    switch (format) {
    case 1: return QColor(255, 255, 255, 255);
    case 3: return QColor(0, 0, 0, 0);
    default: return QColor(0, 0, 0, 255);
    }
}

QColor fixtureColour(int format)
{
    switch (format) {
    case 0: return QColor(255, 255, 255, 255);
    case 2: return QColor(0, 0, 0, 0);
    default: return QColor(0, 0, 0, 255);
    }
}

const char *writerFormat(int fileType)
{
    // Any type other than kBmp is written as PNG.
    return fileType == kBmp ? "BMP" : "PNG";
}

QImage render(const QPainterPath &fixtures, const QRect &area, int format)
{
    // Catches a zero or negative width or height before an image is made.
    if (area.size().isEmpty())
        return QImage();
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(0);
    if (!area.isValid())
        return image;
    image.fill(backgroundColour(format));
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    // Moves the area's corner to pixel (0, 0): with a top left of (100, 50), workspace point (110,
    // 60) lands on pixel (10, 10).
    painter.translate(-area.topLeft());
    // Source mode lets a transparent fixture colour cut holes into the background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Smoothed edges would blend the two colours; without them each pixel is exactly one or the
    // other.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(fixtures, fixtureColour(format));
    return image;
}

bool save(const QImage &image, const QString &path, int fileType)
{
    if (path.isEmpty() || image.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, writerFormat(fileType))) {
        file.cancelWriting();
        return false;
    }
    // The target is replaced only here, and commit also reports an earlier write error.
    return file.commit();
}

} // namespace MappingMaskImage
