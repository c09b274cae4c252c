// KELPlanScene: what clicks, drags and keys do on the Setup plan.
#include "kel_plan_scene.h"

#include "flexi_plan_fixture_item.h"
#include "kel_plan_group.h"
#include "kel_selection_manager.h"
#include "magnified_fixture.h"
#include "modular_plan_fixture_item.h"
#include "plan_selection.h"
#include "rubber_band_selector.h"
#include "scene_events.h"
#include "selection_keys.h"
#include "setup_plan_geometry.h"

#include "main/fixture_geometry.h"
#include "main/geometry_cache.h"
#include "main/services/preferences_manager.h"
#include "main/show_access.h"
#include "main/show_values.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include <QApplication>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>

using namespace ShowObjects;
using namespace SelectionKeys;

namespace {

// The instance is dereferenced without a test, so entry points such as pressHook, dragRect and
// rotateSelection check that it exists before they come here.
KELSelectionManager &selection()
{
    return *KELSelectionManager::instance();
}

// The result can be null, so callers test it before reading members or the lock flag.
Archive::TypedObjectPtr<Group> committedGroup(uint32_t id)
{
    return Archive::objectCast<Group>(showObject(GROUP_ARRAY_ID, id, false));
}

// These three kinds share the fixture and layer branches below. GroupKind is tested separately,
// and a selection of another kind is neither dragged, moved nor rotated.
bool isFixtureKind(int kind)
{
    return kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::LayerKind
        || kind == KELSelectionManager::FixtureAndLayerKind;
}

// The result is sized for all fixtures whatever the groups hold, so a caller may test a valid
// fixture id without checking the size. A fixture listed by two groups is simply set once.
Pylon::bitvector membersOf(const Pylon::bitvector &groups)
{
    Pylon::bitvector members(fixtureCount);
    for (const uint64_t g : groups) {
        // Stopping instead of skipping relies on the ids coming in ascending order: after the
        // first one out of range no valid one can follow.
        if (g >= groupCount)
            break;
        if (const auto group = committedGroup(uint32_t(g)))
            for (const uint64_t f : group->fixtureIds)
                if (f < fixtureCount)
                    members.set(f);
    }
    return members;
}

// Snap filters: each accepts fixture items only.
PlanFixtureItem *asFixtureItem(QGraphicsItem *item)
{
    const int type = item->type();
    // The cast is unchecked, so each type value inside this range must belong to a
    // PlanFixtureItem. An item type numbered into the range without deriving from it would be
    // miscast here.
    return type >= PlanFixtureItem::RectangularType && type <= PlanFixtureItem::FreePixelType
        ? static_cast<PlanFixtureItem *>(item)
        : nullptr;
}

} // namespace

// --- Picking --------------------------------------------------------------------------

QGraphicsItem *KELPlanScene::itemAt(const QPointF &scenePos) const
{
    // The lookup needs a view's transform, because Qt uses it for items that ignore
    // transformations. The first view stands for all of them, and a scene without a view has no
    // hits.
    const QList<QGraphicsView *> allViews = views();
    if (allViews.isEmpty())
        return nullptr;
    const QTransform transform = allViews.first()->transform();
    // Items come topmost first. One that does not count as a hit is passed over, so the press can
    // reach what lies beneath it.
    for (QGraphicsItem *item : items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder, transform)) {
        switch (item->type()) {
        // The magnifier covers the fixture it enlarges, so a hit on it is handed to the real layer
        // item. A negative layer is read as layer 0, and if that item does not exist the search
        // goes on below.
        case PlanFixtureItem::MagnifiedType: {
            const int f = m_magnifier->fixtureId();
            if (PlanFixtureItem *real = f >= 0 ? layerItem(uint32_t(f), std::max(0, m_magnifier->layer())) : nullptr)
                return real;
            break;
        }
        // Only the pixels of a flexible fixture can be hit; a press in the gaps between them goes
        // through to the items underneath.
        case PlanFixtureItem::FlexiType:
            if (static_cast<FlexiPlanFixtureItem *>(item)->hasPixelAt(item->mapFromScene(scenePos)))
                return item;
            break;
        case PlanFixtureItem::RectangularType:
        case PlanFixtureItem::ModularType:
        case PlanFixtureItem::FreePixelType:
            // An item with a negative id stands for no fixture of the show, and pressFixture would
            // turn that id into a huge unsigned number.
            if (static_cast<PlanFixtureItem *>(item)->fixtureId() >= 0)
                return item;
            break;
        case PlanFixtureItem::GroupAnchorType:
            return item;
        default:
            break;
        }
    }
    return nullptr;
}

// --- Press, move, release -------------------------------------------------------------

