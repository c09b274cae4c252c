/*
 * Turns a fixture's stored placement and its template into shapes on the plan. One path builds
 * each layer's outline around its origin and joins the layers into polygons, bounds and sizes; the
 * other scales, turns and shifts the layer's rectangle by half a pitch before its group moves it.
 * Both take the layer's transformation from the capture preset and the group's turn from
 * groupPlacement, which can fall back to preset 0. The functions taking a fixture id look the
 * fixture up and hand over to those taking a fixture. The only state kept between calls is the set
 * of warnings already logged.
 */
#include "kel_app/main/fixture_geometry.h"

#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace {

constexpr double kUnscaled = -1.0;
constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

const FixtureLibrary &libraryOrDefault(const FixtureLibrary *library)
{
    return library ? *library : FixtureLibrary::instance();
}

bool isFreePixel(const FixtureTemplate &t, int layer)
{
    return t.layerShape(layer) == FixtureTemplate::Shape_FREE_PIXEL;
}

// FreePixel extent: the scaled pixel-set outline, or the layer pitch grown to at least
// the show's pitch when the layer is not scaled.
QSizeF freePixelExtent(const FixtureTemplate &t, int layer, double scale)
{
    if (scale != kUnscaled)
        return t.layerPixelSet(layer).outline * scale;
    // The larger value wins on each axis separately: a layer pitch of 5 by 8 with a show pitch of
    // 6 gives 6 by 8.
    const double current = ShowValues::currentPixelPitch();
    return QSizeF(t.layerHorizontalPixelPitch(layer), t.layerVerticalPixelPitch(layer))
        .expandedTo(QSizeF(current, current));
}

ShowObjects::GroupTransformation groupPlacement(uint32_t presetId, uint32_t groupId)
{
    using ShowObjects::CapturePreset;
    // A preset that is missing, or whose mask lacks Setup, is replaced by preset 0, which is then
    // used whatever its own mask says. Without preset 0 the group gets a default transformation.
    auto preset = Archive::objectCast<CapturePreset>(
        showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId, true));
    if (!preset || !(preset->mask() & CapturePreset::Setup))
        preset = Archive::objectCast<CapturePreset>(showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, true));
    return preset ? preset->groupTransformation(groupId) : ShowObjects::GroupTransformation();
}

// The layer's transformation in the preset, its offset with the group's added when asked:
// what the fixture's presetLayerScaleFactor, presetLayerOffset and presetLayerRotation give
// one by one, from one lookup of the preset instead of three.
ShowObjects::LayerTransformation placedLayer(const ShowObjects::Fixture &fixture, uint32_t presetId, int layer,
                                             bool addGroupOffset)
{
    // The raw pointer below refers to the object behind holder, so holder has to stay in scope
    // until the last use of preset.
    const Archive::ObjectPtr holder = Archive::getContextObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, presetId);
    const auto *preset = dynamic_cast<const ShowObjects::CapturePreset *>(holder.get());
    // There is no fallback to preset 0 here, unlike in groupPlacement: a missing preset gives a
    // default transformation, without the group's offset.
    if (!preset)
        return {};
    // A layer index outside the fixture's list gives a default transformation, to which the
    // group's offset can still be added.
    const ShowObjects::LayerTransformations list = preset->fixtureTransformations(uint32_t(fixture.objectId()));
    ShowObjects::LayerTransformation placed =
        layer >= 0 && layer < list.layers.size() ? list.layers[layer] : ShowObjects::LayerTransformation();
    if (addGroupOffset && fixture.groupId != ShowObjects::NO_OBJECT_ID)
        placed.offset += preset->groupTransformation(fixture.groupId).offset;
    return placed;
}

// Gives the four corners in order around the rectangle, without repeating the first one at the
// end.
QPolygonF rectPolygon(const QRectF &r)
{
    // One allocation: appending point by point grew the vector up to three times, for every
    // layer of every fixture the plan or an export places.
    return QPolygonF(QVector<QPointF>{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()});
}

} // namespace

