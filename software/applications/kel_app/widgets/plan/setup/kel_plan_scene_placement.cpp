// KELPlanScene: the hover magnifier, the coordinate tool tip, placing new fixtures,
// devices dropped from the device tree and editing a flexible fixture's pixels.
#include "kel_plan_scene.h"

#include "flexi_plan_fixture_item.h"
#include "free_pixel_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "kel_selection_manager.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "panel_drag_payload.h"
#include "plan_units.h"
#include "rectangular_plan_fixture_item.h"
#include "selection_keys.h"
#include "setup_plan_geometry.h"

#include "archive_commands/archive_command_functions.h"
#include "main/fixture_geometry.h"
#include "main/services/preference_types.h"
#include "main/services/preferences_manager.h"
#include "main/show_access.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"

#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <QMimeData>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace {

// Shared by all the items of the placement preview, which lifts them above scene items of lower z.
// Because they tie with each other, Qt stacks them by insertion, the last one added on top.
constexpr double kPreviewZ = 2147483646.0;
constexpr double kDimmedOpacity = 0.1;

QVariant placementPreference(int id)
{
    return PreferencesManager::instance()->value(id);
}

// Item positions refer to the middle of the first pixel, while offsets and displayed coordinates
// refer to its outer corner. Subtracting this converts the one to the other: with a pitch of 10,
// position (105, 55) becomes corner (100, 50).
QPointF halfPitch()
{
    const double half = ShowValues::currentPixelPitch() / 2.0;
    return {half, half};
}

