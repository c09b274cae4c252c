/*
 * Shows enlarged copies of a fixture's layers on top of the plan, so that small fixtures stay
 * readable when zoomed out. TemporaryPlanFixture owns the items of one fixture, or of one of its
 * layers, and rebuilds them when another is asked for. Each MagnifiedFixtureItem first computes a
 * target size in screen pixels and then divides it by the zoom last seen while painting. Items are
 * visible only while the owner is both active and enabled, and they draw only where the real layer
 * would appear smaller. MagnifiedFixture turns down templates that have a flexible layer.
 */
#include "magnified_fixture.h"

#include "fixture_number.h"
#include "fixture_render_settings.h"

#include "kel_selection_manager.h"
#include "selection_keys.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace {
// One below the largest signed 32-bit value. A double holds it exactly, so subtracting a layer
// index still gives distinct heights.
constexpr double kTopZ = 2147483646;
}

MagnifiedFixtureItem::MagnifiedFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : PlanFixtureItem(settings, parent), m_lastLevelOfDetail(settings ? settings->levelOfDetail() : 1.0)
{
}

QPainterPath MagnifiedFixtureItem::shape() const
{
    return m_path;
}

// Takes over shape, pixel count and layer rectangle. Without a template the item keeps what it
// had.
void MagnifiedFixtureItem::applyFixture(const ShowObjects::Fixture &fixture)
{
    const FixtureTemplate *t = templateOf(fixture);
    if (!t)
        return;
    m_shape = t->layerShape(layer());
    m_pixels = fixtureLayerPixelSize(fixture, layer(), t);
    if (m_shape == FixtureTemplate::Shape_FREE_PIXEL) {
        m_freePixels = freePixelGeometry(*t, layer());
        m_showsNumber = m_freePixels.showsNumber;
    } else {
        // Drops the outline and positions of an earlier free-pixel layer.
        m_freePixels = FreePixelGeometry();
        m_showsNumber = true;
    }
    m_markerSize = 0;
    m_layerRect = fixtureLayerRect(fixture, layer(), &FixtureLibrary::instance());
    applyCachedTransform();
}

// Finds the target size in pixels at which the label reaches its minimum text size, keeping the
// layer's proportions. The rectangle is centred on the layer in item coordinates, but its width
// and height are pixels until applyMagnification() converts them.
void MagnifiedFixtureItem::applyCachedGeometry(GeometryCache &cache)
{
    const double r = labelTextRatio();
    const bool freePixel = m_shape == FixtureTemplate::Shape_FREE_PIXEL;
    const double f = (freePixel ? 2.5 : 1.1) * minimumTextSize / r;
    QSizeF size = m_layerRect.size();
    const double smaller = std::min(size.width(), size.height());
    // The shorter side becomes f: a layer of 20 by 10 with f = 30 grows to 60 by 30. A layer with
    // an empty side has no proportions to keep and becomes a square.
    size = smaller > 0 ? size * (f / smaller) : QSizeF(f, f);
    m_magnifiedRect = QRectF(QPointF(), size);
    m_magnifiedRect.moveCenter(m_layerRect.center());
    if (freePixel && fixtureId() >= 0) {
        m_mirrored = cache.layerFlag(uint32_t(fixtureId()), layer()) != 0;
        m_scaleFactor = cache.layerValue(uint32_t(fixtureId()), layer());
        const double k = m_layerRect.width() > 0 ? std::max(1.0, m_freePixels.outlineSize.width() / m_layerRect.width())
                                                 : 1.0;
        // An outline 30 wide on a layer 20 wide gives k = 1.5. The factor is multiplied onto the
        // current transform, so this relies on the transform having been set afresh; a second call
        // on the same one would scale twice.
        setTransform(QTransform::fromScale(k, k) * transform());
        m_magnifiedRect.adjust(-0.5, -0.5, 0.5, 0.5);
    }
    applyMagnification();
}