void KELPlanScene::pressHook(QGraphicsSceneMouseEvent *event, int clickCount)
{
    // moveHook reads this to show the pixel tool tip only while a button is down; releaseHook
    // clears it.
    m_pressed = true;
    // The event starts out ignored, and acceptance then means that the press has been taken.
    // pressFixture relies on this when it decides whether a click is still open and whether a drag
    // may begin.
    event->ignore();
    switch (mode()) {
    // The press is only claimed here. The fixture is placed in releaseHook, once it is known that
    // the mouse did not travel.
    case PlacingMode:
        event->accept();
        return;
    case PixelEditMode:
        if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
            return;
        // A press that the edited item takes for itself keeps the edit going and must not reach
        // the selection code below.
        if (m_editedFlexible && m_editedFlexible->handleMousePress(event)) {
            event->accept();
            pixelToolTip(m_editedFlexible);
            return;
        }
        // A right press on an empty spot leaves the edit running. Other presses outside the pixels
        // end it, and the same press then goes on to select whatever it hit.
        if (event->button() == Qt::RightButton && !itemAt(event->scenePos()))
            return;
        endPixelEdit();
        break;
    case QuickAddressingMode:
        if (event->button() == Qt::LeftButton)
            pressQuickAddressing(event);
        return;
    default:
        break;
    }
    if (!KELSelectionManager::instance())
        return;
    QGraphicsItem *hit = itemAt(event->scenePos());
    if (!hit)
        return;
    // Anchors are moved by Qt's own item dragging, so the press has to reach QGraphicsScene for
    // the anchor to grab the mouse. moveHook and releaseHook forward their events for the same
    // reason.
    if (hit->type() == PlanFixtureItem::GroupAnchorType) {
        if (event->button() == Qt::LeftButton && !m_pageModeActive) {
            m_draggedAnchor = static_cast<KELPlanGroupAnchor *>(hit);
            setMode(AnchorDragMode);
            QGraphicsScene::mousePressEvent(event);
        }
        return;
    }
    pressFixture(event, clickCount, static_cast<PlanFixtureItem *>(hit));
}

// Decides whether a press may newly select this fixture. The Fixture Adjuster test comes first and
// settles the answer alone; with neither page mode on, every fixture passes.
bool KELPlanScene::passesPageModeTest(const Fixture &fixture, uint32_t fixtureId, int layer) const
{
    if (m_fixtureAdjusterMode)
        return fixture.hasCalibrationBanks(layer);
    if (!m_edgeCompensationMode)
        return true;
    // Edge compensation needs an entry for the same id in the online fixture array as well as a
    // fixture with flagged features.
    if (!showObject(ONLINE_FIXTURE_ARRAY_ID, fixtureId, false) || !fixture.hasFlaggedFeatures())
        return false;
    const KELSelectionManager &manager = selection();
    const int kind = manager.kind();
    auto sameType = [&](const Pylon::bitvector &ids, bool layers) {
        // Only the first selected id is compared, so the selection is taken to be of one type
        // already. An empty selection accepts any type.
        const uint64_t first = ids.findFromWord(0);
        if (first == Pylon::bitvector::none)
            return true;
        // A layer id is reduced to its fixture by whole division: with four layers per fixture,
        // key 4001 gives fixture 1000.
        const auto other = Archive::objectCast<Fixture>(
            showObject(FIXTURE_ARRAY_ID, layers ? first / layersPerFixture : first, false));
        // A selected id whose fixture cannot be found does not block the choice.
        return !other || other->fixTypeKey == fixture.fixTypeKey;
    };
    if ((kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::FixtureAndLayerKind)
        && !sameType(manager.ids(fixtureArray), false))
        return false;
    if ((kind == KELSelectionManager::LayerKind || kind == KELSelectionManager::FixtureAndLayerKind)
        && !sameType(manager.ids(layerArray), true))
        return false;
    return true;
}

