/*
 * Draws the chromaticity diagram with its colour points and turns mouse drags into changes of the
 * target primaries. The state object holds the targets and decides where a point may go, while the
 * scene converts between chromaticity and scene positions, places the points and emits signals. A
 * drag and a call to a primary's setter both end in movePoint(). updateGamut() loads new profiles
 * and refreshes the paths that drawBackground() later paints, so the state has to be updated
 * before anything is read from it.
 */
#include "chrominance_scene.h"

#include "colour_point.h"

#include "show_objects/objects/colour/colour_maths.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRandomGenerator64>

#include <algorithm>
#include <cmath>

using ColourTargets::Primary;
using ColourTargets::Ring;
using ColourTargets::XY;

// The spectrum image lives in this static library; its resources need registering once.
static void initColourTargetResources() { Q_INIT_RESOURCE(colour_targets); }

namespace {

// The 'g' format drops trailing zeros, so 3 gives "0.3" and 0 gives "0".
QString axisLabel(int tenth) { return QString::number(tenth / 10.0, 'g', 6); }

} // namespace

ChrominanceScene::ChrominanceScene(QObject *parent) : QGraphicsScene(parent)
{
    initColourTargetResources();
    // Margin and font grow with the plot but never shrink below their base size: a width of 720 or
    // less gives 1, and a width of 1440 gives 2 and so a margin of 80.
    const double k = std::max(1.0, m_w / 720);
    m_margin = int(k * 40);
    m_plotWidth = int(m_w * m_xMax);
    m_plotHeight = int(m_h * m_yMax);
    // The margin is added once in each direction because the labels sit to the left of and below
    // the plot; the plot itself starts at the top edge.
    setSceneRect(0, 0, m_w * m_xMax + m_margin, m_h * m_yMax + m_margin);
    QFont f = font();
    f.setPointSize(int(f.pointSizeF() * k));
    setFont(f);

    m_white = new ColourPoint;
    m_red = new ColourPoint;
    m_green = new ColourPoint;
    m_blue = new ColourPoint;
    const struct
    {
        ColourPoint *point;
        const char *tip;
        // QT_TR_NOOP only marks the text for translation; the lookup happens through tr() in the
        // loop below.
        QColor colour;
    } points[] = {{m_white, QT_TR_NOOP("White"), Qt::white},
                  {m_red, QT_TR_NOOP("Red"), Qt::red},
                  {m_green, QT_TR_NOOP("Green"), Qt::green},
                  {m_blue, QT_TR_NOOP("Blue"), Qt::blue}};
    for (const auto &p : points) {
        p.point->setToolTip(tr(p.tip));
        p.point->setColour(p.colour);
        p.point->hide();
        // The scene takes ownership of the point here. All four stay hidden until updateGamut()
        // has profiles to place them by.
        addItem(p.point);
    }

    const QVector<QPointF> &locus = ShowObjects::gamutPolygon();
    for (int i = 0; i < locus.size(); ++i) {
        // These positions are whole pixels in an image covering 0..1 on both axes, with y flipped
        // because scene coordinates grow downwards. The margin and the cut-off top are not yet
        // considered.
        const QPointF p(int((m_w - 1) * locus[i].x()), int((m_h - 1) - (m_h - 1) * locus[i].y()));
        if (i == 0)
            m_locus.moveTo(p);
        else
            m_locus.lineTo(p);
    }
    m_locus.closeSubpath();
    // Moves the outline right by the margin and up by the part of the unit square above the plot's
    // upper limit, the same part that spectrum() crops away, so that outline and image line up.
    m_locus.translate(m_margin + 0.5, 0.5 - (1 - m_yMax) * m_h);

    const std::vector<XY> &samples = m_state.blackBodyPoints();
    for (size_t i = 0; i < samples.size(); ++i) {
        // toScene() already includes the margin and the crop, so this path needs no shift
        // afterwards, unlike the locus.
        const QPointF p = toScene(samples[i].x, samples[i].y);
        if (i == 0)
            m_blackBody.moveTo(p);
        else
            m_blackBody.lineTo(p);
    }

}

