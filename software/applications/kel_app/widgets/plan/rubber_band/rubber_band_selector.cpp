/*
 * Turns a rectangle dragged over the plan scene into selection changes. A drag runs begin(), then
 * update() for each band position, then end(). Each update() empties the next record, lets
 * collect() pass the scene items under the band to the active strategy, and has apply() send the
 * manager the differences between the current and next records. The first usable item fixes the
 * array of the band, which then stays until a null band or the next begin(). Strategies decide
 * which items count and write into the selector's records through pointers.
 */
#include "rubber_band_selector.h"

#include "bit_sets.h"
#include "kel_plan_group.h"
#include "kel_selection_manager.h"
#include "modular_plan_fixture_item.h"
#include "plan_fixture_item.h"
#include "selection_keys.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_access.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <algorithm>

namespace RubberBand {

namespace {

using namespace SelectionKeys;

constexpr int kGroupItemType = PlanFixtureItem::GroupType;

Archive::TypedObjectPtr<ShowObjects::Fixture> fixtureOf(const PlanFixtureItem &item)
{
    if (item.fixtureId() < 0)
        return {};
    return Archive::objectCast<ShowObjects::Fixture>(showObject(fixtureArray, item.fixtureId(), false));
}

// The cast rests on the type number alone, so each type numbered from RectangularType to
// MagnifiedType has to derive from PlanFixtureItem.
const PlanFixtureItem *asFixtureItem(const QGraphicsItem *item)
{
    const int type = item->type();
    return (type >= PlanFixtureItem::RectangularType && type <= PlanFixtureItem::MagnifiedType)
               ? static_cast<const PlanFixtureItem *>(item)
               : nullptr;
}

// Length 0 also covers array id -1, which update() passes while the band has no array yet.
uint64_t recordSize(int arrayId)
{
    switch (arrayId) {
    case int(fixtureArray): return fixtureCount;
    case int(groupArray): return groupCount;
    case int(moduleArray): return moduleCount;
    default: return 0;
    }
}

Pylon::bitvector minus(const Pylon::bitvector &a, const Pylon::bitvector &b)
{
    Pylon::bitvector result = a;
    BitSets::subtract(result, b);
    return result;
}

// A fixture band meets an earlier selection of fixtures or layers; groups and modules only their own.
bool matches(int bandArray, int initialArray)
{
    if (bandArray == int(fixtureArray))
        return initialArray == int(fixtureArray) || initialArray == int(layerArray);
    return bandArray == initialArray;
}

} // namespace

// Layer keys get room only in a fixture band. In a group or module band they have length 0 and add
// nothing to the differences in apply().
void BandRecord::reset(int array)
{
    arrayId = array;
    ids = Pylon::bitvector(recordSize(array));
    layerKeys = Pylon::bitvector(array == int(fixtureArray) ? layerCount : 0);
}

void BandRecord::clearBits()
{
    ids = Pylon::bitvector(ids.size());
    layerKeys = Pylon::bitvector(layerKeys.size());
}

SelectionStrategy::~SelectionStrategy() = default;

void SelectionStrategy::orderItems(QList<QGraphicsItem *> &, bool) {}

// Both records need the same array and lengths, as apply() subtracts one from the other. Resetting
// next during collect() loses nothing, because this runs before the first item is added.
void SelectionStrategy::beginFixtures()
{
    current->reset(int(fixtureArray));
    next->reset(int(fixtureArray));
}

void SelectionStrategy::addFixtureOrLayer(const PlanFixtureItem &item)
{
    if (item.fixtureId() < 0 || uint64_t(item.fixtureId()) >= fixtureCount)
        return;
    // A split item is recorded by layer key and leaves the fixture bit alone. Without the range
    // check, layer 4 of fixture 5 would give key 5 * 4 + 4 = 24, which is layer 0 of fixture 6.
    if (item.isSplit()) {
        // Layer keys exist for layers 0 to 3 only.
        if (item.layer() >= 0 && uint64_t(item.layer()) < layersPerFixture)
            next->layerKeys.set(layerKey(uint32_t(item.fixtureId()), uint32_t(item.layer())), true);
    }
    else
        next->ids.set(uint64_t(item.fixtureId()), true);
}

// A grouped fixture is refused, so on this page a band reaches it only through the outline of its
// group. Once the band holds groups, every fixture is refused, since a band keeps to one array.
bool SetupStrategy::accepts(const PlanFixtureItem &item)
{
    return current->arrayId != int(groupArray) && item.groupId() == -1;
}

Qt::ItemSelectionMode FixtureAdjusterStrategy::itemSelectionMode() const
{
    return alternate ? Qt::IntersectsItemShape : Qt::ContainsItemBoundingRect;
}

bool FixtureAdjusterStrategy::accepts(const PlanFixtureItem &item)
{
    if (item.type() == PlanFixtureItem::ModularType)
        return true;
    const auto fixture = fixtureOf(item);
    return fixture && fixture->hasCalibrationBanks(item.layer(), &FixtureLibrary::instance());
}

// The first accepted item settles whether this is a module or a fixture band. Releasing Alt later
// does not change that, because add() goes by the array in current.
void FixtureAdjusterStrategy::begin(const PlanFixtureItem &item)
{
    if (alternate && item.type() == PlanFixtureItem::ModularType) {
        current->reset(int(moduleArray));
        next->reset(int(moduleArray));
        return;
    }
    beginFixtures();
}

// A module band passes over items that are not modular. In a fixture band with Alt held only
// modular items count, and each sets the bit of its whole fixture, even when split.
void FixtureAdjusterStrategy::add(const PlanFixtureItem &item)
{
    const bool modular = item.type() == PlanFixtureItem::ModularType;
    if (current->arrayId == int(moduleArray)) {
        if (modular) {
            const auto &tiles = static_cast<const ModularPlanFixtureItem &>(item);
            // The band is in scene coordinates and the tiles are tested in those of the item, so
            // the band is mapped first.
            BitSets::unite(next->ids, tiles.modulesInside(item.mapFromScene(bandRect)));
        }
        return;
    }
    if (!alternate)
        addFixtureOrLayer(item);
    else if (modular && item.fixtureId() >= 0 && uint64_t(item.fixtureId()) < fixtureCount)
        next->ids.set(uint64_t(item.fixtureId()), true);
}

// The order matters because accepts() takes its type from the first suitable fixture. Items with
// equal x keep their stacking order.
void EdgeCompensationStrategy::orderItems(QList<QGraphicsItem *> &items, bool rightToLeft)
{
    std::stable_sort(items.begin(), items.end(), [rightToLeft](const QGraphicsItem *a, const QGraphicsItem *b) {
        return rightToLeft ? a->scenePos().x() > b->scenePos().x() : a->scenePos().x() < b->scenePos().x();
    });
}

// This changes state: the first fixture to pass the other checks sets typeKey, and later ones must
// match it. The checks have to come before the assignment, or an unsuitable fixture would decide
// the type.
bool EdgeCompensationStrategy::accepts(const PlanFixtureItem &item)
{
    const auto fixture = fixtureOf(item);
    if (!fixture || !fixture->hasFlaggedFeatures(&FixtureLibrary::instance()))
        return false;
    if (!showObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, item.fixtureId(), false))
        return false;
    if (typeKey == FixtureTypeKey())
        typeKey = fixture->fixTypeKey;
    return fixture->fixTypeKey == typeKey;
}