// On each axis at most one of the two differences is positive, so the maximum with zero gives the
// gap to the nearer edge, or zero within the span. For a rectangle from (0, 0) to (10, 10), the
// point (13, 14) gives gaps 3 and 4 and distance 5; a point inside gives 0.
double distanceToRect(const QPointF &point, const QRectF &rect)
{
    const double dx = std::max({rect.left() - point.x(), 0.0, point.x() - rect.right()});
    const double dy = std::max({rect.top() - point.y(), 0.0, point.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

// Returns null both for the invalid id, without searching, and for an id no feature has. The
// result points into the template's own feature list, so it must not outlive the template.
const FixtureFeature *featureWithId(const FixtureTemplate &fixtureTemplate, uint8_t id)
{
    if (id == FixtureFeature::INVALID_ID)
        return nullptr;
    for (const FixtureFeature &feature : fixtureTemplate.features)
        if (feature.id == id)
            return &feature;
    return nullptr;
}

// The type check is what makes the static cast valid. Other shapes return a default QSize, which
// counts as empty; callers test for that and leave the template's size in the record.
QSize itemPixelSize(const PlanFixtureItem *item)
{
    if (item->type() == PlanFixtureItem::RectangularType || item->type() == PlanFixtureItem::ModularType)
        return static_cast<const RectangularPlanFixtureItem *>(item)->pixelSize();
    return {};
}

} // namespace

// --- Hover magnifier ------------------------------------------------------------------

void KELPlanScene::updateMagnifierEnabled()
{
    const int m = mode();
    // All three conditions must hold: the preference, one of the three listed modes, and either
    // page mode or a display mode other than video. Call this again whenever one of those inputs
    // changes, because the hover methods only look at the magnifier's stored enabled flag.
    const bool enabled = placementPreference(PreferencesManager::EnableMagnifiedFixtures).toBool()
        && (m == Idle || m == MoveDrag || m == QuickAddressingMode) && (m_pageModeActive || m_displayMode != VideoDisplay);
    m_magnifier->setEnabled(enabled);
}

void KELPlanScene::updateHover(const QPointF &scenePos)
{
    if (!m_magnifier->isEnabled())
        return;
    // The 5 is in view pixels, not scene units; fixtureItemNear divides it by the zoom so the
    // catch distance feels the same at each scale.
    PlanFixtureItem *item = fixtureItemNear(scenePos, 5);
    if (!item) {
        m_magnifier->setActive(false);
        dimMagnifiedFixture(false);
        return;
    }
    const uint32_t f = uint32_t(item->fixtureId());
    if (item->isMultiLayer()) {
        // The old fixture must get its opacity back before the magnifier is pointed at another
        // one. dimMagnifiedFixture finds its target through the magnifier's current fixture and
        // layer, so after the switch the old items would stay at 0.1.
        dimMagnifiedFixture(false);
        if (layerItem(f, item->layer())) {
            // A split fixture has its layers handled one by one, so only the layer under the
            // cursor is magnified. Otherwise the whole fixture is shown, whichever of its layers
            // was hit.
            if (item->isSplit())
                m_magnifier->showFixtureLayer(f, item->layer());
            else
                m_magnifier->showFixture(f);
            m_magnifier->setActive(true);
            dimMagnifiedFixture(true);
        } else {
            m_magnifier->setActive(false);
        }
    } else {
        hoverFixture(int(f));
    }
    if (mode() == QuickAddressingMode)
        m_magnifier->setHighlight(item->highlight());
}

// Magnifies a whole fixture by its id. A negative id, or one with no object in the show, switches
// the magnifier off after the previous fixture's opacity has been restored.
void KELPlanScene::hoverFixture(int fixtureId)
{
    if (!m_magnifier->isEnabled())
        return;
    dimMagnifiedFixture(false);
    const bool exists = fixtureId >= 0 && showObject(FIXTURE_ARRAY_ID, fixtureId, false);
    if (exists)
        m_magnifier->showFixture(uint32_t(fixtureId));
    m_magnifier->setActive(exists);
    if (exists)
        dimMagnifiedFixture(true);
}

void KELPlanScene::hideMagnifier()
{
    m_magnifier->setActive(false);
    dimMagnifiedFixture(false);
}

// Dimming needs an enabled magnifier with a first item that really enlarges, but restoring skips
// those checks. That way opacity can still be put back after the magnifier has been disabled or
// its content has changed.
void KELPlanScene::dimMagnifiedFixture(bool on)
{
    double opacity = 1.0;
    if (on) {
        PlanFixtureItem *first = m_magnifier->itemCount() > 0 ? m_magnifier->item(0) : nullptr;
        // Only a copy that is really larger than the fixture hides it.
        if (!m_magnifier->isEnabled() || !first || first->type() != PlanFixtureItem::MagnifiedType
            || !static_cast<MagnifiedFixtureItem *>(first)->isMagnifying())
            return;
        opacity = kDimmedOpacity;
    }
    const int f = m_magnifier->fixtureId();
    if (f < 0)
        return;
    // A layer of zero or more means a single layer is being magnified, so only that one changes. A
    // negative layer means the whole fixture, and all four layer slots are visited, skipping the
    // empty ones.
    if (m_magnifier->layer() >= 0) {
        if (PlanFixtureItem *item = layerItem(uint32_t(f), m_magnifier->layer()))
            item->setOpacity(opacity);
        return;
    }
    for (int n = 0; n < 4; ++n)
        if (PlanFixtureItem *item = layerItem(uint32_t(f), n))
            item->setOpacity(opacity);
}

// Finds the fixture item closest to a scene point. The radius is in view pixels and is scaled by
// the first view: radius 5 at a zoom of 0.5 searches 10 scene units each way. Without a view there
// is no zoom to go by and the result is null; a scale that is not positive leaves the radius
// unconverted.
PlanFixtureItem *KELPlanScene::fixtureItemNear(const QPointF &scenePos, double radius) const
{
    const QList<QGraphicsView *> allViews = views();
    if (allViews.isEmpty())
        return nullptr;
    const double scale = allViews.first()->transform().m11();
    const double r = scale > 0 ? radius / scale : radius;
    PlanFixtureItem *nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    // The square only gathers candidates by overlap; the distances below merely rank them. Qt
    // lists the items topmost first by default.
    for (QGraphicsItem *candidate : items(QRectF(scenePos - QPointF(r, r), QSizeF(2 * r, 2 * r)))) {
        double distance;
        switch (candidate->type()) {
        case PlanFixtureItem::RectangularType:
        case PlanFixtureItem::ModularType:
            distance = distanceToRect(scenePos, candidate->sceneBoundingRect());
            break;
        case PlanFixtureItem::FreePixelType: {
            const QRectF rect = candidate->sceneBoundingRect();
            // Treats the free pixel as a circle as wide as its bounding rectangle. The value is
            // negative inside it: 2 units from the centre of an item 10 wide gives 2 - 5 = -3,
            // which beats a rectangle containing the point, whose distance is 0.
            distance = QLineF(scenePos, rect.center()).length() - rect.width() / 2.0;
            break;
        }
        default:
            continue;
        }
        auto *item = static_cast<PlanFixtureItem *>(candidate);
        if (item->fixtureId() < 0)
            continue;
        // The strict comparison keeps the first of equal candidates, so where two rectangles both
        // contain the point at distance 0, the one drawn on top wins.
        if (distance < best) {
            best = distance;
            nearest = item;
        }
    }
    return nearest;
}

void KELPlanScene::focusOutEvent(QFocusEvent *event)
{
    m_magnifier->setActive(false);
    PlanScene::focusOutEvent(event);
}

// --- Coordinate tool tip --------------------------------------------------------------

void KELPlanScene::showDragToolTip(QGraphicsItem *item, const QPointF &delta)
{
    if (!placementPreference(PreferencesManager::PlanFixtureCoordinateToolTip).toBool()) {
        m_toolTip->hide();
        return;
    }
    // The tip is placed by the item's drawn rectangle, while its text comes from the committed
    // show data, so delta has to be added to each of them separately.
    m_toolTip->setPos(item->sceneBoundingRect().topLeft() + delta);
    positionToolTip(draggedCorner(item) + delta);
    m_toolTip->show();
}

// The position Fixture Properties reads for the dragged item's fixture: the top-left corner of
// where its dragged layers are drawn in the committed show (the drag's delta comes on top).
QPointF KELPlanScene::draggedCorner(QGraphicsItem *item) const
{
    // The scene item may be something other than a fixture item, hence the dynamic cast. Without a
    // fixture to read, the item's own position less half a pixel serves as the corner.
    const PlanFixtureItem *fixtureItem = dynamic_cast<const PlanFixtureItem *>(item);
    if (!fixtureItem || fixtureItem->fixtureId() < 0)
        return item->scenePos() - halfPitch();
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint64_t(fixtureItem->fixtureId()));
    if (!fixture)
        return item->scenePos() - halfPitch();
    std::vector<int> layers;
    for (int layer = 0; layer < 4; ++layer) {
        // Layers are numbered through the whole show with four slots per fixture, so layer 2 of
        // fixture 7 is key 30. The size check keeps the bit test within the vector.
        const uint64_t key = uint64_t(fixtureItem->fixtureId()) * 4 + uint64_t(layer);
        if (key < m_draggedIds.size() && m_draggedIds.test(key))
            layers.push_back(layer);
    }
    // When none of the fixture's layers is marked as dragged, the grabbed item's own layer is
    // measured, so that the rectangle is never asked for with an empty list.
    if (layers.empty())
        layers.push_back(fixtureItem->layer());
    const QRectF drawn = fixtureLayersPlanRect(*fixture, layers, 0);
    return drawn.isNull() ? item->scenePos() - halfPitch() : drawn.topLeft();
}

// Takes millimetres and converts them to the chosen position unit just before formatting. The
// preference is read on each call, so a changed unit shows at the next update; the suffix comes
// from m_unitsSuffix and has to be kept in step with it.
void KELPlanScene::positionToolTip(const QPointF &positionMm)
{
    const bool pixels = placementPreference(PreferencesManager::PlanPositionUnits).toUInt() == Pixels;
    const QPointF p = positionMm * positionUnitsPerMm();
    m_toolTip->setText(tr("x: %1%3; y: %2%3")
                           .arg(SetupPlan::formatCoordinate(p.x(), pixels), SetupPlan::formatCoordinate(p.y(), pixels),
                                m_unitsSuffix));
}

void KELPlanScene::fixtureToolTip(const QPointF &positionMm, int pixelIndex)
{
    const bool pixels = placementPreference(PreferencesManager::PlanPositionUnits).toUInt() == Pixels;
    const QPointF p = positionMm * positionUnitsPerMm();
    // Pixel indexes count from zero internally and from one for the user, so index 0 reads as
    // pixel 1.
    m_toolTip->setText(tr("pixel: %4, x: %1%3; y: %2%3")
                           .arg(SetupPlan::formatCoordinate(p.x(), pixels), SetupPlan::formatCoordinate(p.y(), pixels),
                                m_unitsSuffix, QString::number(pixelIndex + 1)));
}

QString KELPlanScene::toolTipText() const
{
    return m_toolTip->text();
}

// --- Placing a new fixture ------------------------------------------------------------

void KELPlanScene::startAddingFixture(const FixtureTypeKey &type, const QSize &pixelSize, double number)
{
    const FixtureTemplate *fixtureTemplate = FixtureLibrary::instance().findTemplate(type);
    // The rotation is reset only when the type changes. Calling this again for the same type, say
    // with another number or size, rebuilds the preview but keeps the turn the user has given it.
    // An unknown type leaves m_newType null, and placeNewFixture then does nothing.
    if (fixtureTemplate != m_newType) {
        m_newType = fixtureTemplate;
        m_newRotation = 0;
    }
    if (!fixtureTemplate)
        return;
    const bool placing = mode() == PlacingMode;
    // The position has to be read before the old preview is deleted on the next line. It is reused
    // only if placing was already under way, so that a rebuilt preview stays where the last one
    // was.
    const QPointF remembered = placing && !m_preview.empty() ? m_preview.front()->pos() : QPointF();
    clearNewFixturePreview();
    const int count = std::min(fixtureTemplate->numLayers(), 4);
    const bool modular = fixtureTemplate->modulesPerPanel() >= 2;
    for (int j = 0; j < count; ++j) {
        // Layers are created from the highest down: a count of 3 gives 2, 1, 0, and inserting each
        // at the front leaves the list as 0, 1, 2. Since the z values are equal, layer 0, added
        // last, is drawn on top.
        const int layer = count - 1 - j;
        PlanFixtureItem *item = createLayerItem(*fixtureTemplate, layer, modular);
        if (!item)
            continue;
        item->initFromTemplate(*fixtureTemplate, layer, pixelSize);
        item->setLabelValue(number);
        item->setRotation(m_newRotation);
        item->setZValue(kPreviewZ);
        item->setFlag(QGraphicsItem::ItemIsSelectable, false);
        addItem(item);
        // Layer 0 drawn on top and first in the list: the preview snaps, moves and places by it,
        // the others lying beside it as they will on the plan.
        m_preview.insert(m_preview.begin(), item);
    }
    // The new items stay hidden, even when put back at the remembered position, until
    // moveNewFixturePreview next runs with a cursor position.
    showNewFixturePreview(false);
    if (placing) {
        movePreviewTo(remembered);
    } else {
        setMode(PlacingMode);
    }
}

void KELPlanScene::stopAddingFixture()
{
    if (!m_preview.empty() && m_preview.front()->isVisible())
        showNewFixturePreview(false);
    // Forgetting the type also ends its rotation: the next startAddingFixture sees a different
    // type, even if it is the same one again, and starts from 0.
    m_newType = nullptr;
    setMode(Idle);
}

void KELPlanScene::clearNewFixturePreview()
{
    // Deleting a graphics item also takes it out of its scene, so no separate removal is needed.
    // The list must be emptied afterwards, as it would otherwise hold dangling pointers.
    for (PlanFixtureItem *item : m_preview)
        delete item;
    m_preview.clear();
}

void KELPlanScene::showNewFixturePreview(bool visible)
{
    for (PlanFixtureItem *item : m_preview)
        item->setVisible(visible);
    m_toolTip->setVisible(visible);
}

// The preview's layers lie where a click places them: beside the first item, covering one
// outline, each turning about the one centre they share.
void KELPlanScene::movePreviewTo(const QPointF &position)
{
    if (!m_newType || m_preview.empty())
        return;
    // The reference is the front item's layer rather than a fixed 0, because startAddingFixture
    // skips a layer for which no item could be created.
    const int reference = m_preview.front()->layer();
    const double pitch = ShowValues::currentPixelPitch();
    for (PlanFixtureItem *item : m_preview)
        item->setPos(position + m_newType->layerPlacementFrom(reference, item->layer(), pitch, 0));
}

// Gives the shift that the current rotation adds between an item's position and the offset stored
// for its layer. newFixtureInfo adds it when recording, and moveNewFixturePreview uses it to snap
// the stored corner instead of the item's position.
QPointF KELPlanScene::previewRotationOffset(int layer) const
{
    if (!m_newType || m_preview.empty())
        return {};
    // The layers' extent as each item turns about it: each rectangle from its own first pixel,
    // wherever the item lies.
    QRectF united;
    // All rectangles start at the origin, so their union has the greatest width and the greatest
    // height: 100 x 50 and 60 x 80 give 100 x 80. Scene positions must stay out of it, or layers
    // lying beside each other would enlarge the extent.
    for (const PlanFixtureItem *item : m_preview)
        united |= QRectF(QPointF(0, 0), item->boundingRect().size());
    const QSizeF pitch(m_newType->layerHorizontalPixelPitch(layer), m_newType->layerVerticalPixelPitch(layer));
    return SetupPlan::layerRotationOffset(united, pitch, m_newRotation,
                                          m_newType->layerShape(layer) == FixtureTemplate::Shape_FREE_PIXEL);
}

void KELPlanScene::moveNewFixturePreview(const QPointF &scenePos, Qt::KeyboardModifiers modifiers)
{
    if (m_preview.empty())
        return;
    PlanFixtureItem *first = m_preview.front();
    QRectF united;
    for (const PlanFixtureItem *item : m_preview)
        united |= item->sceneBoundingRect();
    const QPointF offset = previewRotationOffset(first->layer());
    // The rotation offset is added before snapping and taken off after, so it is the turned corner
    // that lands on the snap position. With an offset of (20, 0), a raw move of (7, 3) is offered
    // as (27, 3); if that snaps to (30, 0), the items move by (10, 0). Clamping comes last, so the
    // workspace has the final say over snapping.
    const QPointF snapped = snapDelta(first, scenePos - first->scenePos() + offset, modifiers);
    const QPointF delta = clampToWorkspace(united, snapped - offset);
    // Every layer keeps one position: the items of one type turn about one centre.
    for (PlanFixtureItem *item : m_preview)
        item->moveBy(delta.x(), delta.y());
    // Must follow the move, since the text is worked out from the items' new positions.
    placementToolTip();
    showNewFixturePreview(true);
}

// The tool tip of the fixture being placed reads what Fixture Properties will read once a click
// places it: the top-left corner of where the plan will draw its layers.
void KELPlanScene::placementToolTip()
{
    if (!m_newType || m_preview.empty())
        return;
    // Uses the same record that placeNewFixture sends, so the tip and the placed fixture cannot be
    // computed in two different ways.
    const FixtureCreateInfo info = newFixtureInfo();
    QRectF drawn;
    for (const PlanFixtureItem *item : m_preview) {
        const int i = item->layer();
        if (i < 0 || i >= info.layers.size())
            continue;
        const LayerCreateRecord &record = info.layers[i];
        const QRectF rect =
            layerPlanRect(*m_newType, i, record.size, {}, record.offset, record.rotation, record.scaleFactor);
        if (!rect.isNull())
            drawn = drawn.isNull() ? rect : drawn.united(rect);
    }
    m_toolTip->setPos(m_preview.front()->sceneBoundingRect().topLeft());
    // If no layer yields a rectangle, the front item's position less half a pixel is shown
    // instead.
    positionToolTip(drawn.isNull() ? m_preview.front()->pos() - halfPitch() : drawn.topLeft());
}

void KELPlanScene::rotateNewFixture(int angle)
{
    // The items' positions are left alone here. The shift caused by the turn is recomputed from
    // m_newRotation by previewRotationOffset whenever it is needed.
    m_newRotation = SetupPlan::wrapPlacementRotation(m_newRotation + angle);
    for (PlanFixtureItem *item : m_preview)
        item->setRotation(m_newRotation);
    // The turn moves the corner the tool tip reads.
    if (!m_preview.empty() && m_preview.front()->isVisible())
        placementToolTip();
}

// The fixture a click places now: the preview's layers where they are, as they are turned, the
// layers beside the first item's covering one outline.
FixtureCreateInfo KELPlanScene::newFixtureInfo() const
{
    // Dereferences both the type and the front preview item, so callers must first check that
    // m_newType is set and m_preview is not empty.
    FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(*m_newType);
    info.fixtureNumber = m_preview.front()->labelValue();
    for (const PlanFixtureItem *item : m_preview) {
        const int i = item->layer();
        if (i < 0 || i >= info.layers.size())
            continue;
        LayerCreateRecord &record = info.layers[i];
        record.rotation = int(item->rotation());
        // Converts from the middle of the first pixel to its corner, then adds the shift for the
        // turn. Unrotated, with no shift and a pitch of 10, an item at (105, 55) is recorded at
        // (100, 50).
        record.offset = item->pos() - halfPitch() + previewRotationOffset(i);
        const QSize pixels = itemPixelSize(item);
        if (!pixels.isEmpty())
            record.size = pixels;
    }
    info.placeLayersBeside(m_preview.front()->layer(), *m_newType, ShowValues::currentPixelPitch());
    return info;
}

void KELPlanScene::placeNewFixture()
{
    if (!m_newType || m_preview.empty())
        return;
    const FixtureTemplate &type = *m_newType;
    FixtureCreateInfo info = newFixtureInfo();
    const double number = info.fixtureNumber;
    if (type.layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
        const FixtureFeature *count = featureWithId(type, type.flexiblePixelQuantityFeatureId);
        const FixtureFeature *spacing = featureWithId(type, type.flexiblePixelPitchFeatureId);
        // The user is asked only if the type has both a pixel count and a spacing feature. A
        // flexible type lacking either is placed with a single pixel and no question.
        if (count && spacing) {
            if (!m_flexiblePrompt) {
                Pylon::logPrint(Pylon::LogSystemWarning,
                                "Setup plan: no flexible-fixture dialog to place a flexible fixture\n");
                return;
            }
            FlexibleFixtureRequest request;
            request.type = type.typeKey;
            request.oneToOne = ShowValues::currentInterpolationMode() == OneToOne;
            request.minimumCount = int(count->rangeMin);
            // No more than the count feature's bytes carry: a larger count would reach the device
            // as its low bytes. A feature of no bytes reaches no device and caps nothing.
            const int width = count->encodeByteCount;
            // One byte gives 255, two give 65535 and three give 16777215. Widths of four or more
            // are treated as unlimited within an int, which also keeps the shift small.
            const int64_t carried = width <= 0 || width >= 4 ? INT_MAX : (int64_t(1) << (8 * width)) - 1;
            // The smaller of the feature's range and the byte limit applies: a range up to 500
            // carried in one byte becomes 255. The clamp brings the 64-bit value into int range
            // before the cast.
            request.maximumCount = int(std::clamp<int64_t>(std::min(count->rangeMax, carried), INT_MIN, INT_MAX));
            request.minimumSpacing = int(ShowValues::currentPixelPitch());
            // The upper limit is never below the lower one: a pitch of 10 with a range ending at 5
            // gives 10 for both.
            request.maximumSpacing = std::max<int64_t>(request.minimumSpacing, spacing->rangeMax);
            const auto remembered = m_flexibleSettings.find(type.typeKey);
            // The last accepted settings of this type are offered again. The first time, all three
            // spacings start at the bottom of the spacing feature's range.
            if (remembered != m_flexibleSettings.end()) {
                request.settings = remembered->second;
            } else {
                request.settings.pixelSpacing = double(spacing->rangeMin);
                request.settings.zzHorizontalSpacing = double(spacing->rangeMin);
                request.settings.zzVerticalSpacing = double(spacing->rangeMin);
            }
            const auto accepted = m_flexiblePrompt(request);
            // Declining the prompt leaves the show and the remembered settings as they were, and
            // the preview stays ready for another click.
            if (!accepted)
                return;
            info.flexible = *accepted;
            m_flexibleSettings[type.typeKey] = *accepted;
        } else {
            info.flexible.pixelCount = 1;
        }
    }
    // An empty result means nothing was created. That is reported as the number limit only when
    // the requested number was 65535; other failures emit no signal here.
    const QList<uint32_t> created = ArchiveCommands::createFixtures({info}, false);
    if (!created.isEmpty())
        emit fixtureAdded();
    else if (number == 65535)
        emit fixtureNumLimitReached();
}

// --- Devices dropped from the device tree ---------------------------------------------

int KELPlanScene::devicePreviewCount() const
{
    return int(m_devicePreview.size());
}

// Works in two passes: first every usable device gets its items, outside the scene, so their sizes
// are known; then the layout decides which of them enter the scene and where. Items left out by
// the layout are deleted at the end.
void KELPlanScene::buildDevicePreview(const QVector<PanelDragRecord> &records)
{
    clearDevicePreview();
    struct Built
    {
        // Points into the caller's vector and is used only during this call; what the drop needs
        // later is copied into DevicePreviewRecord.
        const PanelDragRecord *record;
        std::vector<PlanFixtureItem *> items;
    };
    std::vector<Built> devices;
    QVector<QVector<QSizeF>> sizes;
    for (const PanelDragRecord &record : records) {
        const FixtureTemplate *fixtureTemplate = FixtureLibrary::instance().findTemplate(record.type);
        if (!fixtureTemplate || !suitsShowMode(*fixtureTemplate))
            continue;
        // The reader took only records whose layer count is the type's.
        const int count = std::min(int(record.layerSizes.size()), fixtureTemplate->numLayers());
        const bool modular = fixtureTemplate->modulesPerPanel() >= 2;
        Built built{&record, {}};
        QVector<QSizeF> deviceSizes;
        for (int layer = count - 1; layer >= 0; --layer) {
            // Each axis falls back on its own: a size of 0 x 32 takes the width from the template
            // and keeps the height of 32.
            QSize pixels = record.layerSizes[layer];
            if (pixels.width() < 1)
                pixels.setWidth(fixtureTemplate->layerHorizontalPixels(layer));
            if (pixels.height() < 1)
                pixels.setHeight(fixtureTemplate->layerVerticalPixels(layer));
            PlanFixtureItem *item = createLayerItem(*fixtureTemplate, layer, modular);
            if (!item)
                continue;
            item->initFromTemplate(*fixtureTemplate, layer, pixels);
            item->setLabelValue(record.number);
            item->setFlag(QGraphicsItem::ItemIsSelectable, false);
            built.items.push_back(item);
            deviceSizes.append(item->boundingRect().size());
        }
        // Added even if no item could be made, so that devices and sizes keep the same indexes,
        // which the layout result refers to.
        devices.push_back(std::move(built));
        sizes.append(deviceSizes);
    }
    const QVector<SetupPlan::PlacedLayer> placed = SetupPlan::layOutDevices(
        sizes, m_workspaceRect.size(),
        [](const QSizeF &size) { return ShowValues::fitsPlatformSize(size.width(), size.height()); });
    std::vector<std::vector<bool>> used(devices.size());
    for (size_t d = 0; d < devices.size(); ++d)
        used[d].assign(devices[d].items.size(), false);
    m_devicePreview.assign(devices.size(), {});
    m_devicePreviewRect = QRectF();
    const double pitch = ShowValues::currentPixelPitch();
    for (const SetupPlan::PlacedLayer &place : placed) {
        Built &device = devices[size_t(place.device)];
        // place.layer is an index into the items list, not a layer number. Items were built from
        // the highest layer down, so index 0 of a two-layer device is its layer 1; ask
        // item->layer() for the real number.
        PlanFixtureItem *item = device.items[size_t(place.layer)];
        std::vector<DevicePreviewRecord> &records = m_devicePreview[size_t(place.device)];
        // A device's layers lie as its drop places them: beside its first, covering one outline.
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(device.record->type);
        // Only the first item of a device takes its position from the layout. The others are set
        // relative to it, so the preview shows the arrangement the drop will create.
        if (records.empty() || !type)
            item->setPos(place.position);
        else
            item->setPos(records.front().item->pos()
                         + type->layerPlacementFrom(records.front().item->layer(), item->layer(), pitch, 0));
        addItem(item);
        m_devicePreviewRect |= item->sceneBoundingRect();
        used[size_t(place.device)][size_t(place.layer)] = true;
        const PanelDragRecord &record = *device.record;
        records.push_back({record.type, record.number, record.flexiblePixelCount, record.flexiblePixelSpacing, item});
    }
    // These items never joined the scene, so it does not own them and they would leak if not
    // deleted here.
    for (size_t d = 0; d < devices.size(); ++d)
        for (size_t i = 0; i < devices[d].items.size(); ++i)
            if (!used[d][i])
                delete devices[d].items[i];
    // Dropping devices without items keeps the rule that each entry has at least one record.
    // moveDevicePreview and dropEvent call front() on the entries without checking.
    m_devicePreview.erase(std::remove_if(m_devicePreview.begin(), m_devicePreview.end(),
                                         [](const auto &device) { return device.empty(); }),
                          m_devicePreview.end());
}

void KELPlanScene::clearDevicePreview()
{
    for (auto &device : m_devicePreview)
        for (DevicePreviewRecord &record : device)
            delete record.item;
    m_devicePreview.clear();
    m_devicePreviewRect = QRectF();
}

void KELPlanScene::moveDevicePreview(const QPointF &scenePos, Qt::KeyboardModifiers modifiers)
{
    if (m_devicePreview.empty())
        return;
    // The top-left corner of the whole block follows the cursor. Snapping looks at the first item
    // of the first device only, while clamping uses the block's full rectangle, so no device is
    // left behind at the workspace edge.
    QPointF delta = scenePos - m_devicePreviewRect.topLeft();
    delta = snapDelta(m_devicePreview.front().front().item, delta, modifiers);
    delta = clampToWorkspace(m_devicePreviewRect, delta);
    if (delta.isNull())
        return;
    // The stored rectangle is shifted by the same delta as the items; the next move is measured
    // from it, so the two must not drift apart.
    m_devicePreviewRect.translate(delta);
    for (auto &device : m_devicePreview)
        for (DevicePreviewRecord &record : device)
            record.item->moveBy(delta.x(), delta.y());
}

void KELPlanScene::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(PanelDragPayload::mimeType))) {
        event->ignore();
        return;
    }
    QVector<PanelDragRecord> records;
    QString error;
    if (!PanelDragPayload::read(mime->data(QLatin1String(PanelDragPayload::mimeType)),
                                PanelDragPayload::libraryLayerCount, records, &error)) {
        Pylon::logPrint(Pylon::LogSystemWarning, "Setup plan: device drop refused: %s\n", qPrintable(error));
        event->ignore();
        return;
    }
    buildDevicePreview(records);
    moveDevicePreview(event->scenePos(), event->modifiers());
    // A readable payload can still give no preview, for instance if every type is unknown or
    // unsuited to the show's mode. The drag is then refused.
    event->setAccepted(!m_devicePreview.empty());
}

