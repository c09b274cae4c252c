/*
 * Draws a group's outline on the plan, together with its rotation anchor and the plan's tool tip.
 * setGroup() copies id, colour and lock state into the outline and its anchor, then
 * updateGeometry() fetches the polygon and rotation centre from the geometry cache. Later moves of
 * the group need only updateGeometry(). The anchor is a child item, so it follows the outline and
 * is deleted with it.
 */
#include "kel_plan_group.h"

#include "plan_units.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/icons/icon_registry.h"
#include "show_objects/objects/groups/group.h"

#include <QBrush>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWindow>
#include <cmath>

namespace {
constexpr int kLockIconId = 63;
}

KELPlanGroup::KELPlanGroup(QGraphicsItem *parent)
    : QGraphicsItem(parent), m_lockIcon(Icons::icon(kLockIconId)), m_anchor(new KELPlanGroupAnchor(this))
{
    setFlag(ItemIsSelectable);
    m_pen = QPen(QBrush(Qt::black), 3, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin);
    // A cosmetic pen keeps its width of 3 pixels at any zoom.
    m_pen.setCosmetic(true);
    m_anchor->setVisible(false);
}

void KELPlanGroup::setGroup(uint32_t groupId, const ShowObjects::Group &group)
{
    m_groupId = int(groupId);
    m_locked = group.locked;
    // The bytes are read as red, green, blue and alpha, so the fourth sets the outline's opacity.
    const QColor colour(group.colour.bytes[0], group.colour.bytes[1], group.colour.bytes[2], group.colour.bytes[3]);
    m_pen.setColor(colour);
    m_anchor->groupId = int(groupId);
    m_anchor->colour = colour;
    m_anchor->locked = group.locked;
    // Comes last because it looks the group up by the id stored above.
    updateGeometry();
}

void KELPlanGroup::updateGeometry()
{
    prepareGeometryChange();
    if (m_groupId < 0)
        return;
    GeometryCache &cache = GeometryCache::instance();
    const QPolygonF polygon = cache.groupOutline(uint32_t(m_groupId));
    // With no outline in the cache the previous bounds, path and anchor position stay in use.
    if (polygon.isEmpty())
        return;
    m_bounds = polygon.boundingRect();
    m_outline = QPainterPath();
    m_outline.addPolygon(polygon);
    // addPolygon() leaves the path open; without this the edge from the last point to the first
    // could be missing.
    m_outline.closeSubpath();
    // Puts a dragged anchor back on the cached centre.
    m_anchor->setPos(cache.groupRotationCentre(uint32_t(m_groupId)));
    update();
}

void KELPlanGroup::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_outline);
    if (!m_locked || m_groupId < 0)
        return;
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const QRectF bounds = GeometryCache::instance().groupBoundingRect(uint32_t(m_groupId));
    const double a = std::min(bounds.width(), bounds.height());
    // Dividing by the level of detail turns pixels into item units. At 2 the limit is 10 units: a
    // larger group gets a 10 unit icon centred 7 units in from its lower left corner, while one
    // with a shorter side of 6 gets a 6 unit icon flush in that corner.
    const double limit = 20 / lod;
    const double side = a <= limit ? a : limit;
    const double inset = a <= limit ? a / 2 : 14 / lod;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = m_lockIcon.pixmap(scaledSize(QSize(16, 16), ratio));
    pixmap.setDevicePixelRatio(ratio);
    const QPointF centre(bounds.left() + inset, bounds.bottom() - inset);
    painter->drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), pixmap, pixmap.rect());
}

QVariant KELPlanGroup::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // This change arrives after the selection has switched, so the value is the new state.
    if (change == ItemSelectedHasChanged)
        m_anchor->setVisible(value.toBool());
    return QGraphicsItem::itemChange(change, value);
}

KELPlanGroupAnchor::KELPlanGroupAnchor(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setFlag(ItemIsMovable);
    setFlag(ItemIgnoresTransformations);
}

QPainterPath KELPlanGroupAnchor::shape() const
{
    QPainterPath path;
    path.addEllipse(boundingRect());
    return path;
}

void KELPlanGroupAnchor::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(locked ? QBrush(colour) : QBrush(Qt::NoBrush));
    // Radius 5 plus half the pen around 0.5 reaches from -5 to 6, which just fills boundingRect().
    // A larger circle needs a larger rectangle there.
    painter->drawEllipse(QPointF(0.5, 0.5), 5, 5);
    if (!locked) {
        painter->drawLine(QPointF(0.5, -4.5), QPointF(0.5, 4.5));
        painter->drawLine(QPointF(-4.5, 0.5), QPointF(4.5, 0.5));
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

KELPlanToolTip::KELPlanToolTip(QGraphicsItem *parent)
    : QGraphicsRectItem(parent), m_text(new QGraphicsSimpleTextItem(this))
{
    setFlag(ItemIgnoresTransformations);
    setFlag(ItemIgnoresParentOpacity);
    setBrush(QColor(166, 186, 207));
    QFont font = m_text->font();
    font.setBold(true);
    m_text->setFont(font);
    m_text->setPos(3, 3);
}

void KELPlanToolTip::setCorner(int corner)
{
    m_corner = corner;
    layout();
}

void KELPlanToolTip::setText(const QString &text)
{
    m_text->setText(text);
    layout();
}

QString KELPlanToolTip::text() const
{
    return m_text->text();
}

// The corner names the side on which the box lies from the item's position: 0 above left, 1 above
// right, 2 below left, others below right. A text of 60 by 14 gives a box of 65 by 19; for corner
// 0 it starts at (-65, -19) and the text at (-62, -16). It must run after each change of text or
// corner, as both move the box.
void KELPlanToolTip::layout()
{
    const QRectF textRect = m_text->boundingRect();
    QRectF box(0, 0, textRect.width() + 5, textRect.height() + 5);
    switch (m_corner) {
    case 0: box.moveBottomRight(QPointF(0, 0)); break;
    case 1: box.moveBottomLeft(QPointF(0, 0)); break;
    case 2: box.moveTopRight(QPointF(0, 0)); break;
    default: box.moveTopLeft(QPointF(0, 0)); break;
    }
    setRect(box);
    m_text->setPos(box.topLeft() + QPointF(3, 3));
}