// Changes that would spoil a drag of the current selection are not made at once but stored as a
// pending click. releaseHook applies it if the press stayed a click, while dragRect drops it when
// a drag starts. Other changes are made immediately, so that the same press can go on to drag the
// newly selected item.
void KELPlanScene::pressFixture(QGraphicsSceneMouseEvent *event, int clickCount, PlanFixtureItem *item)
{
    KELSelectionManager &manager = selection();
    const uint32_t f = uint32_t(item->fixtureId());
    const int n = item->layer();
    const int g = item->groupId();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int addOrReplace = ctrl ? SelectionManager::Select : SelectionManager::ClearAndSelect;
    hoverFixture(int(f));

    // A fixture with split layers is selected layer by layer, any other as a whole. With four
    // layers per fixture, layer 2 of split fixture 5 has the key 5 x 4 + 2 = 22.
    const bool split = GeometryCache::instance().fixtureEntry(f).split != 0;
    int targetArray = split ? int(layerArray) : int(fixtureArray);
    uint32_t targetId = split ? layerKey(f, uint32_t(n)) : f;

    // Stores what the release will do: with Ctrl the target is removed from the selection, with a
    // plain left press it becomes the whole selection. State 0 marks a click as waiting, -1 as
    // empty.
    auto takeClick = [&] {
        // A double click on a flexible fixture's pixel starts editing its pixels.
        if (clickCount > 1 && item->handleMousePress(event)) {
            if (item->type() == PlanFixtureItem::FlexiType && !m_fixtureAdjusterMode)
                startPixelEdit(static_cast<FlexiPlanFixtureItem *>(item));
            event->accept();
        }
        // A press that a pixel has taken must leave no pending click behind, or the release would
        // change the selection as well.
        if (event->isAccepted())
            return;
        if (ctrl)
            m_pendingRemoval = {0, targetArray, int(targetId)};
        else if (event->button() == Qt::LeftButton)
            m_pendingReplace = {0, targetArray, int(targetId)};
    };

    // A right press on a selected item changes nothing, so the context menu opens for the whole
    // selection and not just for the item under the mouse.
    if (!(event->button() == Qt::RightButton && item->isSelected())) {
        // Fixtures are picked one by one here. The two page modes ignore grouping, so their
        // grouped fixtures take this branch too.
        if (g < 0 || m_fixtureAdjusterMode || m_edgeCompensationMode) {
            const bool anyModule = manager.isSelected(moduleArray, SelectionManager::allIds);
            // Once a module is selected in the Fixture Adjuster, further presses on modular
            // fixtures work on single modules instead of the whole fixture.
            if (item->type() == PlanFixtureItem::ModularType && m_fixtureAdjusterMode && anyModule) {
                auto *modular = static_cast<ModularPlanFixtureItem *>(item);
                const QPointF local = item->mapFromScene(event->scenePos());
                const int module = modular->moduleKeyAt(local);
                if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
                    // A left press on a selected module deselects it even without Ctrl, while a
                    // right press leaves it selected for the context menu. Either way the event is
                    // accepted, so no drag follows.
                    if (modular->isModuleSelectedAt(local)) {
                        if (event->button() == Qt::LeftButton)
                            manager.selectModule(uint32_t(module), SelectionManager::Deselect);
                    } else {
                        manager.selectModule(uint32_t(module), addOrReplace);
                    }
                    event->accept();
                    return;
                }
                // Only buttons other than left and right get here, and for them takeClick can
                // store no more than a Ctrl removal.
                targetArray = int(moduleArray);
                targetId = uint32_t(module);
                takeClick();
            } else if (item->isSelected()) {
                // The item is part of the selection, so the selection stays whole until the
                // release in case this press begins a drag.
                takeClick();
            } else if ((firstFixtureIsGrouped(manager.selectedFixtures()) || g >= 0) && !m_fixtureAdjusterMode
                       && !m_edgeCompensationMode) {
                // An ungrouped fixture does not join a selection of group members. A plain left
                // click replaces that selection on release, and a Ctrl click merely stores a
                // removal.
                takeClick();
            } else {
                const auto fixture = Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, f, false));
                if (fixture && passesPageModeTest(*fixture, f, n))
                    selectByArray(targetArray, targetId, addOrReplace);
            }
        } else {
            // A grouped fixture is reached in steps: the first click selects its group, the second
            // the fixture or layer inside it, and a third on a flexible pixel starts pixel
            // editing.
            const bool groupSelected = manager.isSelected(groupArray, uint32_t(g));
            if (groupSelected) {
                if (clickCount >= 2)
                    selectByArray(targetArray, targetId, SelectionManager::ClearAndSelect);
                else if (ctrl)
                    m_pendingRemoval = {0, int(groupArray), g};
                else if (event->button() == Qt::LeftButton)
                    m_pendingReplace = {0, int(groupArray), g};
            } else if (clickCount == 1) {
                // The fixture was picked out of its group earlier. Ctrl takes it out of the
                // selection at once, while a plain click widens the selection to the whole group,
                // but only on release so that the fixture can still be dragged alone.
                if (item->isSelected()) {
                    if (ctrl)
                        manager.selectFixture(f, SelectionManager::Deselect);
                    else
                        m_pendingReplace = {0, int(groupArray), g};
                } else if (ctrl) {
                    // Fixtures picked singly must all come from one group. With a fixture of group
                    // 3 selected, Ctrl on another of group 3 adds it, and on one of group 5 does
                    // nothing. If the selection is not of fixtures, the whole group is added.
                    const int kind = manager.kind();
                    if (kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::FixtureAndLayerKind) {
                        const uint64_t first = manager.selectedFixtures().findFromWord(0);
                        const auto firstFixture = first == Pylon::bitvector::none
                            ? Archive::TypedObjectPtr<Fixture>()
                            : Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, first, false));
                        if (firstFixtureIsGrouped(manager.selectedFixtures())
                            && (!firstFixture || firstFixture->groupId == uint32_t(g)))
                            manager.selectFixture(f, SelectionManager::Select);
                    } else {
                        manager.selectGroup(uint32_t(g), SelectionManager::Select);
                    }
                } else {
                    manager.selectGroup(uint32_t(g), SelectionManager::ClearAndSelect);
                }
            } else if (clickCount >= 3 && item->handleMousePress(event)) {
                // The item has already accepted a pixel by now, so only a flexible fixture remains
                // to be put into pixel editing.
                if (item->type() == PlanFixtureItem::FlexiType)
                    startPixelEdit(static_cast<FlexiPlanFixtureItem *>(item));
                event->accept();
            }
        }
    }

    // Presses that were taken above and those of other buttons never start a drag.
    if (event->isAccepted() || event->button() != Qt::LeftButton)
        return;
    const bool groupSelected = g >= 0 ? manager.isSelected(groupArray, uint32_t(g))
                                      : manager.isSelected(groupArray, SelectionManager::allIds);
    // The selection is read again because the code above may have changed it. A fixture that the
    // page mode refused is still unselected and therefore cannot be dragged.
    if (item->isSelected() || groupSelected) {
        event->accept();
        prepareDrag(event, item);
    }
}