// One warning per fixture and type, so that a repaint loop does not flood the log.
void warnMissingFixtureType(const ShowObjects::Fixture &fixture)
{
    // The lock keeps the set intact when several threads meet missing types at once. Entries are
    // never removed, so a fixture is reported again only when it has a different missing type.
    static std::mutex mutex;
    static std::set<std::pair<int32_t, FixtureTypeKey>> warned;
    std::lock_guard<std::mutex> lock(mutex);
    if (!warned.emplace(fixture.objectId(), fixture.fixTypeKey).second)
        return;
    Pylon::logPrint(Pylon::LogSystemWarning, "Fixture %d has fixture type %s, which is not in the library\n",
                    fixture.objectId(), qPrintable(fixture.fixTypeKey.toString()));
}

namespace {

QPolygonF placeholderPolygon(const ShowObjects::Fixture &fixture, uint32_t presetId, bool rotateGroup, bool local)
{
    // The square is centred on the origin, so a pitch of 10 spans -5 to 5. It is moved to the
    // offset of layer 0 unless a local shape is wanted, and it is never turned.
    const double p = ShowValues::currentPixelPitch();
    QRectF square(-p / 2, -p / 2, p, p);
    if (!local)
        square.translate(fixture.presetLayerOffset(presetId, 0, rotateGroup));
    return rectPolygon(square);
}

} // namespace

double effectivePixelPitch(const ShowObjects::Fixture &fixture, uint32_t presetId, int layer,
                           const FixtureTemplate &fixtureTemplate, double pitch)
{
    // The shape of layer 0 decides for the whole type.
    if (!isFreePixel(fixtureTemplate, 0))
        return pitch;
    const double scale = fixture.presetLayerScaleFactor(presetId, layer);
    // An unscaled layer of a free-pixel type takes the show's pitch and ignores the one passed in;
    // with a scale of 2, a passed pitch of 5 becomes 10.
    if (scale == kUnscaled)
        return ShowValues::currentPixelPitch();
    return scale * pitch;
}

QSizeF fixtureLayerSize(const ShowObjects::Fixture &fixture, uint32_t presetId, int layer,
                        const FixtureTemplate &fixtureTemplate)
{
    if (layer < 0 || layer >= fixtureTemplate.numLayers())
        return QSizeF();
    if (isFreePixel(fixtureTemplate, layer))
        return freePixelExtent(fixtureTemplate, layer, fixture.presetLayerScaleFactor(presetId, layer));
    // This is the size before any turn: 16 by 8 pixels at 5 mm give 80 by 40. A flexible layer is
    // measured by its pixel count here too, so the result can differ from the outline in
    // fixtureLayerPolygon, which follows the pixel positions.
    const QSize pixels = fixtureLayerPixelSize(fixture, layer, &fixtureTemplate);
    return QSizeF(pixels.width() * fixtureTemplate.layerHorizontalPixelPitch(layer),
                  pixels.height() * fixtureTemplate.layerVerticalPixelPitch(layer));
}

