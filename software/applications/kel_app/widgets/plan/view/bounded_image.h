#pragma once

#include <QByteArray>
#include <QPixmap>

// Images from shows and files: the header's size is read first, and one that claims more
// than this many pixels is no image (logged), so a forged header cannot make us allocate.
constexpr qint64 kMaxImagePixels = 64000000;

// Null for bytes Qt cannot decode and for oversized images.
QPixmap boundedPixmapFromData(const QByteArray &data);
