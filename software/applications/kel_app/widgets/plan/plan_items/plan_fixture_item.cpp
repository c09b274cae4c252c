/*
 * Keeps the state that plan items of different shapes share: ids, lock and selection flags,
 * transform and number label. initFromFixture drives the setup by setting ids and flags first,
 * then calling the virtual hooks that subclasses fill in, and finally taking the transform from
 * the geometry cache. Painting is passed to the subclass together with the render settings.
 * Subclasses influence the label through layerRect, isStrip and showsNumberByDefault.
 */
#include "plan_fixture_item.h"

#include "fixture_render_settings.h"

#include "kel_app/main/geometry_cache.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>
#include <limits>

const FixtureTemplate *templateOf(const ShowObjects::Fixture &fixture)
{
    return FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
}

PlanFixtureItem::PlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_settings(settings)
{
    setFlag(ItemIsSelectable);
    m_label.text.setPerformanceHint(QStaticText::AggressiveCaching);
    m_label.text.setTextOption(QTextOption(Qt::AlignCenter));
}

PlanFixtureItem::~PlanFixtureItem() = default;

bool PlanFixtureItem::handleMousePress(QGraphicsSceneMouseEvent *) { return false; }
void PlanFixtureItem::handleMouseMove(QGraphicsSceneMouseEvent *) {}
void PlanFixtureItem::handleMouseRelease(QGraphicsSceneMouseEvent *) {}
void PlanFixtureItem::applyTemplate(const FixtureTemplate &, const QSize &) {}
void PlanFixtureItem::applyFixture(const ShowObjects::Fixture &) {}
void PlanFixtureItem::applyFixtureGeometry(const ShowObjects::Fixture &) {}
void PlanFixtureItem::applyCachedGeometry(GeometryCache &) {}
bool PlanFixtureItem::isStrip() const { return false; }

void PlanFixtureItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // An item without render settings paints nothing.
    if (m_settings)
        paintWith(*m_settings, painter);
}

void PlanFixtureItem::setIds(int fixtureId, int groupId, int layer)
{
    m_fixtureId = fixtureId;
    m_groupId = groupId;
    m_layer = layer;
}

void PlanFixtureItem::initFromFixture(uint32_t fixtureId, const ShowObjects::Fixture &fixture, int layer)
{
    // A group id with all 32 bits set means no group and becomes -1.
    const int groupId = fixture.groupId == 0xFFFFFFFFu ? -1 : int(fixture.groupId);
    // The order matters. Hooks read layer() and isSplit(), so ids and split state come before
    // showsNumberByDefault and applyFixture. The transform comes last because it needs the fixture
    // id.
    setIds(int(fixtureId), groupId, layer);
    m_multiLayer = fixture.layerCount(&FixtureLibrary::instance()) > 1;
    m_split = fixture.split;
    m_label.visible = showsNumberByDefault();
    applyFixture(fixture);
    applyFixtureState(fixture);
    applyCachedTransform();
}

void PlanFixtureItem::initFromTemplate(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels)
{
    // The fixture id is left at -1, so a later applyCachedTransform does nothing for a fresh
    // template item.
    m_layer = layer;
    m_multiLayer = fixtureTemplate.numLayers() > 1;
    m_label.visible = showsNumberByDefault();
    applyTemplate(fixtureTemplate, pixels);
}

void PlanFixtureItem::applyFixtureState(const ShowObjects::Fixture &fixture)
{
    m_locked = fixture.locked;
    // Splitting can change whether a layer shows its number: a rectangular layer 1 shows it only
    // while split. Visibility is reset to the default here, replacing a value set through
    // numberLabel().
    if (fixture.split != m_split) {
        m_split = fixture.split;
        m_label.visible = showsNumberByDefault();
        relayoutLabel();
    }
    applyFixtureGeometry(fixture);
}

void PlanFixtureItem::applyCachedTransform()
{
    applyCachedTransform(GeometryCache::instance());
}

void PlanFixtureItem::applyCachedTransform(GeometryCache &cache)
{
    if (m_fixtureId < 0)
        return;
    setTransform(cache.layerRecord(uint32_t(m_fixtureId), true, m_layer));
    m_rotation = int16_t(cache.layerRotation(uint32_t(m_fixtureId), m_layer));
    applyCachedGeometry(cache);
    update();
}

void PlanFixtureItem::setLabelValue(double value)
{
    // Infinity equals itself, so setting "no number" twice also stops here.
    if (value == m_label.value)
        return;
    m_label.value = value;
    // Infinity gives an empty text. Six significant digits turn 12.50 into "12.5" and 1234567 into
    // "1.23457e+06".
    m_label.text.setText(std::isinf(value) ? QString() : QString::number(value, 'g', 6));
    relayoutLabel();
}

void PlanFixtureItem::relayoutLabel()
{
    layoutNumberLabel(layerRect().size(), isStrip());
    update();
}

void PlanFixtureItem::layoutNumberLabel(const QSizeF &size, bool strip)
{
    // A strip's number may use the full short side. With a ratio of 0.4, a 500 by 100 layer gets
    // 40 pixels, or 100 if it is a strip.
    const double factor = strip ? 1.0 : labelTextRatio();
    // Clamped before it becomes an int: an item larger than any int (or one whose size is no
    // number) gets the largest label there is, or none.
    const double pixels = std::min(size.width(), size.height()) * factor;
    m_label.pixelSize = pixels > 0 ? int(std::min(pixels, double(std::numeric_limits<int>::max()))) : 0;
    m_label.upright = !strip;
    // The text is centred within this width, so a strip centres its number along the long side.
    m_label.text.setTextWidth(strip ? std::max(size.width(), size.height()) : size.width());
}

double PlanFixtureItem::labelTextRatio()
{
    // Measured once, at the first call, so a later change of the default font has no effect. For a
    // text 36 wide and 15 high the diagonal is 39 and the ratio about 0.38.
    static const double ratio = [] {
        const QFontMetricsF metrics(QGuiApplication::font());
        const double w = metrics.boundingRect(QStringLiteral("0000000")).width();
        const double h = metrics.height();
        return w > 0 ? std::sin(std::atan(h / w)) : 0.1;
    }();
    return ratio;
}

void PlanFixtureItem::setGroupSelected(bool on)
{
    // An unchanged value schedules no repaint; the two setters below do the same.
    if (on == m_groupSelected)
        return;
    m_groupSelected = on;
    update();
}

void PlanFixtureItem::setPartlySelected(bool on)
{
    if (on == m_partlySelected)
        return;
    m_partlySelected = on;
    update();
}

void PlanFixtureItem::setHighlight(int state)
{
    if (state == m_highlight)
        return;
    m_highlight = state;
    update();
}
