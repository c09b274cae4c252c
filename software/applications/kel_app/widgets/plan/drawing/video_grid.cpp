/*
 * Paints the pixel grid over a video area and the text that stands in for a missing picture. Grid
 * lines are built in video pixels and stretched by the painter's scale, while the numbers are
 * placed in area units and drawn unscaled, which keeps the digits undistorted. Both functions put
 * back the painter state they change.
 */
#include "video_grid.h"

#include "plan_colour_scheme.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QVector>

namespace {

constexpr int kMinorStep = 50;
constexpr int kMajorStep = 200;

QPen gridPen(const QColor &colour)
{
    QPen pen(colour, 1, Qt::SolidLine);
    // A cosmetic pen stays one device pixel wide however far the grid is scaled.
    pen.setCosmetic(true);
    return pen;
}

} // namespace

void drawPixelGrid(QPainter *painter, const PlanColourScheme &scheme, const QSize &videoSize, const QSizeF &areaSize,
                   const QPointF &origin, bool withNumbers)
{
    const int w = videoSize.width();
    const int h = videoSize.height();
    if (w <= 0 || h <= 0)
        return;
    QVector<QLineF> minor, major;
    // Numbers keyed by their text: a later one with the same text takes the place of the earlier.
    QHash<QString, QPointF> numbers;
    // A QHash has no dependable order, so this list keeps the order in which the numbers are
    // painted.
    QStringList order;
    QFont font = painter->font();
    font.setPointSize(10);
    const QFontMetricsF metrics(font);
    const QRectF area(QPointF(0, 0), areaSize);
    const double sx = areaSize.width() / w;
    const double sy = areaSize.height() / h;
    const auto place = [&](int value, bool vertical) {
        const QString text = QString::number(value);
        // The box is relative to the text's baseline, so its top is negative. Moving it down by
        // its height plus 2 puts a column's number just below the top edge; a row's number sits 2
        // above its line.
        QRectF box = metrics.tightBoundingRect(text);
        if (vertical)
            box.translate(value * sx + 2, box.height() + 2);
        else
            box.translate(2, value * sy - 2);
        // A number that would be cut off by the area's edge is left out.
        if (!area.contains(box))
            return;
        if (!numbers.contains(text))
            order << text;
        numbers.insert(text, box.bottomLeft());
    };
    // Starts one step in and stops short of the width, so the edges get no line: 400 wide gives 50
    // to 350, with 200 as the major one.
    for (int x = kMinorStep; x < w; x += kMinorStep) {
        const QLineF line(x, 0, x, h);
        if (x % kMajorStep == 0) {
            major << line;
            if (withNumbers)
                place(x, true);
        } else {
            minor << line;
        }
    }
    // Rows come after columns, so where both have a 200, the row's position wins if it fits.
    for (int y = kMinorStep; y < h; y += kMinorStep) {
        const QLineF line(0, y, w, y);
        if (y % kMajorStep == 0) {
            major << line;
            if (withNumbers)
                place(y, false);
        } else {
            minor << line;
        }
    }

    // Kept separately because the shift to the origin must outlast the scaled block and also apply
    // to the numbers.
    const QTransform saved = painter->worldTransform();
    painter->translate(origin);
    painter->save();
    painter->scale(sx, sy);
    painter->setPen(gridPen(scheme.colour(PlanColourScheme::MinorGridRole)));
    painter->drawLines(minor);
    // Major lines go last, so they lie on top at crossings.
    painter->setPen(gridPen(scheme.colour(PlanColourScheme::MajorGridRole)));
    painter->drawLines(major);
    painter->restore();
    if (!order.isEmpty()) {
        painter->save();
        painter->setFont(font);
        painter->setPen(scheme.colour(PlanColourScheme::MajorGridRole));
        for (const QString &text : order)
            painter->drawText(numbers.value(text), text);
        painter->restore();
    }
    painter->setWorldTransform(saved);
}

void drawNoSignal(QPainter *painter, const PlanColourScheme &scheme, const QSizeF &areaSize, const QPointF &origin)
{
    if (areaSize.width() <= 0)
        return;
    const QString text = QCoreApplication::translate("QObject", "No Signal");
    QFont font = painter->font();
    font.setPixelSize(20);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    // Text 90 wide at 20 pixels in an area 45 wide gets 45 * 20 / 90 = 10 pixels. The floor of 1
    // is there because Qt rejects a pixel size of zero.
    if (advance > areaSize.width())
        font.setPixelSize(std::max(1, int(areaSize.width() * 20 / advance)));
    painter->save();
    painter->setFont(font);
    painter->setPen(scheme.textColourForRole(PlanColourScheme::EmptyVideoRole));
    painter->drawText(QRectF(origin, areaSize), Qt::AlignCenter, text);
    painter->restore();
}