QPolygonF fixtureLayerPolygon(const ShowObjects::Fixture &fixture, int layer, uint32_t presetId,
                              const FixtureTemplate &fixtureTemplate, bool rotateLayers, bool rotateGroup,
                              bool local)
{
    // The layer index is not checked in this function; the loops in fixturePolygon and
    // fixtureBoundingRect keep it below the template's layer count.
    const bool freePixel = isFreePixel(fixtureTemplate, layer);
    // The group's offset is already part of placed.offset when it is wanted, so the group steps
    // further down only have to turn. A local shape uses no offset at all.
    const ShowObjects::LayerTransformation placed = placedLayer(fixture, presetId, layer, rotateGroup && !local);
    const double scale = placed.scaleFactor;

    QRectF rect;
    if (freePixel) {
        const QSizeF size = freePixelExtent(fixtureTemplate, layer, scale);
        rect = QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    } else {
        const double hp = effectivePixelPitch(fixture, presetId, layer, fixtureTemplate,
                                              fixtureTemplate.layerHorizontalPixelPitch(layer));
        const double vp = effectivePixelPitch(fixture, presetId, layer, fixtureTemplate,
                                              fixtureTemplate.layerVerticalPixelPitch(layer));
        const QSize pixels = fixtureLayerPixelSize(fixture, layer, &fixtureTemplate);
        double width = pixels.width() * hp;
        double height = pixels.height() * vp;
        const QVector<QPointF> positions = flexiblePixelPositions(fixture);
        if (fixtureTemplate.layerShape(layer) == FixtureTemplate::Shape_FLEXIBLE && !positions.isEmpty()) {
            constexpr double inf = std::numeric_limits<double>::infinity();
            double maxX = 0, maxY = 0, minX = inf, minY = inf;
            for (const QPointF &p : positions) {
                maxX = std::max(maxX, p.x());
                maxY = std::max(maxY, p.y());
                minX = std::min(minX, p.x());
                minY = std::min(minY, p.y());
            }
            // The outline follows the pixels, each one pixel of the layer, whatever length the
            // layer's own pixel count gives a run.
            width = hp + (maxX - minX);
            height = vp + (maxY - minY);
        }
        // For a plain grid the origin is the centre of the first pixel: four pixels at 10 mm run
        // from -5 to 35.
        rect = QRectF(-hp / 2, -vp / 2, width, height);
    }

    const QPolygonF polygon = rectPolygon(rect);
    // A local shape with neither turn would only be mapped through an identity transformation.
    if (!rotateLayers && !rotateGroup && local)
        return polygon;

    // Qt prepends each step, so the last step added acts on the points first.
    QTransform t;
    if (rotateGroup && (fixture.groupId != kNoGroup)) {
        const ShowObjects::GroupTransformation group = groupPlacement(presetId, fixture.groupId);
        if (local) {
            // A local shape stays at its origin, so the anchor plays no part and the group's angle
            // simply adds to the layer's own.
            t.rotate(group.rotation);
        } else {
            // Seen from a point, these three steps run from the bottom up: the anchor goes to the
            // origin, the group turns, the anchor goes back. With the anchor at (100, 0) and a
            // turn of 90 degrees, (110, 0) ends at (100, 10).
            t.translate(group.rotationAnchor.x(), group.rotationAnchor.y());
            t.rotate(group.rotation);
            t.translate(-group.rotationAnchor.x(), -group.rotationAnchor.y());
        }
    }
    if (!local)
        t.translate(placed.offset.x(), placed.offset.y());
    // A circle looks the same at every angle, while turning the square that stands for it would
    // widen its bounds, from 10 to about 14.1 at 45 degrees. Only the layer's own turn is left
    // out; the group's still applies. An unscaled layer is a pitch-sized rectangle and does turn.
    const bool circle = freePixel
        && fixtureTemplate.layerFreePixelInfo(layer).outlineShape == FreePixelInfo::Outline_CIRCLE
        && scale != kUnscaled;
    if (rotateLayers && !circle)
        t.rotate(placed.rotation);
    return t.map(polygon);
}

QPolygonF fixturePolygon(const ShowObjects::Fixture &fixture, uint32_t presetId, bool rotateLayers, bool rotateGroup,
                         bool local, const FixtureLibrary *library)
{
    const FixtureTemplate *fixtureTemplate = libraryOrDefault(library).findTemplate(fixture.fixTypeKey);
    if (!fixtureTemplate) {
        warnMissingFixtureType(fixture);
        return placeholderPolygon(fixture, presetId, rotateGroup, local);
    }
    QPolygonF result;
    for (int layer = 0; layer < fixtureTemplate->numLayers(); ++layer)
        result = result.united(fixtureLayerPolygon(fixture, layer, presetId, *fixtureTemplate, rotateLayers,
                                                   rotateGroup, local));
    return result;
}

QPolygonF fixtureIdPolygon(uint32_t fixtureId, uint32_t presetId, bool rotateLayers, bool rotateGroup, bool local,
                           const FixtureLibrary *library)
{
    const Archive::ObjectPtr object = showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, true);
    // A cast from null gives null, so a missing object and one of another class both take the
    // early return.
    const auto *fixture = dynamic_cast<const ShowObjects::Fixture *>(object.get());
    if (!fixture)
        return QPolygonF();
    return fixturePolygon(*fixture, presetId, rotateLayers, rotateGroup, local, library);
}