const QImage &ChrominanceScene::spectrum()
{
    // Decoded on first use: a page that is never shown does not slow the program's start.
    if (m_spectrum.isNull()) {
        const QImage image(QStringLiteral("tessella:/images/spectrum_image.png"));
        // The rows above the plot's upper limit are cut off, so the first row kept belongs at
        // scene y 0. If the image cannot be loaded, the cache stays null and the next call tries
        // again.
        m_spectrum = image.copy(QRect(0, int((1 - m_yMax) * m_h), m_plotWidth, m_plotHeight));
    }
    return m_spectrum;
}

// Converts chromaticity to scene units. The y axis is flipped, so y = 0 lies at the bottom of the
// plot, and the half pixel puts positions on pixel centres.
QPointF ChrominanceScene::toScene(double x, double y) const
{
    return QPointF(m_w * x + m_margin + 0.5, m_h * m_yMax - m_h * y + 0.5);
}

// Reverses the scaling, the margin and the flip of toScene(), without its half pixel. Nothing is
// clamped, so a position outside the plot gives values outside its range.
QPointF ChrominanceScene::toChromaticity(const QPointF &p) const
{
    return QPointF((p.x() - m_margin) / m_w, (m_h * m_yMax - p.y()) / m_h);
}

QRectF ChrominanceScene::plotArea() const { return QRectF(m_margin, 0, m_plotWidth, m_plotHeight); }

