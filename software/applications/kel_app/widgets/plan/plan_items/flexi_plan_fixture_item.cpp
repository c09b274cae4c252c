/*
 * Represents a fixture whose pixels are placed one by one, and lets the user drag or nudge them
 * along the run. m_pixels holds their centres in item coordinates; applyFixtureGeometry fills it
 * from the show, edits change it at once, and commitPixels sends the whole list back as a command.
 * A drag goes from press, which picks the pixel and reads the preferences, through moves that
 * limit its distance to its neighbours, to the release, which commits. Pixel 0 is the item's
 * origin, so moving it moves the fixture itself. m_sequence goes along with each command and is
 * raised around edits.
 */
#include "flexi_plan_fixture_item.h"

#include "fixture_render_settings.h"

#include "kel_selection_manager.h"
#include "selection_keys.h"

#include "archive_commands/archive_command_functions.h"
#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"
#include "plan_units.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kPlanOrigin = 1;

bool preference(int id, bool fallback)
{
    const QVariant value = PreferencesManager::instance()->value(id);
    // An unset preference gives an invalid variant, which toBool would read as false, so the
    // fallback is used.
    return value.isValid() ? value.toBool() : fallback;
}

// Pixel keys exist for fixtures below 2000 and pixels below 4096 only.
bool hasPixelKey(int fixtureId, int pixel)
{
    // The signs are tested before the casts, since a negative number would become a huge unsigned
    // one.
    const bool ok = fixtureId >= 0 && uint64_t(fixtureId) < SelectionKeys::fixtureCount && pixel >= 0 &&
                    uint64_t(pixel) < SelectionKeys::pixelsPerFixture;
    // Shared by all items, so the warning is logged once per run and not on each click.
    static bool warned = false;
    if (!ok && !warned) {
        warned = true;
        Pylon::logPrint(Pylon::LogSystemWarning, "Fixture %d pixel %d has no selection key\n", fixtureId, pixel);
    }
    return ok;
}

QPointF toPoint(const FlexiPixel &p)
{
    return QPointF(p.x, p.y);
}

bool fuzzyEqualRects(const QRectF &a, const QRectF &b)
{
    // qFuzzyCompare works relative to the size of its arguments and fails when one of them is 0,
    // so both sides are raised by 1.
    return qFuzzyCompare(a.x() + 1, b.x() + 1) && qFuzzyCompare(a.y() + 1, b.y() + 1) &&
           qFuzzyCompare(a.width() + 1, b.width() + 1) && qFuzzyCompare(a.height() + 1, b.height() + 1);
}

} // namespace

// Until a fixture's geometry is applied, the distance between pixels is practically unlimited.
FlexiPlanFixtureItem::FlexiPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : PlanFixtureItem(settings, parent), m_maxSpacing(DBL_MAX)
{
}

void FlexiPlanFixtureItem::applyRect(const QRectF &rect)
{
    if (fuzzyEqualRects(rect, m_rect))
        return;
    // The scene has to hear of the change while boundingRect still gives the old rectangle, or its
    // index would go stale.
    prepareGeometryChange();
    m_rect = rect;
    m_shapePath = QPainterPath();
    m_shapePath.addRect(rect);
    relayoutLabel();
}

// A pixel of a run is one pixel of its layer, whatever length the layer's own count gives it.
void FlexiPlanFixtureItem::applyTemplate(const FixtureTemplate &t, const QSize &)
{
    const double p = ShowValues::currentPixelPitch();
    const QSizeF physical = flexiblePixelCell(t, layer());
    m_pixelSize = QSizeF(std::max(physical.width(), p), std::max(physical.height(), p));
    // A template has no run yet, so it shows one enabled pixel at the origin with the rectangle
    // centred on it: a pixel of 10 by 10 gives (-5, -5, 10, 10).
    m_pixels = {FlexiPixel{0, 0, true}};
    applyRect(QRectF(-m_pixelSize.width() / 2, -m_pixelSize.height() / 2, m_pixelSize.width(), m_pixelSize.height()));
}

void FlexiPlanFixtureItem::applyFixture(const ShowObjects::Fixture &fixture)
{
    const FixtureTemplate *t = templateOf(fixture);
    const double p = ShowValues::currentPixelPitch();
    // Stays at its default of -1 by -1 when the template is not found, so the pixel pitch wins in
    // both maximums below.
    QSizeF physical;
    if (t)
        physical = flexiblePixelCell(*t, layer());
    m_pixelSize = QSizeF(std::max(physical.width(), p), std::max(physical.height(), p));
}