QSizeF fixtureIdSize(uint32_t fixtureId, uint32_t presetId, const FixtureLibrary *library)
{
    const Archive::ObjectPtr object = showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, true);
    const auto *fixture = dynamic_cast<const ShowObjects::Fixture *>(object.get());
    if (!fixture)
        return QSizeF(0, 0);
    // The size is that of the upright bounds after both turns, so a layer of 100 by 20 turned by
    // 90 degrees measures 20 by 100. A missing fixture gives 0 by 0, not Qt's default size of -1
    // by -1.
    return fixtureBoundingRect(*fixture, presetId, true, true, false, library).size();
}

QRectF fixtureBoundingRect(const ShowObjects::Fixture &fixture, uint32_t presetId, bool rotateLayers,
                           bool rotateGroup, bool local, const FixtureLibrary *library)
{
    const FixtureTemplate *fixtureTemplate = libraryOrDefault(library).findTemplate(fixture.fixTypeKey);
    if (!fixtureTemplate) {
        warnMissingFixtureType(fixture);
        return placeholderPolygon(fixture, presetId, rotateGroup, local).boundingRect();
    }
    QRectF bounds;
    for (int layer = 0; layer < fixtureTemplate->numLayers(); ++layer) {
        const QRectF rect = fixtureLayerPolygon(fixture, layer, presetId, *fixtureTemplate, rotateLayers,
                                                rotateGroup, local)
                                .boundingRect();
        bounds = layer == 0 ? rect : bounds.united(rect);
    }
    return bounds;
}

namespace {

// The plan's own steps for a layer: scale, turn, move to the offset plus half a pitch.
QTransform layerPlanTransform(const QPointF &offset, double rotation, double scaleFactor)
{
    // An unscaled layer needs a factor of 1, since -1 would mirror it through its origin. With
    // scale 2, a turn of 90 degrees, offset (100, 50) and a show pitch of 6, the point (10, 0)
    // goes to (20, 0), then (0, 20), then (103, 73).
    const double scale = scaleFactor == kUnscaled ? 1.0 : scaleFactor;
    const double half = ShowValues::currentPixelPitch() / 2;
    // Products apply left to right.
    return QTransform::fromScale(scale, scale) * QTransform().rotate(rotation)
        * QTransform::fromTranslate(offset.x() + half, offset.y() + half);
}

} // namespace

QRectF layerPlanRect(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels,
                     const QVector<QPointF> &positions, const QPointF &offset, double rotation, double scaleFactor)
{
    if (layer < 0 || layer >= fixtureTemplate.numLayers())
        return QRectF();
    // mapRect returns the upright bounds of the turned rectangle, so a square of 100 turned by 45
    // degrees comes out about 141 wide.
    return layerPlanTransform(offset, rotation, scaleFactor)
        .mapRect(fixtureLayerRectFromTemplate(fixtureTemplate, layer, pixels, positions));
}

QRectF fixtureLayerPlanRect(const ShowObjects::Fixture &fixture, int layer, uint32_t presetId,
                            const FixtureLibrary *library)
{
    const FixtureTemplate *fixtureTemplate = libraryOrDefault(library).findTemplate(fixture.fixTypeKey);
    if (!fixtureTemplate || layer < 0 || layer >= fixtureTemplate->numLayers())
        return QRectF();
    const QRectF rect = fixtureLayerRectFromTemplate(*fixtureTemplate, layer,
                                                     fixtureLayerPixelSize(fixture, layer, fixtureTemplate),
                                                     flexiblePixelPositions(fixture));
    // The group's offset is left out because it is applied below as a step of its own; asking for
    // it here would count it twice.
    const ShowObjects::LayerTransformation placed = placedLayer(fixture, presetId, layer, false);
    QTransform t = layerPlanTransform(placed.offset, placed.rotation, placed.scaleFactor);
    // Then moved and turned with its group, in one transformation: the bounds of a rectangle
    // turned twice are not those of the bounds turned again.
    if (fixture.groupId != kNoGroup) {
        const ShowObjects::GroupTransformation group = groupPlacement(presetId, fixture.groupId);
        // The move comes before the turn, so the anchor is a fixed point of the plan and does not
        // travel with the group's offset. offsetInGroup undoes these steps in reverse order, so
        // the two have to change together.
        t *= QTransform::fromTranslate(group.offset.x(), group.offset.y());
        if (group.rotation != 0) {
            const QPointF c = group.rotationAnchor;
            t *= QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(group.rotation)
                * QTransform::fromTranslate(c.x(), c.y());
        }
    }
    return t.mapRect(rect);
}