// Converts the pixel size to item units around the same centre: 60 by 30 at a level of detail of 2
// becomes 30 by 15. Path and marker are rebuilt only when the rectangle changes, but the label is
// laid out each time.
void MagnifiedFixtureItem::applyMagnification()
{
    const double lod = m_lastLevelOfDetail > 0 ? m_lastLevelOfDetail : 1.0;
    QRectF rect(QPointF(), m_magnifiedRect.size() / lod);
    rect.moveCenter(m_magnifiedRect.center());
    if (rect != m_boundingRect) {
        prepareGeometryChange();
        m_boundingRect = rect;
        m_path = QPainterPath();
        if (m_shape == FixtureTemplate::Shape_FREE_PIXEL)
            m_path = freePixelOutlinePath(m_freePixels.outlineShape, rect.size()).translated(rect.center());
        else
            m_path.addRect(rect);
        m_markerSize = 0;
        if (m_shape != FixtureTemplate::Shape_FREE_PIXEL && m_pixels != QSize(1, 1) && m_pixels.width() > 0 &&
            m_pixels.height() > 0) {
            // As on the real layer: four pixel pitches, or one pixel where that is too big.
            m_markerSize = 4 * ShowValues::currentPixelPitch() / m_lastLevelOfDetail;
            // A rectangle of 30 by 15 with 6 by 3 pixels allows a marker of up to 3.75, a quarter
            // of its height; a bigger one is replaced by a pixel of 5.
            if (m_markerSize > rect.width() / 4 || m_markerSize > rect.height() / 4)
                m_markerSize = std::min(rect.height() / m_pixels.height(), rect.width() / m_pixels.width());
        }
    }
    relayoutLabel();
}

// Compares widths in screen pixels. A layer 20 wide with a target of 60 is magnified at a level of
// detail of 2, where it covers 40, but no longer at 3.
bool MagnifiedFixtureItem::isMagnifying() const
{
    return m_lastLevelOfDetail * m_layerRect.width() < m_magnifiedRect.width();
}

void MagnifiedFixtureItem::paintWith(FixtureRenderSettings &settings, QPainter *painter)
{
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // The zoom is known only from the painter, so a change is taken over here, before the size
    // test and the drawing rely on it.
    if (lod != m_lastLevelOfDetail) {
        m_lastLevelOfDetail = lod;
        applyMagnification();
    }
    if (isMagnifying())
        settings.drawMagnified(*this, painter);
}

// ---------------------------------------------------------------------------------------

TemporaryPlanFixture::TemporaryPlanFixture(QGraphicsScene *scene, FixtureRenderSettings *settings)
    : m_scene(scene), m_settings(settings)
{
}

// Must run while the scene still exists: a QGraphicsScene deletes the items left in it, and
// m_items owns the same ones.
TemporaryPlanFixture::~TemporaryPlanFixture()
{
    clear();
}

std::unique_ptr<PlanFixtureItem> TemporaryPlanFixture::createItem(FixtureRenderSettings *settings)
{
    return std::make_unique<MagnifiedFixtureItem>(settings);
}

bool TemporaryPlanFixture::appliesTo(const FixtureTemplate &) const
{
    return true;
}

// Resetting the ids lets the same fixture be built again afterwards. removeItem() hands ownership
// back before the items are destroyed.
void TemporaryPlanFixture::clear()
{
    m_fixtureId = -1;
    m_layer = -1;
    for (auto &item : m_items)
        if (item->scene())
            item->scene()->removeItem(item.get());
    m_items.clear();
}

// Null for an index out of range. The pointer is valid only until the next clear().
PlanFixtureItem *TemporaryPlanFixture::item(int index) const
{
    return (index >= 0 && index < int(m_items.size())) ? m_items[size_t(index)].get() : nullptr;
}

QRectF TemporaryPlanFixture::itemsSceneRect() const
{
    QRectF rect;
    for (const auto &item : m_items)
        rect |= item->sceneBoundingRect();
    return rect;
}

// The scene gets a plain pointer while m_items keeps ownership. The new item ends up last in
// m_items, where the callers set its selection. Index 0 lies on top, each higher index one step
// below.
void TemporaryPlanFixture::addItem(uint32_t fixtureId, const ShowObjects::Fixture &fixture, int layer, int index)
{
    std::unique_ptr<PlanFixtureItem> item = createItem(m_settings);
    item->initFromFixture(fixtureId, fixture, layer);
    item->setZValue(kTopZ - index);
    item->setLabelValue(fixtureNumber(fixtureId));
    item->setVisible(m_active && m_enabled);
    if (m_scene)
        m_scene->addItem(item.get());
    m_items.push_back(std::move(item));
}