void KELPlanScene::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    // An empty preview means that dragEnterEvent took nothing from this drag.
    if (m_devicePreview.empty()) {
        event->ignore();
        return;
    }
    moveDevicePreview(event->scenePos(), event->modifiers());
    event->accept();
}

void KELPlanScene::dragLeaveEvent(QGraphicsSceneDragDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(PanelDragPayload::mimeType))) {
        event->ignore();
        return;
    }
    clearDevicePreview();
    event->accept();
}

void KELPlanScene::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    if (m_devicePreview.empty()) {
        event->ignore();
        return;
    }
    QVector<FixtureCreateInfo> infos;
    for (const auto &device : m_devicePreview) {
        const DevicePreviewRecord &first = device.front();
        const FixtureTemplate *fixtureTemplate = FixtureLibrary::instance().findTemplate(first.type);
        if (!fixtureTemplate)
            continue;
        FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(*fixtureTemplate);
        info.fixtureNumber = first.number;
        const QPointF offset = first.item->pos() - halfPitch();
        for (int i = 0; i < info.layers.size(); ++i) {
            // Every layer first gets the offset of the device's first item; placeLayersBeside then
            // arranges them around that item's layer once the sizes are known.
            info.layers[i].offset = offset;
            for (const DevicePreviewRecord &record : device)
                if (record.item->layer() == i && !itemPixelSize(record.item).isEmpty())
                    info.layers[i].size = itemPixelSize(record.item);
        }
        info.placeLayersBeside(first.item->layer(), *fixtureTemplate, ShowValues::currentPixelPitch());
        if (fixtureTemplate->layerShape(0) == FixtureTemplate::Shape_FLEXIBLE) {
            // The pixel count and spacing come with the dragged device, so unlike placeNewFixture
            // a drop asks no question.
            info.flexible.pixelCount = first.flexibleCount;
            info.flexible.pixelSpacing = double(first.flexibleSpacing);
        }
        infos.append(info);
    }
    // This deletes the items read above, so it may only run once all the infos are filled; they
    // hold their own copies of the positions and sizes.
    clearDevicePreview();
    const QList<uint32_t> created = ArchiveCommands::createFixtures(infos, false);
    emit devicesDropped(created);
    if (KELSelectionManager *selection = KELSelectionManager::instance()) {
        // The new fixtures replace the current selection. Ids beyond the selection's range are
        // skipped so that no bit outside the vector is set.
        Pylon::bitvector ids(SelectionKeys::fixtureCount);
        for (const uint32_t id : created)
            if (id < SelectionKeys::fixtureCount)
                ids.set(id);
        selection->selectFixtures(ids, SelectionManager::ClearAndSelect);
    }
    event->accept();
}