QPointF clampToWorkspace(const QRectF &workspace, const QRectF &rect, QPointF delta)
{
    // Each test works on the delta as corrected so far. With a workspace from 0 to 100 and a
    // rectangle from 10 to 30, a delta of -25 becomes -10. The right and bottom tests run last and
    // therefore win when the rectangle does not fit: one from 0 to 120 with delta 0 gets -20.
    if (rect.left() + delta.x() < workspace.left())
        delta.rx() += workspace.left() - (rect.left() + delta.x());
    if (rect.right() + delta.x() > workspace.right())
        delta.rx() -= rect.right() + delta.x() - workspace.right();
    if (rect.top() + delta.y() < workspace.top())
        delta.ry() += workspace.top() - (rect.top() + delta.y());
    if (rect.bottom() + delta.y() > workspace.bottom())
        delta.ry() -= rect.bottom() + delta.y() - workspace.bottom();
    return delta;
}

int wrapRotation(int degrees)
{
    // The remainder keeps the sign of its left operand, so both ends need a correction: 540 gives
    // 180, -270 gives 90, and -180 gives 180.
    int wrapped = degrees % 360;
    if (wrapped > 180)
        wrapped -= 360;
    else if (wrapped <= -180)
        wrapped += 360;
    return wrapped;
}

QPointF toGroupFrame(const QPointF &delta, int groupRotation)
{
    // Without a turn the delta comes back exactly, free of rounding from the sine and cosine.
    if (groupRotation == 0)
        return delta;
    // The angle is negated because the group's turn is being undone: in a group turned by 90
    // degrees, a plan delta of (0, 10) becomes (10, 0).
    const double a = -groupRotation * 0.017453292519943295;
    return {delta.x() * std::cos(a) - delta.y() * std::sin(a), delta.x() * std::sin(a) + delta.y() * std::cos(a)};
}

QPointF offsetInGroup(const QPointF &planOffset, const ShowObjects::GroupTransformation &group)
{
    // The inverse of the group's steps in fixtureLayerPlanRect: the layer's origin (its offset
    // plus half a pitch) is turned back about the anchor, then the group's move is taken off.
    const double half = ShowValues::currentPixelPitch() / 2;
    // With a pitch of 10, anchor (100, 0), group offset (20, 0) and a turn of 90 degrees, a plan
    // offset of (95, 5) has its origin at (100, 10). That turns back to (110, 0), loses the
    // group's move to become (90, 0), and gives the offset (85, -5).
    const QPointF origin = planOffset + QPointF(half, half);
    const QPointF anchor = group.rotationAnchor;
    return toGroupFrame(origin - anchor, group.rotation) + anchor - group.offset - QPointF(half, half);
}

QRectF fixtureLayersPlanRect(const ShowObjects::Fixture &fixture, const std::vector<int> &layers, uint32_t presetId,
                             const FixtureLibrary *library)
{
    QRectF united;
    // Layers that are not drawn come back null and are passed over, and an empty list gives a null
    // result. The union is one rectangle, so it also covers any gap between the layers.
    for (int layer : layers) {
        const QRectF rect = fixtureLayerPlanRect(fixture, layer, presetId, library);
        if (!rect.isNull())
            united = united.isNull() ? rect : united.united(rect);
    }
    return united;
}

QRectF fixtureIdBoundingRect(uint32_t fixtureId, uint32_t presetId, bool rotateLayers, bool rotateGroup, bool local,
                             const FixtureLibrary *library)
{
    const Archive::ObjectPtr object = showObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId, true);
    const auto *fixture = dynamic_cast<const ShowObjects::Fixture *>(object.get());
    if (!fixture)
        return QRectF();
    return fixtureBoundingRect(*fixture, presetId, rotateLayers, rotateGroup, local, library);
}