// Connects the corners in their given order and closes the shape. An empty ring gives an empty
// path, which draws nothing.
QPainterPath ChrominanceScene::ringPath(const Ring &ring) const
{
    QPainterPath path;
    for (size_t i = 0; i < ring.size(); ++i) {
        const QPointF p = toScene(ring[i].x, ring[i].y);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    if (!ring.empty())
        path.closeSubpath();
    return path;
}

void ChrominanceScene::placePoint(ColourPoint *point, const XY &xy)
{
    point->setPos(toScene(xy.x, xy.y));
    point->show();
}

// Takes over a new set of profiles. With none, it reports a zero box, hides the points and returns
// before the remaining signals; otherwise it rebuilds outlines, darkening and points from the
// updated state.
void ChrominanceScene::updateGamut(const Video::ColourProfileMap &profiles, const ShowObjects::ColourTargetKey &firstKey)
{
    m_outlines.clear();
    const std::vector<Ring> outlines = m_state.updateGamut(profiles, firstKey);
    m_darkening = QPainterPath();
    if (profiles.empty()) {
        emit gamutBoundingBoxChanged(QPointF(0, 0), QPointF(0, 0));
        hidePoints();
        return;
    }
    placePoint(m_white, m_state.whiteTarget());
    for (const Ring &outline : outlines) {
        // generateDouble() is below 1, so each channel lies between 100 and 254, which keeps the
        // outlines from getting very dark. The colours are drawn anew on each update.
        auto channel = [] { return 100 + int(std::floor(155 * QRandomGenerator64::global()->generateDouble())); };
        const int r = channel();
        const int g = channel();
        const int b = channel();
        m_outlines.emplace_back(ringPath(outline), QPen(QColor(r, g, b, 255), 1, Qt::SolidLine));
    }
    const auto box = m_state.boundingBox();
    emit gamutBoundingBoxChanged(QPointF(box.first.x, box.first.y), QPointF(box.second.x, box.second.y));
    // The darkening holds two closed shapes, the locus and the gamut inside it. The odd-even fill
    // in drawBackground() turns them into the area between the two.
    m_darkening.addPath(m_locus);
    m_darkening.addPath(ringPath(m_state.gamutRing()));
    placePoint(m_red, m_state.target(Primary::Red));
    placePoint(m_blue, m_state.target(Primary::Blue));
    placePoint(m_green, m_state.target(Primary::Green));
    emit maxAchievableLuminanceChanged(m_state.maxAchievableLuminance());
    updateColourTempRange();
    update();
}

// Empties the state and what was derived from it. Unlike updateGamut() with no profiles, it emits
// no bounding box signal.
void ChrominanceScene::clear()
{
    m_state.clear();
    m_darkening = QPainterPath();
    m_outlines.clear();
    hidePoints();
}

void ChrominanceScene::hidePoints()
{
    for (ColourPoint *p : {m_white, m_red, m_green, m_blue})
        p->hide();
    update();
}

// Moves a primary to a requested chromaticity, not a scene position. Any other item, the white
// point included, is ignored, and the result is true in both cases.
bool ChrominanceScene::movePoint(const QPointF &requested, QGraphicsItem *point)
{
    Primary primary;
    if (point == m_red)
        primary = Primary::Red;
    else if (point == m_green)
        primary = Primary::Green;
    else if (point == m_blue)
        primary = Primary::Blue;
    else
        return true;
    // The state may return a position other than the requested one, so both the item and the
    // signal use the returned one. Without a result the point stays where it is, but luminance and
    // temperature range are still refreshed below.
    if (const std::optional<XY> moved = m_state.movePoint(primary, {requested.x(), requested.y()})) {
        point->setPos(toScene(moved->x, moved->y));
        switch (primary) {
        case Primary::Red: emit redPointChanged(moved->x, moved->y); break;
        case Primary::Green: emit greenPointChanged(moved->x, moved->y); break;
        case Primary::Blue: emit bluePointChanged(moved->x, moved->y); break;
        }
    }
    emit maxAchievableLuminanceChanged(m_state.maxAchievableLuminance());
    updateColourTempRange();
    update();
    return true;
}

// The three setters take the same path as a drag, so the same constraints apply and the same
// signals are emitted.
void ChrominanceScene::setRedPoint(double x, double y) { movePoint(QPointF(x, y), m_red); }
void ChrominanceScene::setGreenPoint(double x, double y) { movePoint(QPointF(x, y), m_green); }
void ChrominanceScene::setBluePoint(double x, double y) { movePoint(QPointF(x, y), m_blue); }

// Unlike the primaries, the white point goes exactly where the caller puts it, and the colour
// temperature range is not recalculated here.
void ChrominanceScene::setWhitePoint(int temperature, double x, double y)
{
    m_state.setWhitePoint(temperature, {x, y});
    m_white->setPos(toScene(x, y));
    emit maxAchievableLuminanceChanged(m_state.maxAchievableLuminance());
}

QPointF ChrominanceScene::redTarget() const
{
    const XY p = m_state.target(Primary::Red);
    return QPointF(p.x, p.y);
}

QPointF ChrominanceScene::greenTarget() const
{
    const XY p = m_state.target(Primary::Green);
    return QPointF(p.x, p.y);
}

QPointF ChrominanceScene::blueTarget() const
{
    const XY p = m_state.target(Primary::Blue);
    return QPointF(p.x, p.y);
}

ShowObjects::ColourGamut ChrominanceScene::targets() const { return m_state.targets(); }

// Emits the range only when the state's update returns true, so listeners are not called after
// each step of a drag.
void ChrominanceScene::updateColourTempRange()
{
    if (m_state.updateColourTempRange())
        emit colourTempRangeChanged(m_state.colourTempRange().minimum, m_state.colourTempRange().maximum);
}

void ChrominanceScene::setBlackBodyCurvesVisible(bool visible)
{
    m_blackBodyVisible = visible;
    update();
}

void ChrominanceScene::setGamutOutlinesVisible(bool visible)
{
    m_outlinesVisible = visible;
    update();
}

void ChrominanceScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Kept as the fixed origin for the drag distance checked in mouseMoveEvent().
    m_pressPosition = event->scenePos();
    QGraphicsScene::mousePressEvent(event);
}