// Remembers what was pressed and sets the auto-scroll margins from the pointer's place within the
// dragged rectangle. releaseHook resets both.
void KELPlanScene::prepareDrag(QGraphicsSceneMouseEvent *event, PlanFixtureItem *item)
{
    KELSelectionManager &manager = selection();
    m_draggedItem = item;
    QRectF rect;
    const Pylon::bitvector fixtures = manager.selectedFixtures();
    if (fixtures.count() <= 1) {
        const int g = item->groupId();
        if (g < 0) {
            // Layer ids matter only for a split fixture; otherwise an empty set of the right size
            // is passed.
            const bool split = GeometryCache::instance().fixtureEntry(uint32_t(item->fixtureId())).split != 0;
            rect = GeometryCache::instance().boundingRect(
                fixtures, split ? manager.ids(layerArray) : Pylon::bitvector(layerCount), true);
        } else if (KELPlanGroup *group = groupItem(uint32_t(g))) {
            // This is the only place that sets the dragged group item. Without it, dragMove still
            // moves the groups but does not snap them.
            rect = group->sceneBoundingRect();
            m_draggedGroupItem = group;
        }
    } else {
        // With several fixtures selected the margins follow the pressed item alone, not the bounds
        // of the whole selection.
        rect = item->sceneBoundingRect();
    }
    const QMargins margins = SetupPlan::dragMargins(event->scenePos(), rect);
    emit autoScrollMarginsChanged(QMarginsF(margins));
    beginDrag(event);
}

void KELPlanScene::moveHook(QGraphicsSceneMouseEvent *event)
{
    switch (mode()) {
    case Idle:
    case QuickAddressingMode:
        updateHover(event->scenePos());
        break;
    case PlacingMode:
        moveNewFixturePreview(event->scenePos(), event->modifiers());
        break;
    case AnchorDragMode:
        // A locked anchor still holds the mouse, so its moves are swallowed here before Qt can
        // shift it.
        if (m_draggedAnchor && m_draggedAnchor->locked) {
            event->accept();
            break;
        }
        QGraphicsScene::mouseMoveEvent(event);
        break;
    case PixelEditMode:
        if (!m_editedFlexible)
            break;
        // Moves are passed on with no button down as well; only the tool tip depends on the press.
        m_editedFlexible->handleMouseMove(event);
        if (m_pressed)
            pixelToolTip(m_editedFlexible);
        // A pixel may have moved, so the group's outline is fitted again. The id -1 of an
        // ungrouped fixture becomes a huge unsigned number, for which groupItem has no item.
        if (KELPlanGroup *group = groupItem(uint32_t(m_editedFlexible->groupId())))
            group->updateGeometry();
        break;
    default:
        break;
    }
}

void KELPlanScene::releaseHook(QGraphicsSceneMouseEvent *event)
{
    m_pressed = false;
    switch (mode()) {
    case PlacingMode: {
        // A press that travelled is not taken as a click and places nothing. With a start distance
        // of 10, a move of 6 across and 5 down adds up to 11 and is too far.
        const QPoint moved = event->screenPos() - event->buttonDownScreenPos(Qt::LeftButton);
        if (event->button() == Qt::LeftButton && moved.manhattanLength() < QApplication::startDragDistance())
            placeNewFixture();
        return;
    }
    // Quick addressing does all its work on the press and stores no pending click, so the steps
    // after the switch are skipped.
    case QuickAddressingMode:
        return;
    case PixelEditMode:
        if (m_editedFlexible)
            m_editedFlexible->handleMouseRelease(event);
        break;
    case AnchorDragMode:
        if (event->button() == Qt::LeftButton) {
            // Qt finishes the anchor's move first, so that the position stored next is the final
            // one. The show is written once, on release, and not during the move.
            QGraphicsScene::mouseReleaseEvent(event);
            if (m_draggedAnchor && m_draggedAnchor->groupId >= 0)
                SetupPlanEdits::setGroupRotationPoint(uint32_t(m_draggedAnchor->groupId), m_draggedAnchor->pos());
            m_draggedAnchor = nullptr;
            setMode(Idle);
        }
        break;
    default:
        break;
    }
    // After a fixture or group drag nothing is pending any more, because dragRect has cleared it;
    // this changes the selection only after a click.
    applyPendingClicks();
    emit autoScrollMarginsChanged(QMarginsF());
    updateHover(event->scenePos());
    m_draggedItem = nullptr;
    m_draggedGroupItem = nullptr;
}