// --- Editing a flexible fixture's pixels ----------------------------------------------

void KELPlanScene::startPixelEdit(FlexiPlanFixtureItem *item)
{
    // Only one fixture is edited at a time, so the previous one loses its current pixel and is
    // redrawn before the new one takes over.
    if (m_editedFlexible && m_editedFlexible != item) {
        m_editedFlexible->setCurrentPixel(-1);
        m_editedFlexible->update();
    }
    if (KELSelectionManager *selection = KELSelectionManager::instance())
        selection->selectFlexiPixel(uint32_t(item->fixtureId()), uint32_t(std::max(0, item->currentPixel())),
                                    SelectionManager::Select);
    m_editedFlexible = item;
    setMode(PixelEditMode);
    // The mode change forgets the previous edited item; this one stays.
    m_editedFlexible = item;
    pixelToolTip(item);
}

void KELPlanScene::endPixelEdit()
{
    if (mode() != PixelEditMode)
        return;
    m_toolTip->hide();
    setMode(Idle);
    if (KELSelectionManager *selection = KELSelectionManager::instance())
        selection->clearSelection(SelectionKeys::pixelArray);
}

void KELPlanScene::pixelToolTip(FlexiPlanFixtureItem *item)
{
    if (!placementPreference(PreferencesManager::PlanFixtureCoordinateToolTip).toBool() || item->currentPixel() < 0) {
        m_toolTip->hide();
        return;
    }
    const double pitch = ShowValues::currentPixelPitch();
    // The shift is made in the item's own coordinates and then mapped, so it turns with a rotated
    // fixture. With a pitch of 10 and a pixel at (100, 50), the tip sits at local (80, 30) while
    // its text reads the corner at local (95, 45).
    m_toolTip->setPos(item->mapToScene(item->currentPixelPosition() - QPointF(2 * pitch, 2 * pitch)));
    fixtureToolTip(item->mapToScene(item->currentPixelPosition() - halfPitch()), item->currentPixel());
    m_toolTip->show();
}

