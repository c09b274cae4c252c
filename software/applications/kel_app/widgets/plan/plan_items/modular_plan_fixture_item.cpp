/*
 * Divides a rectangular fixture layer into a grid of modules and translates between points, module
 * indices and selection keys. Template or fixture data sets the column and row counts; a new
 * rectangle then triggers updateModules through geometryChanged, which rebuilds the number texts
 * and reloads the selection flags. Presses turn a scene point into a key and hand it to the
 * selection manager, while setSelectedModules copies selection state back into the flags. Indices
 * run row by row from 0, and a key is the fixture id times the keys per fixture, plus the index.
 */
#include "modular_plan_fixture_item.h"

#include "fixture_render_settings.h"

#include "kel_selection_manager.h"
#include "selection_keys.h"

#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <cmath>

namespace {

constexpr int kReplaceSelection = 5;

// The static flag lets one message through per program run, for whichever fixture comes first.
// hasModuleKeys runs on hit tests and updates, so the log would otherwise fill up.
void warnNoModuleKeys(int fixtureId, uint64_t count)
{
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    Pylon::logPrint(Pylon::LogSystemWarning, "Fixture %d: %llu modules per panel have no module selection keys\n",
                    fixtureId, static_cast<unsigned long long>(count));
}

} // namespace

ModularPlanFixtureItem::ModularPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent)
    : RectangularPlanFixtureItem(settings, parent)
{
}

void ModularPlanFixtureItem::applyTemplate(const FixtureTemplate &t, const QSize &pixels)
{
    // The counts must be set before the base call, because that call can reach updateModules
    // through applyRect and geometryChanged. The minimum of 1 keeps moduleSize from dividing by
    // zero.
    m_columns = std::max(1u, t.modulesHorizontal);
    m_rows = std::max(1u, t.modulesVertical);
    RectangularPlanFixtureItem::applyTemplate(t, pixels);
}

void ModularPlanFixtureItem::applyFixture(const ShowObjects::Fixture &fixture)
{
    RectangularPlanFixtureItem::applyFixture(fixture);
    // A missing template leaves a single module, which hasModuleKeys rejects, so such a fixture
    // cannot have modules selected. The grid itself is rebuilt later, when applyFixtureState
    // applies the geometry.
    const FixtureTemplate *t = templateOf(fixture);
    m_columns = t ? std::max(1u, t->modulesHorizontal) : 1;
    m_rows = t ? std::max(1u, t->modulesVertical) : 1;
}

void ModularPlanFixtureItem::applyFixtureGeometry(const ShowObjects::Fixture &fixture)
{
    RectangularPlanFixtureItem::applyFixtureGeometry(fixture);
}

void ModularPlanFixtureItem::paintWith(FixtureRenderSettings &settings, QPainter *painter)
{
    settings.drawModular(*this, painter);
}

void ModularPlanFixtureItem::setModuleMode(bool on)
{
    if (on == m_moduleMode)
        return;
    m_moduleMode = on;
    update();
}

QSizeF ModularPlanFixtureItem::moduleSize() const
{
    return QSizeF(m_rect.width() / m_columns, m_rect.height() / m_rows);
}

bool ModularPlanFixtureItem::hasModuleKeys() const
{
    // Both limits keep a key inside its own fixture's block: a larger count would run into the
    // keys of the next fixture. A panel with one module has no module keys.
    const uint64_t count = moduleCount();
    const bool ok = fixtureId() >= 0 && uint64_t(fixtureId()) < SelectionKeys::fixtureCount && count >= 2 &&
                    count <= SelectionKeys::modulesPerFixture;
    // Items built from a template keep fixture id -1 and are refused without a warning.
    if (!ok && fixtureId() >= 0)
        warnNoModuleKeys(fixtureId(), count);
    return ok;
}

void ModularPlanFixtureItem::updateModules()
{
    const QSizeF module = moduleSize();
    const int count = int(moduleCount());
    const QFontMetricsF metrics(QGuiApplication::font());
    const double w = metrics.boundingRect(QStringLiteral("0000")).width();
    const double h = metrics.height();
    // The sine of the arctangent is the text height over its diagonal. A text 4 wide and 3 high
    // gives about 0.6, so modules of 100 by 50 get labels of about 30.
    m_moduleLabelPixelSize = w > 0 ? int(std::sin(std::atan(h / w)) * std::min(module.width(), module.height())) : 0;
    m_moduleTexts.resize(count);
    for (int i = 0; i < count; ++i) {
        QStaticText &text = m_moduleTexts[i];
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.setTextOption(QTextOption(Qt::AlignCenter));
        // Labels count from 1 although indices count from 0.
        text.setText(QString::number(i + 1));
        text.setTextWidth(module.width());
    }
    // This resizes and clears the flags, so the selection has to be read again from the manager
    // below. Without keys or a manager every flag stays false.
    m_selectedModules.fill(false, count);
    if (hasModuleKeys()) {
        if (KELSelectionManager *manager = KELSelectionManager::instance()) {
            const uint32_t first = uint32_t(fixtureId()) * SelectionKeys::modulesPerFixture;
            for (int i = 0; i < count; ++i)
                m_selectedModules[i] = manager->isSelected(SelectionKeys::moduleArray, first + uint32_t(i));
        }
    }
    if (m_moduleMode)
        update();
}

