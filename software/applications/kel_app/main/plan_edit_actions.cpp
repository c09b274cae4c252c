/*
 * Carries out the plan's editing and selecting actions. Editing actions look at the selection,
 * usually through snapshot, check its kind or the page, and hand ids to an archive command.
 * Selecting actions work out new ids from the fixture directory, the group list or the node array
 * and give them to the selection manager in place of the old selection. Show data is read in its
 * committed state, and the id sets have fixed sizes, so ids are range-checked before they are set.
 */
#include "kel_app/main/plan_edit_actions.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/operations/group_operations.h"
#include "kel_app/main/show_access.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "kel_app/main/layout_clipboard.h"
#include "prompt/prompt.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <cmath>
#include <limits>

using namespace ShowObjects;

namespace {

// Sizes of the id sets built here: fixture ids 0 to 1999 and group ids 0 to 99 fit.
constexpr uint64_t kFixtureSetSize = 2000;
constexpr uint64_t kGroupSetSize = 100;
// The groupId of a fixture that is in no group. When stepping through fixtures it counts as a
// group of its own, so from an ungrouped fixture only ungrouped ones are reached.
constexpr uint32_t kUngrouped = 0xFFFFFFFFu;

Archive::TypedObjectPtr<FixtureDirectory> fixtureDirectory()
{
    return Archive::objectCast<FixtureDirectory>(showObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, false));
}

Archive::TypedObjectPtr<GroupList> groupList()
{
    return Archive::objectCast<GroupList>(showObject(SINGLETON_ARRAY_ID, GroupListId, false));
}

// Empty when the id has no fixture, so callers test the result before they read from it.
Archive::TypedObjectPtr<Fixture> fixtureOf(int32_t id)
{
    return Archive::objectCast<Fixture>(showObject(FIXTURE_ARRAY_ID, id, false));
}

// A snapshot's id set may be sized for its array and still hold no id.
bool hasIds(const PlanSelection &selection)
{
    return selection.ids.count() != 0;
}

// Selected layers alone do not count as a fixture selection, so stepping to the next or previous
// fixture does nothing from them.
bool isFixtureSelection(const KELSelectionManager &manager)
{
    return manager.kind() == KELSelectionManager::FixtureKind || manager.kind() == KELSelectionManager::FixtureAndLayerKind;
}

} // namespace

// The context selection wins as long as it holds an id; an empty one falls through to the
// selection manager. Without a manager the result is a default selection, which callers sort out
// by its kind or its ids.
PlanSelection PlanEditActions::snapshot() const
{
    if (m_context && hasIds(*m_context))
        return *m_context;
    if (const KELSelectionManager *manager = KELSelectionManager::instance())
        return PlanSelection::fromSelectionManager(*manager);
    return PlanSelection();
}