// --- Quick addressing -----------------------------------------------------------------

void KELPlanScene::startQuickAddressing(const QuickAddressingTypes &pending,
                                        const std::function<bool(uint64_t fixture)> &taken)
{
    m_addressed = Pylon::bitvector(kFixtureSlots);
    m_quickTypes = pending;
    // Fixtures already linked to a device count as addressed from the start, but for those whose
    // device the run has just unaddressed: that link is on its way out.
    if (Archive::getArray(ONLINE_FIXTURE_ARRAY_ID)) {
        auto online = Archive::iterate(ONLINE_FIXTURE_ARRAY_ID);
        while (online.next()) {
            const uint64_t fixture = uint64_t(online.current()->objectId());
            // Without a taken function, every linked fixture counts as addressed. With one, only
            // those it confirms do.
            if (fixture < kFixtureSlots && (!taken || taken(fixture)))
                m_addressed.set(fixture);
        }
    }
    setMode(QuickAddressingMode);
}

void KELPlanScene::onQuickAddressingFixtureChanged(const FixtureTypeKey &type, const Pylon::bitvector &fixtures)
{
    for (uint32_t f = 0; f < uint32_t(kFixtureSlots); ++f) {
        // Four slots belong to each fixture, the first being layer 0; a fixture with no item there
        // is passed over.
        if (!m_layerItems[f * 4])
            continue;
        const auto fixture = Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, f, false));
        if (!fixture)
            continue;
        const bool addressed = m_addressed.test(f);
        Pylon::bitvector &ofType = m_quickTypes[fixture->fixTypeKey];
        // Size is checked before the bit because the lookup above may yield an empty vector for a
        // type that is not pending. Such a fixture is no candidate and ends up with state 0.
        const bool candidate = ofType.size() > f && ofType.test(f) && fixture->fixTypeKey == type;
        const bool in = fixtures.size() > f && fixtures.test(f);
        // State 1 marks an addressed fixture of the current type, 2 one that is in the given set
        // and still open, 0 the rest. Addressed wins: a fixture that is both addressed and in the
        // set gets 1.
        const int state = candidate && addressed ? 1 : (candidate && in ? 2 : 0);
        for (int n = 0; n < 4; ++n)
            if (PlanFixtureItem *item = m_layerItems[f * 4 + uint32_t(n)])
                item->setHighlight(state);
        if (m_magnifier->fixtureId() == int(f))
            m_magnifier->setHighlight(state);
    }
}

