/*
 * Computes the rectangle, pixel count, corner marker size and name label of a rectangular fixture
 * layer. Data arrives either from a template, where applyTemplate does everything, or from a
 * fixture, where applyFixture stores pixels and name and applyFixtureGeometry supplies the
 * rectangle afterwards. Both paths end in applyRect, which ignores an unchanged rectangle and
 * otherwise updates markers, labels and subclass data in a fixed order. Text measurements are
 * shared between items through a cache.
 */
#include "rectangular_plan_fixture_item.h"

#include "fixture_render_settings.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_values.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <algorithm>

namespace {

bool fuzzyEqual(const QRectF &a, const QRectF &b)
{
    // qFuzzyCompare is relative and practically never matches against 0. Adding 1 makes 0 and
    // 1e-13 compare as equal.
    return qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1) &&
           qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

struct TextExtent {
    int advance = 0;
    int height = 0;
};

// Panels of one type share their name, so a plan of thousands of panels measures a handful of
// texts; shaping each anew was most of the cost of building the plan. Plan items live in the
// GUI thread only.
TextExtent measuredText(const QFont &font, const QString &text)
{
    static QHash<QPair<QFont, QString>, TextExtent> cache;
    const QPair<QFont, QString> key(font, text);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // Emptying the cache at 4096 entries bounds its memory; the cost is measuring texts again.
    if (cache.size() >= 4096)
        cache.clear();
    const QFontMetrics metrics(font);
    const TextExtent extent{metrics.horizontalAdvance(text), metrics.height()};
    cache.insert(key, extent);
    return extent;
}

} // namespace

QRectF placeholderLayerRect()
{
    const double p = ShowValues::currentPixelPitch();
    // One pitch square, ending at the origin: a pitch of 2 covers (-2, -2) to (0, 0).
    return QRectF(-p, -p, p, p);
}

RectangularPlanFixtureItem::RectangularPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : PlanFixtureItem(settings, parent)
{
}

void RectangularPlanFixtureItem::applyTemplate(const FixtureTemplate &t, const QSize &requested)
{
    const int n = layer();
    const QSize size = placedLayerPixelSize(t, n, requested);
    m_pixels = size;
    const double hp = t.layerHorizontalPixelPitch(n);
    const double vp = t.layerVerticalPixelPitch(n);
    const QSizeF physical(hp * size.width(), vp * size.height());
    QSizeF whole = physical;
    if (t.numLayers() > 1) {
        QRectF all;
        for (int i = 0; i < t.numLayers(); ++i) {
            const QSize pixels = t.layerPixelSize(i, std::nullopt);
            // All layers are placed at the origin, so the union is the largest width by the
            // largest height: 100 by 50 and 60 by 80 give 100 by 80.
            all |= QRectF(0, 0, t.layerHorizontalPixelPitch(i) * pixels.width(),
                          t.layerVerticalPixelPitch(i) * pixels.height());
        }
        whole = all.size();
    }
    // The rotation centre lies half a pixel pitch before the middle: a width of 100 with pitch 10
    // gives 45.
    setTransformOriginPoint((whole.width() - hp) / 2, (whole.height() - vp) / 2);
    m_nameLabel.name = t.name;
    applyRect(QRectF(t.layerReferencePoint(n, size), physical));
    // Needed even after applyRect, which returns before its own label layout when the rectangle is
    // unchanged.
    relayoutLabel();
}

void RectangularPlanFixtureItem::applyFixture(const ShowObjects::Fixture &fixture)
{
    const int n = layer();
    const FixtureTemplate *t = templateOf(fixture);
    m_pixels = fixtureLayerPixelSize(fixture, n, t);
    m_nameLabel.name = fixture.name;
}

void RectangularPlanFixtureItem::applyFixtureGeometry(const ShowObjects::Fixture &fixture)
{
    QRectF rect = fixtureLayerRect(fixture, layer(), &FixtureLibrary::instance());
    // The placeholder is for fixtures whose type is missing from the library; an empty rectangle
    // of a known type is kept.
    if (rect.isNull() && !templateOf(fixture))
        rect = placeholderLayerRect();
    applyRect(rect);
}

void RectangularPlanFixtureItem::applyRect(const QRectF &rect)
{
    if (fuzzyEqual(rect, m_rect))
        return;
    // Qt requires this call before the bounds change, or the scene's index goes stale. Markers are
    // computed next because the name label uses their size as its margin, and geometryChanged then
    // sees the finished rectangle.
    prepareGeometryChange();
    setGeometryRect(rect);
    layoutNameLabel(rect.size(), m_markerSize);
    geometryChanged();
    relayoutLabel();
}

void RectangularPlanFixtureItem::setGeometryRect(const QRectF &rect)
{
    m_rect = rect;
    m_shapePath = QPainterPath();
    m_shapePath.addRect(rect);
    if (m_pixels == QSize(1, 1)) {
        m_markerSize = 0;
        return;
    }
    const double p = ShowValues::currentPixelPitch();
    m_markerSize = 4 * p;
    // Markers wider than a quarter of either side shrink to one pixel cell. With pitch 2 the
    // marker is 8; on 24 by 100 with 12 by 50 pixels, 8 exceeds 6, so it becomes 2. The count
    // checks prevent division by zero.
    if ((m_markerSize > rect.width() / 4 || m_markerSize > rect.height() / 4) && m_pixels.width() > 0 &&
        m_pixels.height() > 0)
        m_markerSize = std::min(rect.height() / m_pixels.height(), rect.width() / m_pixels.width());
}

void RectangularPlanFixtureItem::layoutNameLabel(const QSizeF &size, double margin)
{
    m_nameLabel.pixelSize = int(ShowValues::currentPixelPitch() * 5);
    QFont font = QGuiApplication::font();
    // A pitch below 0.2 truncates to size 0, which QFont does not accept, so at least 1 is used
    // for measuring.
    font.setPixelSize(std::max(1, m_nameLabel.pixelSize));
    const TextExtent extent = measuredText(font, m_nameLabel.name);
    // The name must fit between the markers and within a third of the remaining height: 200 by 100
    // with margin 8 leaves 184 across and 28 down.
    m_nameLabel.fits = (size.width() - 2 * margin > extent.advance) && ((size.height() - 2 * margin) / 3 > extent.height);
}

void RectangularPlanFixtureItem::paintWith(FixtureRenderSettings &settings, QPainter *painter)
{
    settings.drawRectangular(*this, painter);
}

bool RectangularPlanFixtureItem::showsNumberByDefault() const
{
    // Layers of an unsplit fixture show one number, on layer 0; once split, each layer shows its
    // own.
    return isSplit() || layer() == 0;
}

bool RectangularPlanFixtureItem::isStrip() const
{
    // Exactly one side must be a single pixel: 1 by 20 is a strip, 1 by 1 is not.
    return (m_pixels.width() == 1) != (m_pixels.height() == 1);
}