int ModularPlanFixtureItem::moduleAt(const QPointF &point) const
{
    const QSizeF module = moduleSize();
    if (module.width() <= 0 || module.height() <= 0)
        return -1;
    const QPointF local = point - m_rect.topLeft();
    // With 4 columns and modules of 100 by 50, the local point (250, 60) is in row 1, column 2,
    // giving 1 * 4 + 2 = 6. Truncation goes towards zero, so a point slightly left of or above the
    // grid also yields 0; callers therefore test the rectangle first.
    return int(std::trunc(local.y() / module.height())) * int(m_columns) + int(std::trunc(local.x() / module.width()));
}

int ModularPlanFixtureItem::moduleKeyAt(const QPointF &point) const
{
    // A point beyond the right edge would otherwise land in the next row.
    if (!m_rect.contains(point))
        return -1;
    const int index = moduleAt(point);
    // QRectF::contains accepts points on its edge, so a point on the bottom edge gives a row past
    // the last one and is refused by the count check.
    if (index < 0 || uint64_t(index) >= moduleCount() || !hasModuleKeys())
        return -1;
    return fixtureId() * int(SelectionKeys::modulesPerFixture) + index;
}

bool ModularPlanFixtureItem::isModuleSelectedAt(const QPointF &point) const
{
    if (!m_rect.contains(point))
        return false;
    const int index = moduleAt(point);
    // The size check covers items whose flags have not been filled by updateModules yet.
    return index >= 0 && index < m_selectedModules.size() && m_selectedModules[index];
}

bool ModularPlanFixtureItem::isModuleSelected(int index) const
{
    return index >= 0 && index < m_selectedModules.size() && m_selectedModules[index];
}

bool ModularPlanFixtureItem::anyModuleSelected() const
{
    return m_selectedModules.contains(true);
}

Pylon::bitvector ModularPlanFixtureItem::modulesInside(const QPolygonF &polygon) const
{
    // The vector spans the keys of all fixtures, so results of several items share one numbering.
    // An item without keys returns it with no bit set.
    Pylon::bitvector keys(SelectionKeys::moduleCount);
    if (!hasModuleKeys())
        return keys;
    const QSizeF module = moduleSize();
    const int count = int(moduleCount());
    for (int i = 0; i < count; ++i) {
        // Inverse of moduleAt: with 4 columns, index 6 is column 6 % 4 = 2 and row 6 / 4 = 1.
        const QRectF cell(m_rect.left() + module.width() * (i % int(m_columns)),
                          m_rect.top() + module.height() * (i / int(m_columns)), module.width(), module.height());
        if (polygon.containsPoint(cell.topLeft(), Qt::WindingFill) &&
            polygon.containsPoint(cell.topRight(), Qt::WindingFill) &&
            polygon.containsPoint(cell.bottomLeft(), Qt::WindingFill) &&
            polygon.containsPoint(cell.bottomRight(), Qt::WindingFill))
            keys.set(uint64_t(fixtureId()) * SelectionKeys::modulesPerFixture + uint64_t(i));
    }
    return keys;
}

void ModularPlanFixtureItem::setSelectedModules(const Pylon::bitvector &moduleKeys)
{
    if (!hasModuleKeys())
        return;
    const uint64_t first = uint64_t(fixtureId()) * SelectionKeys::modulesPerFixture;
    // The loop covers the flags sized by updateModules, which must have run first. Keys beyond the
    // end of the given vector count as not selected, so test is not called out of range.
    for (int i = 0; i < m_selectedModules.size(); ++i)
        m_selectedModules[i] = first + uint64_t(i) < moduleKeys.size() && moduleKeys.test(first + uint64_t(i));
    if (m_moduleMode)
        update();
}

bool ModularPlanFixtureItem::handleMousePress(QGraphicsSceneMouseEvent *event)
{
    m_mouseButtons = int(event->buttons());
    if (!m_moduleMode)
        return false;
    // Key lookup works in item coordinates, hence the mapping. A true result means a module was
    // hit; the flags are not touched here but change through setSelectedModules or updateModules.
    const int key = moduleKeyAt(mapFromScene(event->scenePos()));
    if (key < 0)
        return false;
    if (KELSelectionManager *manager = KELSelectionManager::instance())
        manager->selectModule(uint32_t(key), kReplaceSelection);
    return true;
}
