#include "bounded_image.h"

#include "pylon_core/log/log.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

QPixmap boundedPixmapFromData(const QByteArray &data)
{
    if (data.isEmpty())
        return QPixmap();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Image of %dx%d pixels refused: more than %lld pixels\n",
                        size.width(), size.height(), static_cast<long long>(kMaxImagePixels));
        return QPixmap();
    }
    QImage image;
    if (!reader.read(&image))
        return QPixmap();
    return QPixmap::fromImage(image);
}
