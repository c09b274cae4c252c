/*
 * Draws a template layer made of single pixels and works out where its cells and outline lie.
 * applyTemplate() takes positions, sizes and outline from freePixelGeometry(), while
 * applyCachedGeometry() brings the mirror flag and scale factor. Both end in updateBounds(), which
 * recomputes the bounding rectangle from that shared state. The free functions keep no state, so
 * the magnified copy can use them too.
 */
#include "free_pixel_plan_fixture_item.h"

#include "fixture_render_settings.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_values.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <algorithm>

// The path is centred on the origin. A shape that is neither circle nor rectangle gives an empty
// path, and with it an empty shape() for the item.
QPainterPath freePixelOutlinePath(uint16_t shape, const QSizeF &size)
{
    QPainterPath path;
    const QRectF rect(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    if (shape == FreePixelInfo::Outline_CIRCLE)
        path.addEllipse(rect);
    else if (shape == FreePixelInfo::Outline_RECTANGLE)
        path.addRect(rect);
    return path;
}

FreePixelGeometry freePixelGeometry(const FixtureTemplate &t, int layer)
{
    FreePixelGeometry g;
    const PixelSet &set = t.layerPixelSet(layer);
    g.showsNumber = set.showNumber;
    g.positions.reserve(set.pixels.size());
    for (const QPointF &p : set.pixels)
        g.positions.append(FlexiPixel{p.x(), p.y(), true});
    const double pitch = ShowValues::currentPixelPitch();
    // The largest of the template's pitch, the show's pitch and 1 wins, so a cell never has a zero
    // side: pitches of 0 and 0.5 give 1.
    g.pixelSize = QSizeF(std::max({t.layerHorizontalPixelPitch(layer), pitch, 1.0}),
                         std::max({t.layerVerticalPixelPitch(layer), pitch, 1.0}));
    const FreePixelInfo &info = t.layerFreePixelInfo(layer);
    g.outlineSize = set.outline;
    g.outlineShape = info.outlineShape;
    g.markedPixel = info.referencePixel;
    g.outlinePath = freePixelOutlinePath(g.outlineShape, g.outlineSize);
    return g;
}

// Gives one cell per position in the same order, so a cell index is also a pixel index.
QVector<QRectF> freePixelCells(const QVector<FlexiPixel> &positions, const QSizeF &pixelSize, bool mirrored,
                               double v)
{
    QVector<QRectF> cells;
    cells.reserve(positions.size());
    // The formula below would give a factor of 0 for -1, so this case stacks full-size cells on
    // the origin instead.
    if (v == -1) {
        for (int i = 0; i < positions.size(); ++i)
            cells.append(QRectF(-pixelSize.width() / 2, -pixelSize.height() / 2, pixelSize.width(), pixelSize.height()));
        return cells;
    }
    // Equals (v + 1) / (2v), so a cell grows half as fast as the layer: at v = 2 the factor is
    // 0.75, which the doubled scale turns into 1.5. Zero would divide by zero and counts as 1.
    const double f = v != 0 ? ((v - 1) / 2 + 1) / v : 1.0;
    const QSizeF size = pixelSize * f;
    for (const FlexiPixel &p : positions) {
        const QPointF centre(mirrored ? -p.x : p.x, p.y);
        cells.append(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()));
    }
    return cells;
}

FreePixelPlanFixtureItem::FreePixelPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : PlanFixtureItem(settings, parent)
{
}

QRectF FreePixelPlanFixtureItem::boundingRect() const
{
    return m_bounds;
}

QRectF FreePixelPlanFixtureItem::layerRect() const
{
    return QRectF(-m_outlineSize.width() / 2, -m_outlineSize.height() / 2, m_outlineSize.width(),
                  m_outlineSize.height());
}

// The cells lie where the engine samples the layer's pixels, which may be past the outline;
// the plan repaints only what an item's bounds hold, so they hold the cells too.
void FreePixelPlanFixtureItem::updateBounds()
{
    QRectF bounds = layerRect();
    for (const QRectF &cell : freePixelCells(m_positions, m_pixelSize, m_mirrored, m_scaleFactor))
        bounds |= cell;
    if (bounds == m_bounds)
        return;
    // Qt needs this call before boundingRect() starts to return another value, or the scene's
    // index goes stale.
    prepareGeometryChange();
    m_bounds = bounds;
}

void FreePixelPlanFixtureItem::applyTemplate(const FixtureTemplate &t, const QSize &)
{
    FreePixelGeometry g = freePixelGeometry(t, layer());
    // Needed here as well as in updateBounds(), which returns early on equal bounds although the
    // outline behind shape() may have changed.
    prepareGeometryChange();
    m_showsNumber = g.showsNumber;
    m_positions = std::move(g.positions);
    m_pixelSize = g.pixelSize;
    m_outlineSize = g.outlineSize;
    m_outlineShape = g.outlineShape;
    m_markedPixel = g.markedPixel;
    m_outlinePath = std::move(g.outlinePath);
    updateBounds();
    relayoutLabel();
}

void FreePixelPlanFixtureItem::applyFixture(const ShowObjects::Fixture &fixture)
{
    if (const FixtureTemplate *t = templateOf(fixture))
        applyTemplate(*t, QSize());
}

void FreePixelPlanFixtureItem::applyCachedGeometry(GeometryCache &cache)
{
    // Without a fixture id there is no cache entry to ask for; the cast would turn -1 into a huge
    // id.
    if (fixtureId() < 0)
        return;
    const bool mirrored = cache.layerFlag(uint32_t(fixtureId()), layer()) != 0;
    const double scaleFactor = cache.layerValue(uint32_t(fixtureId()), layer());
    // Every drag step comes here: the cells only change with the mirror flag or the scale.
    if (mirrored == m_mirrored && scaleFactor == m_scaleFactor)
        return;
    m_mirrored = mirrored;
    m_scaleFactor = scaleFactor;
    updateBounds();
}

void FreePixelPlanFixtureItem::paintWith(FixtureRenderSettings &settings, QPainter *painter)
{
    settings.drawFreePixel(*this, painter);
}