void KELPlanScene::pressQuickAddressing(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    QGraphicsItem *hit = itemAt(event->scenePos());
    if (!hit || hit->type() == PlanFixtureItem::GroupAnchorType)
        return;
    auto *item = static_cast<PlanFixtureItem *>(hit);
    // Unmarked fixtures take no part in the run, so clicking them changes nothing.
    if (item->highlight() == 0)
        return;
    const int fixture = item->fixtureId();
    const bool inSlots = fixture >= 0 && fixture < kFixtureSlots;
    // Records the state before the click alters it, so that quickAddressingNumberRefused can put
    // back both the highlight and the addressed bit.
    m_lastQuickClick = QuickClick{fixture, int(item->labelValue()), item->highlight(),
                                  inSlots && m_addressed.test(uint64_t(fixture))};
    item->setHighlight(1);
    if (m_magnifier->fixtureId() == item->fixtureId())
        m_magnifier->setHighlight(1);
    if (item->fixtureId() >= 0 && item->fixtureId() < kFixtureSlots)
        m_addressed.set(uint64_t(item->fixtureId()));
    // Emitted last, because a directly connected receiver may refuse the number at once, and the
    // refusal needs the stored click and the new marks in place.
    emit quickAddressingNumberAssigned(int(item->labelValue()));
}