// The base class is deliberately not called, as it would move the selected items itself and bypass
// movePoint().
void ChrominanceScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // Points never follow the mouse by themselves: every step goes through the constraints.
    const QList<QGraphicsItem *> selected = selectedItems();
    if (selected.isEmpty() || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is the sum of both axes, so 3 across and 4 down count as 7. It is measured from
    // the press and not from the last step, so small movements close to the press position change
    // nothing.
    if ((event->scenePos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // When the white point comes first in the selection, the whole drag is dropped, even if
    // primaries are selected with it.
    if (selected.first() == m_white)
        return;
    const QPointF xy = toChromaticity(event->scenePos());
    for (QGraphicsItem *item : selected)
        if (item == m_red || item == m_green || item == m_blue)
            movePoint(xy, item);
}

void ChrominanceScene::drawGrid(QPainter *painter)
{
    painter->setFont(font());
    const QFontMetrics metrics(font());
    const int a = metrics.ascent();
    const int o = a + 6;
    const int m = m_margin;
    const int W = m_plotWidth;
    const int H = m_plotHeight;
    // One line per tenth, starting at zero. The upper limit itself gets no line or label: a limit
    // of 0.8 gives eight lines, labelled 0 to 0.7.
    const int nx = int(m_xMax * 10);
    for (int i = 0; i < nx; ++i) {
        // Multiplying before dividing loses less than a pixel per line; a rounded step width would
        // add up its error across the plot.
        const int X = (i * W) / nx + m;
        const QString label = axisLabel(i);
        const int tw = metrics.horizontalAdvance(label);
        painter->drawLine(X, H, X, H + 6);
        painter->drawText(X - tw / 2, H + o, label);
        painter->drawLine(X, 0, X, H);
    }
    const int ny = int(m_yMax * 10);
    for (int i = 0; i < ny; ++i) {
        // Counts upwards from the bottom edge, because scene y grows downwards.
        const int Y = H - (i * H) / ny;
        const QString label = axisLabel(i);
        const int tw = metrics.horizontalAdvance(label);
        painter->drawLine(m, Y, m - 6, Y);
        // Text is placed by its baseline, so half the ascent is added to centre the label on its
        // line.
        painter->drawText(m - tw - o, Y + int(a * 0.5), label);
        painter->drawLine(m, Y, m + W, Y);
    }
}

void ChrominanceScene::drawBlackBody(QPainter *painter)
{
    painter->drawPath(m_blackBody);
    const QFontMetrics metrics(font());
    const std::vector<int> &kelvins = m_state.blackBodyKelvins();
    const std::vector<XY> &points = m_state.blackBodyPoints();
    // Temperatures and points are parallel lists, so one index serves both.
    for (size_t i = 0; i < kelvins.size(); ++i) {
        const int t = kelvins[i];
        // Labels each full thousand up to 8000 and above that just multiples of 5000 other than
        // 20000. So 7000 and 10000 are labelled, while 9000 and 20000 are skipped.
        if (t % 1000 != 0 || !(t <= 8000 || (t % 5000 == 0 && t != 20000)))
            continue;
        const QPointF p = toScene(points[i].x, points[i].y);
        const QString text = QString::number(t);
        painter->drawLine(int(p.x()), int(p.y()), int(p.x()), int(p.y() - 4));
        painter->drawText(int(p.x() - metrics.horizontalAdvance(text)), int(p.y() - 6), text);
    }
}

// Paints from back to front: plot area and grid, spectrum, outlines and curves, then the
// darkening, and last the profile outlines, which therefore keep their full colour.
void ChrominanceScene::drawBackground(QPainter *painter, const QRectF &)
{
    const QPalette pal = palette();
    painter->setPen(QPen(pal.brush(pal.currentColorGroup(), QPalette::Light), 1, Qt::SolidLine));
    painter->setBrush(pal.brush(QPalette::Dark));
    painter->drawRect(QRect(m_margin, 0, m_plotWidth, m_plotHeight));
    painter->setBrush(Qt::NoBrush);
    if (m_gridVisible)
        drawGrid(painter);

    // The image is rectangular, so the clip limits it to the locus. Clipping must be off again
    // before the outlines, or the outer half of the locus line would be cut away.
    painter->setClipPath(m_locus);
    const QImage &image = spectrum();
    painter->drawImage(QRect(m_margin, 0, image.width(), image.height()), image);
    painter->setClipping(false);

    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter->drawPath(m_locus);
    painter->drawPath(ringPath(m_state.gamutRing()));
    if (m_blackBodyVisible)
        drawBlackBody(painter);

    painter->setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter->drawPath(ringPath(m_state.targetRing()));

    QPainterPath darkening = m_darkening;
    // A spot between the locus and the gamut is enclosed once and gets darkened; one inside the
    // gamut is enclosed twice and stays clear. With no profiles the path is empty and nothing is
    // filled.
    darkening.setFillRule(Qt::OddEvenFill);
    painter->fillPath(darkening, QColor(0, 0, 0, 120));

    // The outlines serve to compare profiles, so a single one is not drawn.
    if (m_outlinesVisible && m_outlines.size() >= 2) {
        for (const auto &outline : m_outlines) {
            painter->setPen(outline.second);
            painter->drawPath(outline.first);
        }
    }
}