QRectF fixtureLayerRectFromTemplate(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels,
                                    const QVector<QPointF> &positions)
{
    // The positions replace the pixel count for a flexible layer; without any, it is measured like
    // a plain grid. Checking the layer index is left to the caller, as layerPlanRect and
    // fixtureLayerPlanRect do.
    if (fixtureTemplate.layerShape(layer) == FixtureTemplate::Shape_FLEXIBLE && !positions.isEmpty())
        return flexiblePixelsRect(positions, flexiblePixelCell(fixtureTemplate, layer));
    const QSizeF size = fixtureTemplate.layerPhysicalSize(layer, pixels);
    // The reference point comes from the template's own pixel counts.
    return QRectF(fixtureTemplate.layerReferencePoint(layer, std::nullopt), size);
}

QRectF fixtureLayerRect(const ShowObjects::Fixture &fixture, int layer, const FixtureLibrary *library)
{
    const FixtureTemplate *fixtureTemplate = libraryOrDefault(library).findTemplate(fixture.fixTypeKey);
    if (!fixtureTemplate)
        return QRectF();
    return fixtureLayerRectFromTemplate(*fixtureTemplate, layer, fixtureLayerPixelSize(fixture, layer, fixtureTemplate),
                                        flexiblePixelPositions(fixture));
}

QSizeF flexiblePixelCell(const FixtureTemplate &fixtureTemplate, int layer)
{
    return QSizeF(fixtureTemplate.layerHorizontalPixelPitch(layer), fixtureTemplate.layerVerticalPixelPitch(layer));
}

QRectF flexiblePixelsRect(const QVector<QPointF> &positions, const QSizeF &pixelSize)
{
    if (positions.isEmpty())
        return QRectF();
    const double w = pixelSize.width();
    const double h = pixelSize.height();
    // The bounds start from the first pixel, with its far edges one cell further on, so a single
    // pixel already has its full size.
    double a = positions.first().x();
    double b = positions.first().y();
    double c = a + w;
    double e = b + h;
    for (const QPointF &p : positions) {
        a = std::min(a, p.x());
        b = std::min(b, p.y());
        c = std::max(c, p.x() + w);
        e = std::max(e, p.y() + h);
    }
    // The loop treated each position as a pixel's top-left corner; half a cell taken off centres
    // the pixels on their positions. Positions (0, 0) and (30, 10) with cells of 10 by 10 give a
    // rectangle at (-5, -5) of 40 by 20.
    return QRectF(a - w / 2, b - h / 2, c - a, e - b);
}

bool firstFixtureIsGrouped(const Pylon::bitvector &fixtureIds)
{
    const uint64_t first = fixtureIds.findFromWord(0);
    if (first == Pylon::bitvector::none)
        return false;
    // Only this first fixture decides; the other set bits are not looked at. The lookup passes
    // false to read the committed fixture, where the other fixture lookups here pass true.
    const Archive::ObjectPtr object = showObject(ShowObjects::FIXTURE_ARRAY_ID, int64_t(first), false);
    const auto *fixture = dynamic_cast<const ShowObjects::Fixture *>(object.get());
    return fixture && fixture->groupId != kNoGroup;
}

QSize placedLayerPixelSize(const FixtureTemplate &fixtureTemplate, int layer, const QSize &chosen)
{
    // QSize counts as empty when either side is zero or less, so a choice of 16 by 0 also falls
    // back to the template.
    return chosen.isEmpty() ? fixtureTemplate.layerPixelSize(layer, std::nullopt) : chosen;
}

QSize fixtureLayerPixelSize(const ShowObjects::Fixture &fixture, int layer, const FixtureTemplate *fixtureTemplate)
{
    // The fixture's list may be shorter than the template's layer count, in which case the
    // template fills in. An entry that exists is returned as it stands, even if it is empty.
    if (layer >= 0 && layer < fixture.pixelSize.size())
        return fixture.pixelSize[layer];
    if (!fixtureTemplate)
        return QSize(0, 0);
    return QSize(fixtureTemplate->layerHorizontalPixels(layer), fixtureTemplate->layerVerticalPixels(layer));
}

QVector<QPointF> flexiblePixelPositions(const ShowObjects::Fixture &fixture)
{
    // The positions keep the order of the stored pixels. An empty result tells the callers above
    // to measure the layer by its pixel count instead.
    QVector<QPointF> positions;
    positions.reserve(fixture.flexiFixInfo.pixels.size());
    for (const ShowObjects::PixelData &pixel : fixture.flexiFixInfo.pixels)
        positions.append(QPointF(pixel.x, pixel.y));
    return positions;
}