void KELPlanScene::applyPendingClicks()
{
    if (!KELSelectionManager::instance())
        return;
    KELSelectionManager &manager = selection();
    // Both changes are made under one lock of the manager. Each pending click is cleared whether
    // or not it was applied, so none can act on a later release.
    manager.lock();
    if (m_pendingReplace.state == 0)
        selectByArray(m_pendingReplace.arrayId, uint32_t(m_pendingReplace.id), SelectionManager::ClearAndSelect);
    m_pendingReplace.clear();
    if (m_pendingRemoval.state == 0)
        selectByArray(m_pendingRemoval.arrayId, uint32_t(m_pendingRemoval.id), SelectionManager::Deselect);
    m_pendingRemoval.clear();
    manager.unlock();
}

// The array decides what the id means: a fixture, group, module or layer key. Any other array,
// such as the -1 of an empty pending click, does nothing.
void KELPlanScene::selectByArray(int arrayId, uint32_t id, int flags)
{
    KELSelectionManager &manager = selection();
    switch (arrayId) {
    case int(fixtureArray):
        manager.selectFixture(id, flags);
        break;
    case int(groupArray):
        manager.selectGroup(id, flags);
        break;
    case int(moduleArray):
        manager.selectModule(id, flags);
        break;
    case int(layerArray):
        manager.selectLayer(id, flags);
        break;
    default:
        break;
    }
}

bool KELPlanScene::interceptContextMenu(QGraphicsSceneContextMenuEvent *)
{
    return false;
}

// Sends the selection as it is now; a right press on an unselected item has been through
// pressFixture before.
void KELPlanScene::contextMenuHook(QGraphicsSceneContextMenuEvent *event)
{
    if (KELSelectionManager::instance())
        emit contextMenuRequested(PlanSelection::fromSelectionManager(selection()), event->scenePos(),
                                  event->screenPos());
}

// The selector works out the band's selection. It must have been started, which modeChanged does
// on entering BandSelect, and it is ended when that mode is left.
void KELPlanScene::selectInRect(const QRectF &rect, bool rightToLeft, Qt::KeyboardModifiers modifiers)
{
    m_selector->update(rect, rightToLeft, modifiers);
}

// These hooks are deliberately empty: the selection is held by KELSelectionManager and not by the
// scene, and event() leaves Select All to the main window.
void KELPlanScene::selectItems(const QList<QGraphicsItem *> &, Qt::KeyboardModifiers) {}
void KELPlanScene::selectAll() {}
void KELPlanScene::deletePressed(Qt::KeyboardModifiers) {}

bool KELPlanScene::canCopyDrag(Qt::KeyboardModifiers)
{
    return false;
}

void KELPlanScene::modeChanged(int oldMode, int newMode)
{
    // The pixel highlight goes when the mode is left, however that happens. Clearing the pointer
    // afterwards stops the key and mouse handlers from reaching the item.
    if (oldMode == PixelEditMode) {
        if (m_editedFlexible) {
            m_editedFlexible->setCurrentPixel(-1);
            m_editedFlexible->update();
        }
        m_editedFlexible = nullptr;
    } else if (newMode == BandSelect) {
        m_selector->begin();
    } else if (oldMode == BandSelect) {
        m_selector->end();
    } else if (oldMode == QuickAddressingMode) {
        // Leaving the mode by any route also tells the addressing tool to end its session, so the
        // two cannot drift apart.
        clearQuickAddressing();
        emit quickAddressingStopRequested();
    }
    // The preview itself shows where the fixture will land, so the cursor is hidden while placing.
    if (newMode == PlacingMode)
        setCursorOverride(QCursor(Qt::BlankCursor));
    else
        clearCursorOverride();
    updateMagnifierEnabled();
}

// --- Drags ----------------------------------------------------------------------------

bool KELPlanScene::selectionHoldsLocked() const
{
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (!manager)
        return false;
    if (isFixtureKind(manager->kind()))
        return m_locked.touches(manager->selectedFixturesIncludingLayers());
    if (manager->kind() == KELSelectionManager::GroupKind)
        for (const uint64_t g : manager->ids(groupArray)) {
            if (g >= groupCount)
                break;
            const auto group = committedGroup(uint32_t(g));
            if (group && group->locked)
                return true;
        }
    return false;
}