void KELPlanScene::quickAddressingNumberRefused(int number)
{
    const QuickClick click = m_lastQuickClick;
    // Only the latest click can be taken back. A refusal for any other number is ignored, as is
    // one for a fixture outside the slots.
    if (click.fixture < 0 || click.fixture >= kFixtureSlots || click.number != number)
        return;
    // If the fixture was already addressed before the click, the bit stays set; only a bit that
    // the click itself set is removed.
    if (!click.addressed)
        m_addressed.clear(uint64_t(click.fixture));
    for (int n = 0; n < 4; ++n)
        if (PlanFixtureItem *item = m_layerItems[uint32_t(click.fixture) * 4 + uint32_t(n)])
            item->setHighlight(click.highlight);
    if (m_magnifier->fixtureId() == click.fixture)
        m_magnifier->setHighlight(click.highlight);
}

void KELPlanScene::stopQuickAddressing()
{
    if (mode() == QuickAddressingMode)
        setMode(Idle); // the mode change clears the marks
    else
        clearQuickAddressing();
}

void KELPlanScene::clearQuickAddressing()
{
    // Covers the items of all fixtures, not just those of the current type, so no mark survives
    // the run. m_quickTypes is left alone; startQuickAddressing replaces it.
    for (PlanFixtureItem *item : m_layerItems)
        if (item)
            item->setHighlight(0);
    if (m_magnifier->isEnabled() && m_magnifier->itemCount() > 0)
        m_magnifier->setHighlight(0);
    m_addressed = Pylon::bitvector(kFixtureSlots);
}