void TemporaryPlanFixture::showFixture(uint32_t fixtureId)
{
    // Asking again for the fixture on display costs nothing, which matters for repeated calls;
    // while inactive it is rebuilt.
    if (!m_enabled || (int(fixtureId) == m_fixtureId && m_active))
        return;
    // Read before clear(), as the old items' area must be repainted too.
    const QRectF old = itemsSceneRect();
    clear();
    const auto fixture = Archive::objectCast<ShowObjects::Fixture>(showObject(1, fixtureId, false));
    if (!fixture)
        return;
    const FixtureTemplate *t = templateOf(*fixture);
    if (!t || !appliesTo(*t))
        return;
    m_fixtureId = int(fixtureId);
    KELSelectionManager *manager = KELSelectionManager::instance();
    const bool selected = manager && manager->isSelected(SelectionKeys::fixtureArray, fixtureId);
    // A groupId of 0xFFFFFFFF is not looked up, so such a fixture is never marked as group
    // selected.
    const bool groupSelected = manager && fixture->groupId != 0xFFFFFFFFu &&
                               manager->isSelected(SelectionKeys::groupArray, fixture->groupId);
    for (int i = 0; i < t->numLayers(); ++i) {
        addItem(fixtureId, *fixture, i, i);
        m_items.back()->setSelected(selected);
        m_items.back()->setGroupSelected(groupSelected);
    }
    if (m_scene)
        m_scene->invalidate(old | itemsSceneRect());
}

// Shows a single layer. When disabled it still builds the item, but hidden, and setEnabled() can
// reveal it later.
void TemporaryPlanFixture::showFixtureLayer(uint32_t fixtureId, int layer)
{
    if (int(fixtureId) == m_fixtureId && m_layer == layer && m_active)
        return;
    clear();
    const auto fixture = Archive::objectCast<ShowObjects::Fixture>(showObject(1, fixtureId, false));
    if (!fixture)
        return;
    const FixtureTemplate *t = templateOf(*fixture);
    if (!t || !appliesTo(*t) || layer < 0 || layer >= t->numLayers())
        return;
    m_fixtureId = int(fixtureId);
    m_layer = layer;
    addItem(fixtureId, *fixture, layer, 0);
    KELSelectionManager *manager = KELSelectionManager::instance();
    if (!manager)
        return;
    const Pylon::bitvector mask = manager->layerMask(fixtureId, true);
    // The mask may be shorter than the layer index, which then counts as not selected. With only
    // bit 2 set, layer 2 shows as selected and layer 0 as partly selected.
    const bool layerSelected = uint64_t(layer) < mask.size() && mask.test(uint64_t(layer));
    m_items.back()->setSelected(layerSelected);
    m_items.back()->setPartlySelected(!layerSelected && mask.count() > 0);
}

void TemporaryPlanFixture::updateVisibility()
{
    for (auto &item : m_items)
        item->setVisible(m_active && m_enabled);
    if (m_scene)
        m_scene->invalidate(itemsSceneRect());
}

void TemporaryPlanFixture::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    updateVisibility();
}

void TemporaryPlanFixture::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    updateVisibility();
}

void TemporaryPlanFixture::setHighlight(int state)
{
    for (auto &item : m_items)
        item->setHighlight(state);
    // A highlight also activates the items, but clearing it does not deactivate them; that takes
    // setActive(false).
    if (state != 0)
        setActive(true);
}

void TemporaryPlanFixture::setPartlySelected(bool on)
{
    for (auto &item : m_items)
        item->setPartlySelected(on);
}

// The group flag picks which of the two selection states changes; the other stays as it was.
void TemporaryPlanFixture::setSelected(bool on, bool group)
{
    for (auto &item : m_items) {
        if (group)
            item->setGroupSelected(on);
        else
            item->setSelected(on);
    }
}

std::unique_ptr<PlanFixtureItem> MagnifiedFixture::createItem(FixtureRenderSettings *settings)
{
    return std::make_unique<MagnifiedFixtureItem>(settings);
}

// One flexible layer rules out the whole fixture, its other layers included. showFixture() has
// removed the previous items by the time it asks, so nothing is shown then.
bool MagnifiedFixture::appliesTo(const FixtureTemplate &fixtureTemplate) const
{
    for (int i = 0; i < fixtureTemplate.numLayers(); ++i)
        if (fixtureTemplate.layerShape(i) == FixtureTemplate::Shape_FLEXIBLE)
            return false;
    return true;
}