void FlexiPlanFixtureItem::applyFixtureGeometry(const ShowObjects::Fixture &fixture)
{
    m_pixels.clear();
    m_pixels.reserve(fixture.flexiFixInfo.pixels.size());
    for (const ShowObjects::PixelData &p : fixture.flexiFixInfo.pixels)
        m_pixels.append(FlexiPixel{p.x, p.y, p.dotEnabled});
    m_maxSpacing = fixture.flexiFixInfo.maxPixelSpacing;
    // The new list may be shorter; an index past its end would make refreshNeighbours read outside
    // it.
    if (m_currentPixel >= m_pixels.size())
        m_currentPixel = -1;
    // The neighbours are cached copies and must follow the new positions before the next edit is
    // limited by them.
    refreshNeighbours();
    applyRect(fixtureLayerRect(fixture, layer()));
}

void FlexiPlanFixtureItem::paintWith(FixtureRenderSettings &settings, QPainter *painter)
{
    settings.drawFlexible(*this, painter);
}

void FlexiPlanFixtureItem::setPixelEditing(bool on)
{
    if (on == m_pixelEditing)
        return;
    m_pixelEditing = on;
    update();
}

int FlexiPlanFixtureItem::pixelAt(const QPointF &point) const
{
    const double w = m_pixelSize.width() / 2;
    const double h = m_pixelSize.height() / 2;
    // Runs backwards because later pixels are painted over earlier ones, so the topmost pixel
    // under the point is found.
    for (int i = m_pixels.size() - 1; i >= 0; --i) {
        const FlexiPixel &p = m_pixels[i];
        // Left and top edges belong to the cell, right and bottom do not, so two touching pixels
        // never both match: a width of 10 around 0 covers -5 up to, but not including, 5.
        if (point.x() >= p.x - w && point.x() < p.x + w && point.y() >= p.y - h && point.y() < p.y + h)
            return i;
    }
    return -1;
}

QVector<QRectF> FlexiPlanFixtureItem::pixelCells() const
{
    QVector<QRectF> cells;
    // The cells keep the order of m_pixels, so a cell's index is also its pixel's index when
    // painting.
    cells.reserve(m_pixels.size());
    for (const FlexiPixel &p : m_pixels)
        cells.append(QRectF(p.x - m_pixelSize.width() / 2, p.y - m_pixelSize.height() / 2, m_pixelSize.width(),
                            m_pixelSize.height()));
    return cells;
}

bool FlexiPlanFixtureItem::isPixelEnabled(int index) const
{
    return index >= 0 && index < m_pixels.size() && m_pixels[index].enabled;
}

QPointF FlexiPlanFixtureItem::currentPixelPosition() const
{
    return (m_currentPixel >= 0 && m_currentPixel < m_pixels.size()) ? toPoint(m_pixels[m_currentPixel]) : QPointF();
}

void FlexiPlanFixtureItem::refreshNeighbours()
{
    if (m_currentPixel < 0)
        return;
    // At either end of the run one of the two points keeps its former value; constrainPixel does
    // not read that one there.
    if (m_currentPixel > 0)
        m_previousPixel = toPoint(m_pixels[m_currentPixel - 1]);
    if (m_currentPixel + 1 < m_pixels.size())
        m_nextPixel = toPoint(m_pixels[m_currentPixel + 1]);
}

void FlexiPlanFixtureItem::setCurrentPixel(int index)
{
    ++m_sequence;
    // An index out of range means no current pixel, so the edit methods can rely on any index from
    // 0 up being valid.
    m_currentPixel = (index >= 0 && index < m_pixels.size()) ? index : -1;
    refreshNeighbours();
}

void FlexiPlanFixtureItem::selectCurrentPixel()
{
    KELSelectionManager *manager = KELSelectionManager::instance();
    if (!manager || !hasPixelKey(fixtureId(), m_currentPixel))
        return;
    manager->selectFlexiPixel(uint32_t(fixtureId()), uint32_t(m_currentPixel), SelectionManager::Select);
}

void FlexiPlanFixtureItem::stepCurrentPixel(bool forward)
{
    if (m_currentPixel < 0 || m_pixels.isEmpty())
        return;
    // Cleared first, so that the selection made at the end holds only the new pixel.
    if (KELSelectionManager *manager = KELSelectionManager::instance())
        manager->clearSelection(SelectionKeys::fixtureArray);
    const int count = m_pixels.size();
    // Wraps round at both ends. With 5 pixels, forward from 4 gives 0 and back from 0 gives (0 +
    // 4) % 5 = 4; adding the count keeps the remainder from going negative.
    setCurrentPixel(forward ? (m_currentPixel + 1) % count : (m_currentPixel + count - 1) % count);
    update();
    selectCurrentPixel();
}