// ---------------------------------------------------------------------------------------

Selector::Selector(QGraphicsScene *scene) : m_manager(KELSelectionManager::instance()), m_scene(scene)
{
    selectStrategy(SetupPage);
}

Selector::~Selector() = default;

SelectionStrategy *Selector::selectStrategy(int pageKind)
{
    std::unique_ptr<SelectionStrategy> &slot = m_strategies[pageKind];
    if (!slot) {
        switch (pageKind) {
        case SetupPage: slot = std::make_unique<SetupStrategy>(); break;
        case FixtureAdjusterPage: slot = std::make_unique<FixtureAdjusterStrategy>(); break;
        case EdgeCompensationPage: slot = std::make_unique<EdgeCompensationStrategy>(); break;
        default: slot = std::make_unique<NullStrategy>(); break;
        }
    }
    // The strategies write straight into these members, so the records must keep their address; a
    // copied selector would share the strategies' targets with the original.
    slot->current = &m_current;
    slot->next = &m_next;
    m_strategy = slot.get();
    return m_strategy;
}

// Off leads to the setup strategy whichever page was active, so a page being left has to be
// switched off before the next one is switched on.
void Selector::selectFixtureAdjuster(bool on)
{
    selectStrategy(on ? FixtureAdjusterPage : SetupPage);
}

void Selector::selectEdgeCompensation(bool on)
{
    selectStrategy(on ? EdgeCompensationPage : SetupPage);
}

void Selector::begin()
{
    if (!m_manager)
        m_manager = KELSelectionManager::instance();
    if (!m_manager)
        return;
    m_manager->beginDeferredModelSync();
    const unsigned array = m_manager->currentArrayId();
    m_initial.arrayId = array == SelectionManager::allIds ? -1 : int(array);
    if (m_initial.arrayId == int(fixtureArray) || m_initial.arrayId == int(layerArray)) {
        const Pylon::bitvector fixtures = m_manager->ids(fixtureArray);
        const Pylon::bitvector layers = m_manager->ids(layerArray);
        // If a grouped fixture is found, the earlier selection goes at once, even if Ctrl is held.
        // Array id -1 then makes matches() fail, so apply() brings nothing back.
        if (!firstFixtureIsGrouped(fixtures) && !firstFixtureIsGrouped(fixturesOfLayers(layers))) {
            m_initial.ids = fixtures;
            m_initial.layerKeys = layers;
        } else {
            m_initial.arrayId = -1;
            m_initial.clearBits();
            m_manager->clearSelection(SelectionManager::allIds);
        }
    } else {
        m_initial.ids = m_initial.arrayId >= 0 ? m_manager->ids(unsigned(m_initial.arrayId)) : Pylon::bitvector();
        m_initial.layerKeys = Pylon::bitvector();
    }
    m_current.clearBits();
    m_current.arrayId = -1;
}