// Makes one group of the selected fixtures and then selects that group. If the command creates
// nothing, the selection stays as it was.
void PlanEditActions::group()
{
    if (m_calibrationMode)
        return;
    const PlanSelection selection = snapshot();
    if (!hasIds(selection))
        return;
    GroupCreateInfo info;
    info.fixtureIds = selection.fixtures();
    const QList<int> created = ArchiveCommands::createGroups({info});
    KELSelectionManager *manager = KELSelectionManager::instance();
    if (created.isEmpty() || !manager)
        return;
    Pylon::bitvector groups(kGroupSetSize);
    // The command reports plain ints, so negative ids and ids past the set are filtered out before
    // the conversion to unsigned.
    for (int id : created) {
        if (id >= 0 && uint64_t(id) < kGroupSetSize)
            groups.set(uint64_t(id));
    }
    manager->selectGroups(groups, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
}

void PlanEditActions::ungroup()
{
    if (m_calibrationMode)
        return;
    const PlanSelection selection = snapshot();
    if (selection.kind != int32_t(GROUP_ARRAY_ID))
        return;
    // The command works on fixtures rather than groups, so it gets fixtures() and not the group
    // ids.
    ArchiveCommands::ungroupFixtures(selection.fixtures());
}

void PlanEditActions::deleteSelection(const QWidget *focus)
{
    if (!onSetupPage())
        return;
    // While a spin box or line edit has the focus, a delete belongs to the text in it. A null
    // focus passes this test, as qobject_cast returns null for null.
    if (qobject_cast<const QAbstractSpinBox *>(focus) || qobject_cast<const QLineEdit *>(focus))
        return;
    const PlanSelection selection = snapshot();
    // The kind tells which array the ids belong to. The same number can be a fixture and a group,
    // so each kind needs its own command, and other kinds delete nothing.
    if (selection.kind == int32_t(FIXTURE_ARRAY_ID))
        ArchiveCommands::deleteFixtures(selection.ids);
    else if (selection.kind == int32_t(GROUP_ARRAY_ID))
        ArchiveCommands::deleteGroups(selection.ids);
}

// Only picks the method by kind. The tests for the page and for an empty selection are left to the
// two methods, which take the snapshot again.
void PlanEditActions::lockSelection(bool lock)
{
    const PlanSelection selection = snapshot();
    if (selection.kind == int32_t(FIXTURE_ARRAY_ID))
        lockFixtures(lock);
    else if (selection.kind == int32_t(GROUP_ARRAY_ID))
        lockGroups(lock);
}

void PlanEditActions::lockFixtures(bool lock)
{
    const PlanSelection selection = snapshot();
    if (!onSetupPage() || !hasIds(selection))
        return;
    // The kind is not tested here: other selections are passed on as their fixtures().
    ArchiveCommands::setFixtureLock(selection.fixtures(), lock);
}

void PlanEditActions::lockGroups(bool lock)
{
    const PlanSelection selection = snapshot();
    // The ids go to the command as group ids. Without the kind test a selected fixture 7 would
    // lock group 7.
    if (!onSetupPage() || !hasIds(selection) || selection.kind != int32_t(GROUP_ARRAY_ID))
        return;
    ArchiveCommands::setGroupLock(selection.ids, lock);
}

void PlanEditActions::toggleFixtureLock()
{
    const PlanSelection selection = snapshot();
    if (!onSetupPage() || !hasIds(selection))
        return;
    ArchiveCommands::toggleFixtureLock(selection.fixtures());
}

void PlanEditActions::toggleGroupLock()
{
    const PlanSelection selection = snapshot();
    // As in lockGroups, the kind is tested because the ids are passed on as group ids.
    if (!onSetupPage() || !hasIds(selection) || selection.kind != int32_t(GROUP_ARRAY_ID))
        return;
    ArchiveCommands::toggleGroupLock(selection.ids);
}

void PlanEditActions::split(bool split)
{
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (m_calibrationMode || !manager)
        return;
    // Asks the selection manager directly instead of using the snapshot, so that fixtures with
    // only some layers selected are included. A context selection has no influence here.
    ArchiveCommands::splitLayers(manager->selectedFixturesIncludingLayers(), split);
}

void PlanEditActions::flip(bool vertical)
{
    const PlanSelection selection = snapshot();
    if (selection.kind != int32_t(FIXTURE_ARRAY_ID))
        return;
    ArchiveCommands::flipFlexiFixPixels(selection.ids, vertical);
}

QList<uint32_t> PlanEditActions::createFixtures(const QVector<FixtureCreateInfo> &records)
{
    return ArchiveCommands::createFixtures(records, false);
}

// Collects the new mirror value of each affected layer by fixture and layer, then sends them in
// one command. Each layer is toggled from its own value in preset 0, so a mixed selection stays
// mixed: layers at 0 and 1 become 1 and 0. Only free-pixel layers take part, and no command is
// sent when none is found.
void PlanEditActions::mirror()
{
    const PlanSelection selection = snapshot();
    const KELSelectionManager *manager = KELSelectionManager::instance();
    if (selection.kind != int32_t(FIXTURE_ARRAY_ID) || !manager)
        return;
    // When layers are part of the selection, the mask is asked for the selected layers only.
    const bool selectedLayersOnly = manager->kind() == KELSelectionManager::LayerKind ||
        manager->kind() == KELSelectionManager::FixtureAndLayerKind;
    std::map<uint32_t, std::map<uint32_t, uint8_t>> mirrored;
    for (uint64_t id : selection.ids) {
        const auto fixture = fixtureOf(int32_t(id));
        const FixtureTemplate *type = fixture ? FixtureLibrary::instance().findTemplate(fixture->fixTypeKey) : nullptr;
        if (!type)
            continue;
        const Pylon::bitvector mask = manager->layerMask(uint32_t(id), selectedLayersOnly);
        for (uint64_t layer : mask) {
            // The mask may hold layers that the type does not have, so the index is compared with
            // the layer count before the shape is read.
            if (layer >= uint64_t(type->layers.size()) || type->layers[int(layer)].shape != FixtureTemplate::Shape_FREE_PIXEL)
                continue;
            mirrored[uint32_t(id)][uint32_t(layer)] = uint8_t(fixture->presetLayerMirrored(0, int(layer)) == 0);
        }
    }
    if (!mirrored.empty())
        ArchiveCommands::mirrorFixtures(mirrored, -1);
}

void PlanEditActions::selectSameType()
{
    KELSelectionManager *manager = KELSelectionManager::instance();
    const PlanSelection selection = snapshot();
    const std::optional<FixtureTypeKey> type = selection.commonNodeType();
    // Without one common type there is nothing to match, and the selection stays as it is.
    if (!manager || !type)
        return;
    const int flags = KELSelectionManager::ClearFirst | KELSelectionManager::Select;
    if (selection.kind == int32_t(NODE_ARRAY_ID)) {
        Pylon::bitvector nodes(8192);
        if (Archive::getArray(NODE_ARRAY_ID)) {
            Archive::ArrayIterator<Node> it(Archive::getArray(NODE_ARRAY_ID), false);
            while (it.next()) {
                // The set takes ids 0 to 8191; a matching node beyond that is left out.
                if (it.current()->typeKey == *type && it.current()->objectId() < 8192)
                    nodes.set(it.current()->objectId());
            }
        }
        manager->selectNodes(nodes, flags);
        return;
    }
    const auto numbers = fixtureDirectory();
    if (!numbers)
        return;
    Pylon::bitvector fixtures(kFixtureSetSize);
    // Walks the number directory rather than the fixture array, so only fixtures that have a
    // number are found. The range test comes before the id is set as unsigned.
    for (const auto &entry : numbers->map) {
        const auto fixture = fixtureOf(entry.second);
        if (fixture && fixture->fixTypeKey == *type && entry.second >= 0 && uint64_t(entry.second) < kFixtureSetSize)
            fixtures.set(uint64_t(entry.second));
    }
    manager->selectFixtures(fixtures, flags);
}

void PlanEditActions::toggleDot()
{
    const PlanSelection selection = snapshot();
    if (selection.kind != 10 || !hasIds(selection))
        return;
    // One id carries two numbers: 8195 / 4096 gives 2 for the first argument and 8195 % 4096 gives
    // 3 for the second. However many ids are selected, only one is toggled.
    const uint64_t key = selection.ids.findFromWord(0);
    ArchiveCommands::toggleDotEnabled(uint32_t(key / 4096), int(key % 4096));
}

void PlanEditActions::copyLayout()
{
    const PlanSelection selection = snapshot();
    if (selection.kind != int32_t(FIXTURE_ARRAY_ID) || !hasIds(selection))
        return;
    // The layout of a single fixture is copied even when several are selected. The clipboard takes
    // ownership of the data object.
    QGuiApplication::clipboard()->setMimeData(
        LayoutClipboard::flexiLayoutData(uint32_t(selection.ids.findFromWord(0))));
}

// The clipboard gives the id of the source fixture, not its pixels. What is pasted is therefore
// the source's layout as it stands now, and a source that was deleted after the copy pastes
// nothing.
void PlanEditActions::pasteLayout(QWidget *parent)
{
    const PlanSelection selection = snapshot();
    if (selection.kind != int32_t(FIXTURE_ARRAY_ID) || !hasIds(selection))
        return;
    const std::optional<uint32_t> sourceId = LayoutClipboard::readFlexiLayout(QGuiApplication::clipboard()->mimeData());
    if (!sourceId)
        return;
    const uint32_t targetId = uint32_t(selection.ids.findFromWord(0));
    const auto source = fixtureOf(int32_t(*sourceId));
    const auto target = fixtureOf(int32_t(targetId));
    // A source with at most one pixel has no layout to pass on.
    if (!source || !target || source->flexiFixInfo.pixels.size() <= 1)
        return;
    const QVector<PixelData> adapted =
        LayoutClipboard::adaptLayout(source->flexiFixInfo.pixels, target->flexiFixInfo.pixels);
    // The spacing is tested on the adapted pixels, since those are what would be stored, and
    // before the command, so a refused paste leaves the target as it was.
    if (!LayoutClipboard::spacingFits(adapted, target->flexiFixInfo.maxPixelSpacing)) {
        Pylon::Prompt::critical(parent, QCoreApplication::translate("MainWindow", "Paste Layout Error"),
                                QCoreApplication::translate("MainWindow",
                                                            "Source layout has pixel spacing greater than target "
                                                            "fixture's max pixel spacing. You can modify the target "
                                                            "fixture's pixel spacing via the Device Settings."));
        return;
    }
    ArchiveCommands::setFlexiFixCustomPixels(targetId, adapted, -1);
}

void PlanEditActions::copyAdjustmentData()
{
    const PlanSelection selection = snapshot();
    if ((selection.kind != int32_t(FIXTURE_ARRAY_ID) && selection.kind != 9) || !hasIds(selection))
        return;
    // The kind goes along with the id, because the same id can exist for both kinds accepted here.
    QGuiApplication::clipboard()->setMimeData(
        LayoutClipboard::adjustmentData(selection.kind, int32_t(selection.ids.findFromWord(0))));
}

// The Fixture Adjuster: every fixture it can adjust, grouped or not. Other pages: the ungrouped
// fixtures when there are any beside groups, every group when all fixtures are grouped,
// every fixture of a show without groups.
void PlanEditActions::selectAll()
{
    KELSelectionManager *manager = KELSelectionManager::instance();
    const auto directory = fixtureDirectory();
    if (!manager || !directory)
        return;
    if (m_view == EdgeCompensationView) {
        selectAllForEdgeCompensation();
        return;
    }
    const auto groups = groupList();
    const bool hasGroups = groups && !groups->list.isEmpty();
    // One pass over the directory fills all three sets; the view and the presence of groups then
    // decide which one is used.
    Pylon::bitvector all(kFixtureSetSize);
    Pylon::bitvector ungrouped(kFixtureSetSize);
    Pylon::bitvector calibratable(kFixtureSetSize);
    for (const auto &entry : directory->map) {
        const auto fixture = fixtureOf(entry.second);
        if (!fixture || entry.second < 0 || uint64_t(entry.second) >= kFixtureSetSize)
            continue;
        all.set(uint64_t(entry.second));
        if (fixture->groupId == kUngrouped)
            ungrouped.set(uint64_t(entry.second));
        for (int layer = 0; layer < fixture->layerCount(); ++layer) {
            // One layer with calibration banks is enough to include the fixture, so the search
            // stops there.
            if (fixture->hasCalibrationBanks(layer)) {
                calibratable.set(uint64_t(entry.second));
                break;
            }
        }
    }
    const int flags = KELSelectionManager::ClearFirst | KELSelectionManager::Select;
    if (m_view == CalibTweakerView) {
        manager->selectFixtures(calibratable, flags);
        return;
    }
    if (!hasGroups) {
        manager->selectFixtures(all, flags);
    } else if (ungrouped.count() != 0) {
        manager->selectFixtures(ungrouped, flags);
    } else {
        // Reached when no ungrouped fixture was found, which includes a show that has groups but
        // no numbered fixtures.
        Pylon::bitvector every(kGroupSetSize);
        for (uint32_t id : groups->list) {
            if (id < kGroupSetSize)
                every.set(id);
        }
        manager->selectGroups(every, flags);
    }
}

// Edge compensation is set per fixture type, on devices that answer: the online fixtures of
// the selected type, or of the show's one type when that type has edge settings.
void PlanEditActions::selectAllForEdgeCompensation()
{
    KELSelectionManager *manager = KELSelectionManager::instance();
    const auto directory = fixtureDirectory();
    if (!manager || !directory)
        return;
    std::optional<FixtureTypeKey> type;
    const int kind = manager->kind();
    if (kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::FixtureAndLayerKind) {
        const Pylon::bitvector selected = manager->selectedFixtures();
        for (const uint64_t id : selected) {
            // The first selected fixture that can be found sets the type, even when the selection
            // mixes several types.
            if (const auto fixture = fixtureOf(int32_t(id))) {
                type = fixture->fixTypeKey;
                break;
            }
        }
    } else {
        bool oneType = true;
        for (const auto &entry : directory->map) {
            const auto fixture = fixtureOf(entry.second);
            if (!fixture)
                continue;
            // A single difference rules out the common type for good: types A, B, A end with type
            // A but oneType false, so nothing is selected.
            if (type && !(*type == fixture->fixTypeKey))
                oneType = false;
            type = fixture->fixTypeKey;
        }
        const FixtureTemplate *fixtureTemplate = type ? FixtureLibrary::instance().findTemplate(*type) : nullptr;
        // Edge settings are required only on this path; a type taken from the selection is used
        // without that test.
        if (!oneType || !fixtureTemplate || fixtureTemplate->flaggedFeatures().isEmpty())
            return;
    }
    if (!type)
        return;
    Pylon::bitvector online(kFixtureSetSize);
    for (const auto &entry : directory->map) {
        const auto fixture = fixtureOf(entry.second);
        if (!fixture || entry.second < 0 || uint64_t(entry.second) >= kFixtureSetSize || !(fixture->fixTypeKey == *type))
            continue;
        // A fixture is online when the online array holds an object under the same id: fixture 12
        // counts only if slot 12 there is filled.
        if (Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, entry.second))
            online.set(uint64_t(entry.second));
    }
    manager->selectFixtures(online, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
}

void PlanEditActions::selectNext()
{
    selectAdjacent(true);
}

void PlanEditActions::selectPrevious()
{
    selectAdjacent(false);
}

// Walks by fixture number (or group id) from the selection's end, wrapping once, to the first
// unselected fixture of the same group (or the first unselected group).
void PlanEditActions::selectAdjacent(bool next)
{
    KELSelectionManager *manager = KELSelectionManager::instance();
    const auto directory = fixtureDirectory();
    if (!manager || !directory)
        return;
    const int flags = KELSelectionManager::ClearFirst | KELSelectionManager::Select;

    if (isFixtureSelection(*manager)) {
        const Pylon::bitvector selected = manager->selectedFixtures();
        // The start value lies beyond any number, so the first usable fixture replaces it. If it
        // is still infinite after the loop, no selected fixture had a usable number and the walk
        // has no starting point.
        double edge = next ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        uint32_t group = kUngrouped;
        for (uint64_t id : selected) {
            const auto number = directory->reverseMap.find(int32_t(id));
            const auto fixture = fixtureOf(int32_t(id));
            if (number == directory->reverseMap.end() || !fixture || !std::isfinite(number->second))
                continue;
            if (next ? number->second > edge : number->second < edge) {
                edge = number->second;
                // The group is taken from the fixture at the edge of the selection, and the walk
                // then accepts only fixtures of that group.
                group = fixture->groupId;
            }
        }
        if (!std::isfinite(edge) || directory->map.empty())
            return;
        // The map is ordered by number, so its last entry holds the highest one.
        const double highestNumber = directory->map.rbegin()->first;
        if (!std::isfinite(highestNumber))
            return;
        const int64_t highest = int64_t(std::floor(highestNumber));
        // The walk tries whole numbers: when the highest selected number is 4.5, the next one
        // tried is 5.
        int64_t value = int64_t(std::trunc(edge)) + (next ? 1 : -1);
        bool wrapped = false;
        // Bounded: at most two passes over the numbers 1 to the highest.
        for (int64_t steps = 0; steps <= 2 * (highest + 2); ++steps) {
            // With a highest number of 10 and fixture 10 selected, the walk goes to 11, wraps to 1
            // and climbs again. Passing 10 a second time ends it without a change.
            if (next && value > highest) {
                if (wrapped)
                    return;
                wrapped = true;
                value = 1;
            } else if (!next && value < 1) {
                if (wrapped)
                    return;
                wrapped = true;
                value = highest;
            }
            const auto entry = directory->map.find(double(value));
            if (entry != directory->map.end()) {
                const auto fixture = fixtureOf(entry->second);
                // The range tests come first because the id is used as a position in the selected
                // set; only then are the set and the group compared.
                if (fixture && entry->second >= 0 && uint64_t(entry->second) < selected.size() &&
                    !selected.test(uint64_t(entry->second)) && fixture->groupId == group) {
                    manager->selectFixture(uint32_t(entry->second), flags);
                    return;
                }
            }
            value += next ? 1 : -1;
        }
        return;
    }

    if (manager->kind() != KELSelectionManager::GroupKind)
        return;
    const auto groups = groupList();
    if (!groups || groups->list.isEmpty())
        return;
    Pylon::bitvector selected(kGroupSetSize);
    int64_t lowest = std::numeric_limits<int64_t>::max();
    // Group ids start at 0, so -1 can stand for no selected group.
    int64_t highestSelected = -1;
    for (uint32_t id : groups->list) {
        if (id < kGroupSetSize && manager->isSelected(GROUP_ARRAY_ID, id)) {
            selected.set(id);
            lowest = std::min<int64_t>(lowest, id);
            highestSelected = std::max<int64_t>(highestSelected, id);
        }
    }
    if (highestSelected < 0)
        return;
    int64_t highest = 0;
    // The limit for wrapping is the highest id of all listed groups, not just of the selected
    // ones.
    for (uint32_t id : groups->list)
        highest = std::max<int64_t>(highest, id);
    int64_t value = next ? highestSelected + 1 : lowest - 1;
    bool wrapped = false;
    for (int64_t steps = 0; steps <= 2 * (highest + 2); ++steps) {
        // With groups 0, 1 and 2 and group 2 selected, the walk starts at 3, wraps to 0 and
        // selects that group. Unlike fixture numbers, ids wrap to 0 and not to 1.
        if (next && value > highest) {
            if (wrapped)
                return;
            wrapped = true;
            value = 0;
        } else if (!next && value < 0) {
            if (wrapped)
                return;
            wrapped = true;
            value = highest;
        }
        // Ids can have gaps after a group is deleted, so each value must be in the list before it
        // may be selected.
        if (groups->list.contains(uint32_t(value)) && !selected.test(uint64_t(value))) {
            manager->selectGroup(uint32_t(value), flags);
            return;
        }
        value += next ? 1 : -1;
    }
}