// Starts a drag and returns the rectangle it moves, or an empty one when nothing may be dragged.
// The drag kind set here, 1 for fixtures and layers or 6 for groups, tells dragMove and applyDrag
// how to read m_draggedIds.
QRectF KELPlanScene::dragRect()
{
    // The page modes return before the pending clicks are cleared, so a press that travels there
    // still counts as a click on release.
    if (m_fixtureAdjusterMode || m_edgeCompensationMode || !KELSelectionManager::instance())
        return {};
    // The click has turned into a drag, so the release must no longer narrow the selection that is
    // being moved.
    m_pendingReplace.clear();
    m_pendingRemoval.clear();
    hideMagnifier();
    KELSelectionManager &manager = selection();
    GeometryCache &cache = GeometryCache::instance();
    if (isFixtureKind(manager.kind())) {
        // Whole fixtures are turned into their layers here, so a single set of layer keys
        // describes the drag.
        const Pylon::bitvector layers = manager.selectedLayersIncludingFixtures();
        // One locked fixture refuses the entire drag. The test comes before the cache is told of a
        // drag, so a refusal leaves nothing to undo.
        if (m_locked.touches(fixturesOfLayers(layers)))
            return {};
        m_dragKind = 1;
        m_draggedIds = layers;
        const Pylon::bitvector fixtures = manager.selectedFixtures();
        cache.beginFixtureDrag(fixtures, layers);
        const QRectF rect = cache.boundingRect(fixtures, layers, true);
        if (m_draggedItem)
            showDragToolTip(m_draggedItem, QPointF());
        return rect;
    }
    if (manager.kind() == KELSelectionManager::GroupKind) {
        const Pylon::bitvector groups = manager.ids(groupArray);
        if (m_locked.touches(membersOf(groups)))
            return {};
        m_dragKind = 6;
        m_draggedIds = groups;
        cache.beginGroupDrag(groups);
        return cache.groupsBoundingRect(groups);
    }
    return {};
}

// Shows the drag without writing to the show: only the cache's offset changes and the dragged
// items are refreshed. applyDrag makes the real edit.
bool KELPlanScene::dragMove(QPointF &delta, Qt::KeyboardModifiers modifiers)
{
    GeometryCache &cache = GeometryCache::instance();
    if (m_dragKind == 1) {
        if (m_draggedItem)
            delta = snapDelta(m_draggedItem, delta, modifiers);
        // Snapping can cancel a small step entirely. The move still counts as handled, but nothing
        // needs redrawing.
        if (delta.isNull())
            return true;
        const QPointF total = limitDragStep(delta);
        if (m_draggedItem)
            showDragToolTip(m_draggedItem, total);
        cache.setDragOffset(total);
        refreshItems(m_draggedIds, Pylon::bitvector(groupCount));
        return true;
    }
    if (m_dragKind == 6) {
        if (m_draggedGroupItem) {
            // Alt or the preference turns off snapping to fixtures only; the grid applies in
            // either case.
            snapToGrid(m_draggedGroupItem->scenePos(), delta, gridUnit());
            if (!(modifiers & Qt::AltModifier) && m_snapToFixture) {
                bool snappedX = false, snappedY = false;
                const int g = m_draggedGroupItem->groupId();
                // The group's own fixtures are left out, or it would snap to items that travel
                // with it.
                snapToItems(m_draggedGroupItem->sceneBoundingRect().translated(delta), delta, snappedX, snappedY,
                            [g](QGraphicsItem *item) {
                                const PlanFixtureItem *fixture = asFixtureItem(item);
                                return fixture && fixture->groupId() != g;
                            });
            }
        }
        if (delta.isNull())
            return true;
        const QPointF total = limitDragStep(delta);
        cache.setDragOffset(total);
        refreshItems(Pylon::bitvector(layerCount), m_draggedIds);
        return true;
    }
    return false;
}

QRectF KELPlanScene::dragBounds() const
{
    return m_workspaceRect;
}

bool KELPlanScene::applyDrag(const QPointF &delta, int sequence, bool final)
{
    GeometryCache &cache = GeometryCache::instance();
    if (final)
        cache.endDrag();
    // The preview offset is dropped before the edit stores the new positions; otherwise the items
    // would be shifted twice.
    cache.setDragOffset(QPointF());
    if (m_dragKind == 1) {
        // The set of whole fixtures is empty because dragRect has already turned them into layer
        // keys.
        SetupPlanEdits::moveFixtures(Pylon::bitvector(fixtureCount), m_draggedIds, delta, sequence);
        return true;
    }
    if (m_dragKind == 6) {
        SetupPlanEdits::moveGroups(m_draggedIds, delta, sequence);
        return true;
    }
    return false;
}

void KELPlanScene::endDrag()
{
    m_toolTip->hide();
    m_draggedIds = Pylon::bitvector();
    // With this value dragMove and applyDrag refuse to act until dragRect starts another drag.
    m_dragKind = -1;
}