bool FlexiPlanFixtureItem::handleMousePress(QGraphicsSceneMouseEvent *event)
{
    if (!m_pixelEditing)
        return false;
    const QPointF point = mapFromScene(event->scenePos());
    const int index = pixelAt(point);
    // A press beside the pixels is not consumed, and the current pixel stays as it was.
    if (index < 0)
        return false;
    m_mouseButtons = int(event->buttons());
    // Pressing the current pixel again keeps the selection and only starts a new drag.
    if (index != m_currentPixel) {
        if (KELSelectionManager *manager = KELSelectionManager::instance())
            manager->clearSelection(SelectionKeys::fixtureArray);
        setCurrentPixel(index);
        update();
        selectCurrentPixel();
    }
    // Remembers where in the pixel it was grabbed, so it does not jump to the cursor. A pixel at
    // (10, 0) grabbed at (12, 1) gives (2, 1), which each move subtracts again.
    m_dragOffset = point - toPoint(m_pixels[index]);
    // Read once per press, so both settings stay the same for the whole drag.
    m_snap = preference(PreferencesManager::PlanSnapFlexibleFixtures, false);
    m_follow = preference(PreferencesManager::PlanFlexibleFixtureFollow, true);
    m_moved = false;
    return true;
}

bool FlexiPlanFixtureItem::editingBlocked() const
{
    if (fixtureId() < 0)
        return false;
    const auto fixture = Archive::objectCast<ShowObjects::Fixture>(showObject(1, fixtureId(), false));
    if (!fixture)
        return false;
    // A lock on the fixture or on its group blocks editing. An item without a fixture, or whose
    // fixture is not found, is not blocked.
    if (fixture->locked)
        return true;
    if (fixture->groupId == 0xFFFFFFFFu)
        return false;
    const auto group = Archive::objectCast<ShowObjects::Group>(showObject(6, fixture->groupId, false));
    return group && group->locked;
}

void FlexiPlanFixtureItem::moveFollowing(int from, const QPointF &delta)
{
    for (int i = from; i < m_pixels.size(); ++i) {
        m_pixels[i].x += delta.x();
        m_pixels[i].y += delta.y();
    }
}

void FlexiPlanFixtureItem::handleMouseMove(QGraphicsSceneMouseEvent *event)
{
    // Only a press with the left button alone drags; a second button held at the press rules it
    // out.
    if (m_currentPixel < 0 || editingBlocked() || m_mouseButtons != int(Qt::LeftButton))
        return;
    QPointF target = mapFromScene(event->scenePos()) - m_dragOffset;
    if (m_snap)
        target = snapToPixelGrid(target, ShowValues::currentPixelPitch());
    // When pixel 0 moves and the others follow, all distances stay the same, so there is nothing
    // to limit.
    if (!(m_currentPixel == 0 && m_follow)) {
        target = constrainPixel(target);
        if (target.isNull())
            return;
    }
    // Must be taken before the pixel is overwritten, because currentPixelPosition reads the same
    // list.
    const QPointF delta = target - currentPixelPosition();
    m_pixels[m_currentPixel].x = target.x();
    m_pixels[m_currentPixel].y = target.y();
    // The earlier pixels stay; those after the moved one shift by the same amount and keep their
    // shape.
    if (m_follow && (!qFuzzyCompare(delta.x() + 1, 1) || !qFuzzyCompare(delta.y() + 1, 1)))
        moveFollowing(m_currentPixel + 1, delta);
    m_moved = true;

    prepareGeometryChange();
    const QRectF around = pixelsRect();
    if (around != m_rect) {
        m_rect = around;
        m_shapePath = QPainterPath();
        m_shapePath.addRect(around);
        relayoutLabel();
        // Only a grouped item passes its changed rectangle on to the geometry cache during the
        // drag.
        if (groupId() >= 0)
            GeometryCache::instance().setLayerRect(uint32_t(fixtureId()), around);
    }
    update();
}