void Selector::update(const QRectF &band, bool rightToLeft, Qt::KeyboardModifiers modifiers)
{
    if (!m_manager)
        return;
    const int array = m_current.arrayId;
    m_next.reset(array);
    m_additive = modifiers & Qt::ControlModifier;
    m_strategy->alternate = modifiers & Qt::AltModifier;
    if (band.isNull()) {
        // A click without a drag.
        if (m_initial.arrayId == int(layerArray)) {
            // Only the first call clears, so the layers join the fixtures restored before them.
            // Without Ctrl, apply() clears the selection again right after.
            m_manager->selectInArray(fixtureArray, m_initial.ids, SelectionManager::Select | SelectionManager::ClearFirst);
            m_manager->selectInArray(layerArray, m_initial.layerKeys, SelectionManager::Select);
        }
        m_current.arrayId = -1;
    } else {
        collect(band, rightToLeft);
    }
    apply();
}

void Selector::collect(const QRectF &band, bool rightToLeft)
{
    if (!m_strategy->isEnabled() || !m_scene)
        return;
    // The type key of edge compensation is chosen anew on each update, so a growing band can
    // change the type; apply() then deselects the fixtures of the former type.
    m_strategy->reset();
    m_strategy->bandRect = band;
    QList<QGraphicsItem *> items = m_scene->items(band, m_strategy->itemSelectionMode(), Qt::AscendingOrder, QTransform());
    if (items.isEmpty())
        return;
    m_strategy->orderItems(items, rightToLeft);
    for (QGraphicsItem *item : items) {
        if (const PlanFixtureItem *fixtureItem = asFixtureItem(item)) {
            if (!m_strategy->accepts(*fixtureItem))
                continue;
            // The item that opens a fixture or module band only fixes the array; it is recorded
            // when a later update meets it again. Items after it in the same pass are added at
            // once.
            if (m_current.arrayId == -1)
                m_strategy->begin(*fixtureItem);
            else
                m_strategy->add(*fixtureItem);
        } else if (item->type() == kGroupItemType &&
                   (m_current.arrayId == int(groupArray) || m_current.arrayId == -1) &&
                   band.contains(item->sceneBoundingRect())) {
            // A group needs its whole outline in the band, whatever the selection mode. Unlike an
            // opening fixture, an opening group is recorded in the same pass.
            if (m_current.arrayId != int(groupArray)) {
                m_current.reset(int(groupArray));
                m_next.reset(int(groupArray));
            }
            const int id = static_cast<const KELPlanGroup *>(item)->groupId();
            if (id >= 0 && uint64_t(id) < groupCount)
                m_next.ids.set(uint64_t(id));
        }
    }
}

void Selector::apply()
{
    // No array means a click or a band that has met nothing usable. The saved bits are dropped
    // along with the selection, so pressing Ctrl later in the drag cannot bring them back.
    if (m_current.arrayId == -1) {
        if (!m_additive) {
            m_manager->clearSelection(SelectionManager::allIds);
            m_initial.clearBits();
        }
        return;
    }
    // In next the earlier selection counts as wanted and stays; in current it counts as selected
    // but no longer wanted and goes. With 0 and 1 selected before, an empty current and 2 under
    // the band, Ctrl adds {0, 1, 2} and removes nothing, while a plain band removes {0, 1} and
    // adds {2}.
    BandRecord &merged = m_additive ? m_next : m_current;
    if (matches(m_current.arrayId, m_initial.arrayId)) {
        BitSets::unite(merged.ids, m_initial.ids);
        if (m_current.arrayId == int(fixtureArray))
            BitSets::unite(merged.layerKeys, m_initial.layerKeys);
    }
    const Pylon::bitvector removedIds = minus(m_current.ids, m_next.ids);
    const Pylon::bitvector removedLayers = minus(m_current.layerKeys, m_next.layerKeys);
    const Pylon::bitvector addedIds = minus(m_next.ids, m_current.ids);
    const Pylon::bitvector addedLayers = minus(m_next.layerKeys, m_current.layerKeys);
    const unsigned array = unsigned(m_current.arrayId);
    if (BitSets::any(removedIds))
        m_manager->selectInArray(array, removedIds, SelectionManager::Deselect);
    if (BitSets::any(removedLayers))
        m_manager->selectLayers(removedLayers, SelectionManager::Deselect);
    if (BitSets::any(addedIds))
        m_manager->selectInArray(array, addedIds, SelectionManager::Select);
    if (BitSets::any(addedLayers))
        m_manager->selectLayers(addedLayers, SelectionManager::Select);
    m_current.ids = m_next.ids;
    m_current.layerKeys = m_next.layerKeys;
    m_next.clearBits();
}

void Selector::end()
{
    if (!m_manager)
        return;
    m_manager->endDeferredModelSync();
    if (!m_additive && !BitSets::any(m_current.ids) && !BitSets::any(m_current.layerKeys))
        m_manager->clearSelection(SelectionManager::allIds);
    // The current record is left alone, so current() still shows the last band until the next
    // begin().
    m_initial.clearBits();
    m_additive = false;
    m_strategy->alternate = false;
}

} // namespace RubberBand