// Adjusts the step to the grid first and then to neighbouring fixtures. The items that move along
// must not be targets, so the filter depends on what is being moved.
QPointF KELPlanScene::snapDelta(QGraphicsItem *item, QPointF delta, Qt::KeyboardModifiers modifiers) const
{
    const double halfPitch = ShowValues::currentPixelPitch() / 2.0;
    // The grid is applied to a point half a pixel pitch up and left of the item's position: with a
    // pitch of 10, an item at (105, 105) snaps by (100, 100).
    const QPointF origin = item->scenePos() - QPointF(halfPitch, halfPitch);
    snapToGrid(origin, delta, gridUnit());
    if ((modifiers & Qt::AltModifier) || !m_snapToFixture)
        return delta;
    std::function<bool(QGraphicsItem *)> accept;
    const bool isFirstPreview = !m_preview.empty() && m_preview.front() == item;
    // A new fixture can consist of several layer items, and all of them are excluded, not just the
    // one being snapped.
    if (isFirstPreview) {
        const std::vector<PlanFixtureItem *> preview = m_preview;
        accept = [preview](QGraphicsItem *other) {
            return asFixtureItem(other) && std::find(preview.begin(), preview.end(), other) == preview.end();
        };
    } else if (!m_devicePreview.empty()) {
        // The items of the device preview carry the id -1, which keeps them from snapping to one
        // another.
        accept = [](QGraphicsItem *other) {
            const PlanFixtureItem *fixture = asFixtureItem(other);
            return fixture && fixture->fixtureId() != -1;
        };
    } else if (mode() == MoveDrag || mode() == CopyDrag) {
        // Selected items move with the dragged one, so only unselected fixtures can hold it.
        accept = [](QGraphicsItem *other) { return asFixtureItem(other) && !other->isSelected(); };
    } else {
        accept = [](QGraphicsItem *other) { return asFixtureItem(other) != nullptr; };
    }
    bool snappedX = false, snappedY = false;
    snapToItems(item->sceneBoundingRect().translated(delta), delta, snappedX, snappedY, accept);
    return delta;
}

QPointF KELPlanScene::clampToWorkspace(const QRectF &rect, const QPointF &delta) const
{
    return SetupPlan::clampToWorkspace(m_workspaceRect, rect, delta);
}

// --- Keys -----------------------------------------------------------------------------

bool KELPlanScene::keyMove(const QPointF &delta)
{
    if (!KELSelectionManager::instance())
        return false;
    hideMagnifier();
    KELSelectionManager &manager = selection();
    const int edges = SetupPlan::edgeHint(delta);
    GeometryCache &cache = GeometryCache::instance();
    if (isFixtureKind(manager.kind())) {
        // What a drag moves: whole fixtures for selected fixtures, single layers for selected
        // layers (the fixtures of selected layers stay where they are).
        const Pylon::bitvector fixtures = manager.ids(fixtureArray);
        const Pylon::bitvector layers = manager.ids(layerArray);
        const QRectF moved = cache.boundingRect(fixtures, layers, true);
        // The view is asked to scroll before the edit, using the old rectangle and the edges the
        // step heads for.
        emit ensureVisibleRect(moved.toRect(), edges);
        const QPointF step = SetupPlan::clampKeyStep(m_workspaceRect, moved, delta);
        if (!step.isNull())
            SetupPlanEdits::moveFixtures(fixtures, layers, step, -1);
        return true;
    }
    if (manager.kind() == KELSelectionManager::GroupKind) {
        const Pylon::bitvector groups = manager.ids(groupArray);
        // The view follows the member fixtures, while the step is limited by the bounds of the
        // groups themselves.
        emit ensureVisibleRect(cache.fixturesBoundingRect(membersOf(groups), true).toRect(), edges);
        const QPointF step = SetupPlan::clampKeyStep(m_workspaceRect, cache.groupsBoundingRect(groups), delta);
        if (!step.isNull())
            SetupPlanEdits::moveGroups(groups, step, -1);
        return true;
    }
    return false;
}

bool KELPlanScene::rotateSelection(int angle)
{
    if (!KELSelectionManager::instance())
        return false;
    KELSelectionManager &manager = selection();
    if (isFixtureKind(manager.kind())) {
        Pylon::bitvector fixtures = manager.selectedFixtures();
        // With only layers selected, the fixtures that own them are rotated, and the layer mask
        // passed below limits the turn to the chosen layers.
        if (fixtures.count() == 0)
            fixtures = fixturesOfLayers(manager.ids(layerArray));
        // The magnifier would go on showing the old orientation. The size is checked first so that
        // the id cannot reach past the set.
        if (m_magnifier->fixtureId() >= 0 && uint64_t(m_magnifier->fixtureId()) < fixtures.size()
            && fixtures.test(uint64_t(m_magnifier->fixtureId())))
            hideMagnifier();
        const bool layerKind = manager.kind() != KELSelectionManager::FixtureKind;
        const bool rotated = SetupPlanEdits::rotateFixtures(
            fixtures, [&manager, layerKind](uint32_t f) { return manager.layerMask(f, layerKind); }, angle);
        // R can be pressed in the middle of a drag, so the tool tip is brought up to date with the
        // turned item.
        if (rotated && m_draggedItem)
            showDragToolTip(m_draggedItem, QPointF());
        return rotated;
    }
    if (manager.kind() == KELSelectionManager::GroupKind) {
        const Pylon::bitvector groups = manager.ids(groupArray);
        const int shown = m_magnifier->fixtureId();
        if (shown >= 0 && membersOf(groups).test(uint64_t(shown)))
            hideMagnifier();
        return SetupPlanEdits::rotateGroups(groups, angle);
    }
    return false;
}

