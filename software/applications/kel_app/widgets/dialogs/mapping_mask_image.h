#pragma once

// The mapping mask: one image pixel per workspace pixel of an area, fixtures in one colour and
// the rest in another, written to disk without ever leaving a half-written file.

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QString>

namespace MappingMaskImage {

// Property ids of the application's mapping-mask settings model.
enum Property { RangeProperty = 0, AreaProperty = 1, FileTypeProperty = 2, FormatProperty = 3 };
// File types: 0 PNG, 1 BMP. Formats: 0 white on black, 1 black on white, 2 clear fixtures on
// black, 3 black fixtures on clear.
constexpr int kPng = 0;
constexpr int kBmp = 1;
constexpr int kFormatCount = 4;

bool hasTransparency(int format);
QColor backgroundColour(int format);
QColor fixtureColour(int format);
// "PNG" or "BMP".
const char *writerFormat(int fileType);

// Workspace coordinates of `fixtures` land on image pixels from the area's top-left corner; an
// empty area gives a null image.
QImage render(const QPainterPath &fixtures, const QRect &area, int format);

// Written beside the target and renamed over it; a failure leaves an existing file as it was.
bool save(const QImage &image, const QString &path, int fileType);

} // namespace MappingMaskImage