QRectF FlexiPlanFixtureItem::pixelsRect() const
{
    if (m_pixels.isEmpty())
        return QRectF();
    // The extremes are gathered as if each position were a top left corner, and the result then
    // moves back by half a pixel. Pixels of size 10 at (0, 0) and (30, 0) give a width of 40,
    // starting at (-5, -5).
    double left = DBL_MAX, top = DBL_MAX, right = -DBL_MAX, bottom = -DBL_MAX;
    for (const FlexiPixel &p : m_pixels) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x + m_pixelSize.width());
        bottom = std::max(bottom, p.y + m_pixelSize.height());
    }
    return QRectF(left, top, right - left, bottom - top)
        .translated(-m_pixelSize.width() / 2, -m_pixelSize.height() / 2);
}

void FlexiPlanFixtureItem::movePixelZero(const QPointF &offset, bool keepOthersOnPlan)
{
    const auto fixture = Archive::objectCast<ShowObjects::Fixture>(showObject(1, fixtureId(), false));
    if (!fixture)
        return;
    // Layer 0 sets the reference, and all layers move by the same difference, so their places
    // relative to each other are kept.
    const QPointF position = fixture->presetLayerOffset(0, 0, false);
    const QPointF moved(position.x() + double(float(offset.x())), position.y() + double(float(offset.y())));
    FixtureOperations::MoveList moves;
    FixtureOperations::LayerOffsets layers;
    for (int i = 0; i < fixture->layerCount(); ++i)
        layers.append({uint32_t(i), fixture->presetLayerOffset(0, i, false) + (moved - position)});
    moves.append({uint32_t(fixtureId()), layers});
    ArchiveCommands::moveFixture(moves, m_sequence, kPlanOrigin);
    // Positions are relative to pixel 0, so when the origin moves, the others must move back by as
    // much. If pixel 0 goes to (4, 0), a pixel at (30, 0) becomes (26, 0) and stays put on the
    // plan.
    if (keepOthersOnPlan) {
        for (int i = 1; i < m_pixels.size(); ++i) {
            m_pixels[i].x -= offset.x();
            m_pixels[i].y -= offset.y();
        }
    }
    m_pixels[0].x = 0;
    m_pixels[0].y = 0;
    // The pixel list that callers commit next gets another sequence number than the move.
    ++m_sequence;
    refreshNeighbours();
}

void FlexiPlanFixtureItem::commitPixels()
{
    QVector<ShowObjects::PixelData> list;
    list.reserve(m_pixels.size());
    for (const FlexiPixel &p : m_pixels)
        list.append(ShowObjects::PixelData{p.x, p.y, p.enabled});
    ArchiveCommands::setFlexiFixCustomPixels(uint32_t(fixtureId()), list, m_sequence);
}

void FlexiPlanFixtureItem::handleMouseRelease(QGraphicsSceneMouseEvent *event)
{
    // A click without movement sends no command.
    if (m_moved) {
        ++m_sequence;
        // True suits both modes. With follow on, a drag of 4 has already taken the next pixel from
        // 30 to 34, and the subtraction brings it back to 30; with follow off, it goes from 30 to
        // 26.
        if (m_currentPixel == 0 && !toPoint(m_pixels[0]).isNull())
            movePixelZero(toPoint(m_pixels[0]), true);
        commitPixels();
        ++m_sequence;
        m_moved = false;
    }
    m_mouseButtons = int(event->buttons());
    m_dragOffset = QPointF();
}

void FlexiPlanFixtureItem::nudgeCurrentPixel(int key)
{
    if (m_currentPixel < 0 || editingBlocked())
        return;
    const bool follow = preference(PreferencesManager::PlanFlexibleFixtureFollow, true);
    // A nudge comes without a press, so the preference is read anew and stored for constrainPixel.
    m_follow = follow;
    const double p = ShowValues::currentPixelPitch();
    // Holds the step in screen axes at first. With the item rotated by 90, Right gives (p, 0),
    // which the inverse rotation turns into (0, -p) in item coordinates.
    QPointF step;
    switch (key) {
    case Qt::Key_Left: step = QPointF(-p, 0); break;
    case Qt::Key_Up: step = QPointF(0, -p); break;
    case Qt::Key_Right: step = QPointF(p, 0); break;
    case Qt::Key_Down: step = QPointF(0, p); break;
    default: return;
    }
    // Arrows move in screen directions, whatever the item's rotation.
    step = QTransform().rotate(-itemRotation()).map(step);
    const QPointF current = currentPixelPosition();
    QPointF target = current + step;
    if (!(m_currentPixel == 0 && follow)) {
        target = constrainPixel(target);
        if (target.isNull())
            return;
    }
    // A step that the limit cancels completely sends no command.
    if (target == current)
        return;
    const QPointF delta = target - current;
    if (m_currentPixel != 0) {
        m_pixels[m_currentPixel].x = target.x();
        m_pixels[m_currentPixel].y = target.y();
        if (follow)
            moveFollowing(m_currentPixel + 1, delta);
        refreshNeighbours();
    } else {
        m_pixels[0].x = delta.x();
        m_pixels[0].y = delta.y();
        // Unlike in a drag, the followers have not been shifted here. With follow on they keep
        // their relative positions and travel with the fixture; with follow off they are moved
        // back to stay in place.
        movePixelZero(delta, !follow);
    }
    commitPixels();
}