// Called from event() ahead of the base class, because QGraphicsScene uses Tab to move the focus.
// Outside pixel editing the key is left to that.
bool KELPlanScene::takeTabKey(QKeyEvent *event)
{
    const bool previous = event->key() == Qt::Key_Backtab
        || (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ShiftModifier);
    if (event->key() != Qt::Key_Backtab && event->key() != Qt::Key_Tab)
        return false;
    if (mode() != PixelEditMode || !m_editedFlexible)
        return false;
    m_editedFlexible->stepCurrentPixel(!previous);
    pixelToolTip(m_editedFlexible);
    event->accept();
    return true;
}

bool KELPlanScene::takeArrowKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    // The key goes no further in the scene but stays unaccepted, unlike the locked case below,
    // where it is accepted.
    if (m_pageModeActive)
        return true;
    // This comes before pixel editing, so the pixels cannot be nudged either while the selection
    // holds something locked.
    if (selectionHoldsLocked()) {
        event->accept();
        return true;
    }
    if (mode() == PixelEditMode && m_editedFlexible) {
        m_editedFlexible->nudgeCurrentPixel(event->key());
        pixelToolTip(m_editedFlexible);
        if (KELPlanGroup *group = groupItem(uint32_t(m_editedFlexible->groupId())))
            group->updateGeometry();
        event->accept();
        return true;
    }
    return false;
}

bool KELPlanScene::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Key handling starts unaccepted here too, so that acceptance afterwards shows that a
        // handler used the key.
        key->setAccepted(false);
        if (takeTabKey(key) || takeArrowKey(key))
            return true;
        return PlanScene::event(event);
    }
    if (event->type() == GraphicsSceneEnterEvent::eventType()) {
        const bool handled = PlanScene::event(event);
        if (mode() == PlacingMode && !m_preview.empty()) {
            // The preview is moved to the entry point before it is shown, so it does not flash up
            // where the mouse last left the plan.
            movePreviewTo(static_cast<GraphicsSceneEnterEvent *>(event)->scenePos());
            placementToolTip();
            showNewFixturePreview(true);
        }
        return handled;
    }
    if (event->type() == GraphicsSceneLeaveEvent::eventType()) {
        // The preview is only hidden, not removed, and comes back when the mouse enters again.
        if (!m_preview.empty())
            showNewFixturePreview(false);
        return PlanScene::event(event);
    }
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll)) {
        // Select All is the main window's shortcut.
        event->ignore();
        // An ignored ShortcutOverride lets Qt carry on with the shortcut. Returning here keeps the
        // base class from claiming the key for itself.
        return true;
    }
    return PlanScene::event(event);
}

void KELPlanScene::keyPressEvent(QKeyEvent *event)
{
    event->setAccepted(false);
    // Some platforms add the keypad modifier to arrow keys, which would make the exact comparisons
    // with ShiftModifier below fail.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_R) {
        if (m_pageModeActive)
            return;
        // The key is accepted without effect here, whereas an active page mode above leaves it
        // unaccepted.
        if (selectionHoldsLocked() || m_fixtureAdjusterMode) {
            event->accept();
            return;
        }
        // The angle stays 0 for other modifiers, or when the preference is 0 or not a number, and
        // the key then goes to the base class.
        int angle = 0;
        if (modifiers == Qt::ShiftModifier)
            angle = PreferencesManager::instance()->value(PreferencesManager::PlanRotationShortcutShiftR).toInt();
        else if (modifiers == Qt::NoModifier)
            angle = PreferencesManager::instance()->value(PreferencesManager::PlanRotationShortcutR).toInt();
        if (angle != 0) {
            // While placing, the turn applies to the new fixture's preview and not to the
            // selection.
            if (mode() == PlacingMode) {
                rotateNewFixture(angle);
                event->accept();
                return;
            }
            if (rotateSelection(angle)) {
                event->accept();
                return;
            }
        }
        PlanScene::keyPressEvent(event);
        return;
    }
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up
        || event->key() == Qt::Key_Down;
    // Shift with an arrow moves by a tenth of the pixel pitch: a pitch of 4 gives steps of 0.4.
    // One-to-one mode has no such fine step and leaves the key to the base class.
    if (arrow && modifiers == Qt::ShiftModifier && ShowValues::currentInterpolationMode() != OneToOne) {
        const double step = ShowValues::currentPixelPitch() / 10.0;
        QPointF delta;
        switch (event->key()) {
        case Qt::Key_Left: delta = {-step, 0}; break;
        case Qt::Key_Right: delta = {step, 0}; break;
        // Scene y grows downwards, so up is the negative direction.
        case Qt::Key_Up: delta = {0, -step}; break;
        default: delta = {0, step}; break;
        }
        // The key is accepted whatever the result, so it never triggers a second move in the base
        // class.
        keyMove(delta);
        event->accept();
        return;
    }
    PlanScene::keyPressEvent(event);
}