bool FlexiPlanFixtureItem::withinSpacing(const QPointF &a, const QPointF &b) const
{
    return QLineF(a, b).length() <= m_maxSpacing;
}

QPointF FlexiPlanFixtureItem::constrainPixel(const QPointF &target) const
{
    const QPointF neighbour = m_currentPixel != 0 ? m_previousPixel : m_nextPixel;
    const bool first = m_currentPixel == 0;
    const bool last = m_currentPixel == m_pixels.size() - 1;
    // A single pixel has no neighbour and may go anywhere.
    if (m_pixels.size() < 2)
        return target;
    // With follow on, the later pixels move along, so only the distance to the previous one can
    // change. The first pixel is measured against the next one, the last against the previous one.
    if (m_follow || first || last)
        return limitToOneNeighbour(neighbour, target);
    return limitToTwoNeighbours(m_previousPixel, m_nextPixel, target);
}

QPointF FlexiPlanFixtureItem::limitToOneNeighbour(const QPointF &neighbour, const QPointF &target) const
{
    if (withinSpacing(neighbour, target))
        return target;
    if (m_snap)
        return nearestPixelCorner(neighbour, target);
    // The target is pulled back along the straight line to the neighbour: with a limit of 60, a
    // neighbour at (0, 0) and a target at (100, 0), the pixel ends at (60, 0).
    QLineF line(neighbour, target);
    line.setLength(m_maxSpacing);
    return line.p2();
}

QPointF FlexiPlanFixtureItem::limitToTwoNeighbours(const QPointF &previous, const QPointF &next,
                                                  const QPointF &target) const
{
    if (withinSpacing(previous, target) && withinSpacing(next, target))
        return target;
    if (m_snap) {
        const QPointF corner = nearestPixelCorner(previous, target);
        // The corner is chosen by its distance to the previous pixel and then has to suit the next
        // one too. A null point tells the callers that no place fits, and they leave the pixel
        // where it is.
        return (!corner.isNull() && withinSpacing(next, corner)) ? corner : QPointF();
    }
    // `inside` starts halfway between the neighbours, within reach of both if they are at most
    // twice the limit apart. From there the search closes in on the farthest allowed point towards
    // the target.
    QPointF inside = (previous + next) / 2;
    QPointF outside = target;
    QPointF probe = (inside + target) / 2;
    // Bisect towards the target; whole-number probes make the search end.
    for (int guard = 0; guard < 2048; ++guard) {
        if (withinSpacing(previous, probe) && withinSpacing(next, probe))
            inside = probe;
        else
            outside = probe;
        // With neighbours (0, 0) and (40, 0), limit 50 and target (20, 100), the probes go through
        // y = 50, 25, 37, 43, 46, 44 and 45; the next is 45 again, which ends the search at (20,
        // 45).
        const QPointF nextProbe(std::trunc((inside.x() + outside.x()) / 2), std::trunc((inside.y() + outside.y()) / 2));
        if (nextProbe == probe)
            break;
        probe = nextProbe;
    }
    return inside;
}

QPointF FlexiPlanFixtureItem::nearestPixelCorner(const QPointF &neighbour, const QPointF &target) const
{
    const double p = ShowValues::currentPixelPitch();
    QPointF best;
    double bestDistance = DBL_MAX;
    // Tries the four points half a pitch diagonally from the target, rounded to whole numbers, and
    // keeps the nearest one within reach of the neighbour. With pitch 10, limit 48, neighbour (0,
    // 0) and target (50, 0), both points at x = 45 fit.
    for (const QPointF &d : {QPointF(-p / 2, -p / 2), QPointF(p / 2, -p / 2), QPointF(-p / 2, p / 2), QPointF(p / 2, p / 2)}) {
        const QPointF candidate(qRound(target.x() + d.x()), qRound(target.y() + d.y()));
        if (!withinSpacing(neighbour, candidate))
            continue;
        const double distance = QLineF(candidate, target).length();
        // On equal distances the earlier candidate stays, so that example gives (45, -5). If none
        // is within reach, the result is a null point.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}
