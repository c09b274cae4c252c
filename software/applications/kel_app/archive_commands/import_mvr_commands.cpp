/*
 * Turns the rows of an MVR import into one undoable step, with a smaller step that changes the MVR
 * preferences alone. The import's constructor sorts the rows into removals, swaps, updates and
 * additions; validate() must then pass, because it also works out the pixel count that redo()
 * adds. The first redo() does the work and records ids, old numbers, placements and controls in
 * m_undoData. undo() takes the parts back in reverse order and leaves in the same record what a
 * later redo() needs to replay them exactly.
 */
#include "archive_commands/import_mvr_commands.h"
#include "archive_commands/operations/writable_show_objects.h"
#include "archive_commands/operations/restorable_handle.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/selection_services.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <algorithm>
#include <cmath>

using ShowObjects::Fixture;
using ShowObjects::MvrPreferences;

namespace {

// A patch's universe must lie in its protocol's range (a DMX or K2 input has universe 0).
bool universeFits(const ColourControlCreateInfo& patch)
{
    // Both ends of the range belong to it: with a range of 1 to 8, universes 1 and 8 fit and 9
    // does not.
    const auto range = ShowObjects::Control::universeRange(uint32_t(patch.inputProtocol));
    return patch.universe >= range.first && patch.universe <= range.second;
}

// Layer 0 pixels of a fixture the import adds, as the fixture made from the record will hold.
uint64_t addedLayerZeroPixels(const ShowObjects::FixtureCreateInfo& info)
{
    // A type the library does not hold, or a type or record without layers, counts as 0 pixels.
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(info.typeKey);
    if (!type || type->layers.isEmpty() || info.layers.isEmpty())
        return 0;
    // A flexible layer takes its size from the record: the custom pixel list if there is one, else
    // the plain count, where a negative count gives 0. A free-pixel layer takes it from the type.
    // Otherwise the record's grid counts, so 4 by 3 gives 12. Each side is widened to 64 bits
    // before multiplying, so a large grid does not overflow an int.
    switch (type->layerShape(0)) {
    case FixtureTemplate::Shape_FLEXIBLE:
        return info.flexible.isCustom ? uint64_t(info.flexible.customPixels.size())
                                      : uint64_t(std::max<int32_t>(0, info.flexible.pixelCount));
    case FixtureTemplate::Shape_FREE_PIXEL:
        return uint64_t(type->layerPixels(0).size());
    default:
        return uint64_t(std::max(0, info.layers[0].size.width())) * uint64_t(std::max(0, info.layers[0].size.height()));
    }
}

}  // namespace

// Contradictory rows are not refused here: they only set m_conflictingRows, which validate() turns
// into a refusal before it looks at anything else.
ImportMvrCommand::ImportMvrCommand(const MvrImport::ImportData& importData, const MvrPreferences& preferences)
    : ArchiveCommand(QObject::tr("Import Mvr")), m_newFixtureData(importData.newFixtureData),
      m_fixtureUpdates(importData.fixtureUpdates), m_freedFixtures(importData.removedFixtures), m_swapped(WritableShowObjects::emptyFixtureSet()),
      m_controlsToRemove(ShowObjects::MAX_N_COLOUR_CONTROLS)
{
    // The ids of swapped fixtures are added to this set further down, so it is first brought to
    // the size of the fixture set.
    ShowObjects::resizeToFixtureSet(m_freedFixtures);
    // Fixture id to the id of its direct control. Controls that reach a fixture in another way are
    // left out, so the import neither removes nor replaces them.
    std::map<uint32_t, int32_t> ownControls;
    for (const auto& entry : fixtureColourControls()) {
        if (entry.second.direct)
            ownControls[entry.first] = entry.second.controlId;
    }
    // A swapped fixture's own control goes with it; the replacement gets a control from its own
    // entry if that entry imports a patch. A fixture without a direct control adds nothing to the
    // set.
    const auto dropOwnControl = [&](uint32_t fixtureId) {
        const auto own = ownControls.find(fixtureId);
        if (own != ownControls.end())
            m_controlsToRemove.set(uint64_t(own->second));
    };
    for (const auto& update : m_fixtureUpdates) {
        // The range is compared first, so an id past the fixture limit does not reach the bit
        // test.
        if (update.first >= ShowObjects::MAX_N_FIXTURE_OBJECTS || importData.removedFixtures.test(update.first))
            m_conflictingRows = true;
        // The patch of an Update row is set in the fixture's own control, which keeps its id:
        // an Update takes no more places of the control array than the show holds.
        const auto own = ownControls.find(update.first);
        // Updates left out of this map, because the fixture has no control of its own, get a new
        // control through patches().
        if (update.second.updatePatch && own != ownControls.end() && own->second >= 0)
            m_controlsReplaced[update.first] = uint32_t(own->second);
    }
    for (const auto& swap : importData.swappedFixtures) {
        // The set being filled also serves to find repeats: if fixture 5 is swapped twice, the
        // first row sets bit 5 and the second finds it set. Removed fixtures are in the set from
        // the start, so removing and swapping the same fixture conflicts too.
        if (swap.first >= ShowObjects::MAX_N_FIXTURE_OBJECTS || m_freedFixtures.test(swap.first) || m_fixtureUpdates.count(swap.first))
            m_conflictingRows = true;
        m_freedFixtures.set(swap.first);
        m_swapped.set(swap.first);
        // From here on the replacement is an added fixture like the others, with its own new id;
        // only the removal of the old fixture is handled apart.
        m_newFixtureData.append(swap.second);
        dropOwnControl(swap.first);
    }
    // Stable: entries asking for the next free number keep the order they came in.
    std::stable_sort(m_newFixtureData.begin(), m_newFixtureData.end(),
                     [](const MvrImport::NewFixtureEntry& a, const MvrImport::NewFixtureEntry& b) {
                         // The order is final after this sort: m_undoData->createdFixtureIds is
                         // matched to this list by index in redo() and undo(), so nothing may
                         // reorder, insert or drop entries later.
                         return a.createInfo.fixtureNumber < b.createInfo.fixtureNumber;
                     });
    // Taken from the import data again, since m_freedFixtures now holds the swapped fixtures as
    // well. Those go through m_swapRemoval and must not be removed a second time by
    // m_fixtureRemoval.
    Pylon::bitvector removed = importData.removedFixtures;
    ShowObjects::resizeToFixtureSet(removed);
    m_fixtureRemoval = std::make_unique<FixtureDeletion>(removed);
    m_swapRemoval = std::make_unique<FixtureRemoval>(m_swapped);
    m_controlRemoval = std::make_unique<ColourControlRemoval>(m_controlsToRemove);
    m_preferences.mappingMode = preferences.mappingMode;
    m_preferences.scalingMode = preferences.scalingMode;
    m_preferences.pixelPitchReference = preferences.pixelPitchReference;
}

ImportMvrCommand::~ImportMvrCommand() = default;

// Empty until the first redo(). The ids stay listed after an undo, because redo() brings the
// fixtures back under them.
QList<uint32_t> ImportMvrCommand::createdFixtureIds() const
{
    return m_undoData ? m_undoData->createdFixtureIds : QList<uint32_t>();
}

// The controls to be created, not those set anew in place. For an added fixture the patch names
// its target only once the first redo() has written the new id into the entry, so redo() calls
// this after the fixtures are made.
QList<ColourControlCreateInfo> ImportMvrCommand::patches() const
{
    QList<ColourControlCreateInfo> list;
    for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
        if (entry.importPatch)
            list.append(entry.patch);
    }
    for (const auto& update : m_fixtureUpdates) {
        if (update.second.updatePatch && !m_controlsReplaced.count(update.first))
            list.append(update.second.patch);
    }
    return list;
}

FixtureOperations::MoveList ImportMvrCommand::positionUpdates() const
{
    FixtureOperations::MoveList positions;
    for (const auto& update : m_fixtureUpdates) {
        if (update.second.updatePosition)
            positions.append({update.first, update.second.layerPositions});
    }
    return positions;
}

// The fixtures it places may have been locked since the import.
QString ImportMvrCommand::lockedReason() const
{
    // The move check validate() uses is asked again, and whatever makes it refuse is given as the
    // reason, not a lock alone.
    const FixtureOperations::Check check = FixtureOperations::checkMoveFixtures(positionUpdates());
    return check.ok ? QString() : check.message;
}

// The fixtures it created come back as they were made, from types the library still holds so.
QString ImportMvrCommand::redoRefusal() const
{
    // Before the first run there is no created fixture to bring back, so there is nothing to
    // refuse.
    if (!m_undoData)
        return QString();
    const FixtureOperations::FixTemplates& templates = FixtureLibrary::instance().templates();
    for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
        const QString refusal = FixtureOperations::readdRefusal(entry.createInfo, templates);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

// Stops at the first refusal. The order matters: rows are checked for conflicts and missing
// objects first, so the later checks work on fixtures and layers known to exist.
bool ImportMvrCommand::validate()
{
    // The rows come from a file: every fixture they name must exist, once.
    const QString importTitle = QObject::tr("Import Mvr Error");
    if (m_conflictingRows)
        return refuse(importTitle, QObject::tr("A fixture cannot be updated, swapped or removed more than once in one import."));
    // This set covers removed and swapped fixtures together.
    for (const uint64_t id : m_freedFixtures) {
        if (!Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, int64_t(id)))
            return refuse(importTitle, QObject::tr("The show has no fixture with id %1.").arg(id));
    }
    for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
        if (entry.groupId != ShowObjects::NO_OBJECT_ID && !Archive::getObject(ShowObjects::GROUP_ARRAY_ID, entry.groupId))
            return refuse(importTitle, QObject::tr("The show has no group with id %1.").arg(entry.groupId));
    }
    for (const auto& update : m_fixtureUpdates) {
        const auto fixture = Archive::getObject<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, update.first);
        if (!fixture)
            return refuse(importTitle, QObject::tr("The show has no fixture with id %1.").arg(update.first));
        // Layer positions and rotations are used only when the row updates the position, so those
        // of other rows are not checked.
        if (!update.second.updatePosition)
            continue;
        // Layers count from 0: a fixture with 2 layers takes layers 0 and 1, and a row naming
        // layer 2 is refused.
        const int layers = fixture->layerCount();
        for (const auto& position : update.second.layerPositions) {
            if (position.first >= uint32_t(layers))
                return refuse(QObject::tr("Move Fixture error"), QObject::tr("Fixture %1 has no layer %2.").arg(update.first).arg(position.first));
        }
        for (const auto& rotation : update.second.layerRotations) {
            if (rotation.first >= uint32_t(layers))
                return refuse(QObject::tr("Rotate Fixture error"), QObject::tr("Fixture %1 has no layer %2.").arg(update.first).arg(rotation.first));
        }
    }

    m_fixtureRemoval->prepare();

    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::FixtureDirectoryId);
    // Numbers held now that will be free when the new fixtures are added. The check of the
    // additions needs them because the show still holds the old fixtures at this point. If the
    // fixture with number 12 is removed and no renumbering takes 12, then 12 is listed here and a
    // new fixture may have it.
    QList<double> freedNumbers;
    if (directory) {
        // A new fixture may have only a number no fixture holds once the removals and
        // renumberings are made: one that a renumbered fixture leaves and another takes is
        // taken, and so is one a renumbering takes that no fixture held before.
        std::unique_ptr<Archive::ObjectBase> copy = directory->clone();
        // The renumbering is rehearsed on this copy, so a refusal leaves the show's directory as
        // it was.
        auto& after = static_cast<ShowObjects::FixtureDirectory&>(*copy);
        try {
            // A renumbering that throws ends as a refusal here, before redo() has changed part of
            // the show.
            renumberAsRedoWill(after);
        } catch (const Archive::archive_exception&) {
            return refuse(importTitle, QObject::tr("The fixture numbers of the MVR file cannot be given to the show's fixtures."));
        }
        for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
            const double number = entry.createInfo.fixtureNumber;
            // A number that is not finite is not looked up in the directory; its record still goes
            // through checkAddFixtures() below.
            if (std::isfinite(number) && after.map.count(number))
                return refuse(QObject::tr("Add Fixture Error"),
                              QObject::tr("There is already a fixture number %1.").arg(number, 0, 'g'));
        }
        for (const auto& held : directory->map) {
            if (!after.map.count(held.first))
                freedNumbers.append(held.first);
        }
    }
    QVector<ShowObjects::FixtureCreateInfo> infos;
    for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData)
        infos.append(entry.createInfo);
    const FixtureOperations::AddCheck addCheck = FixtureOperations::checkAddFixtures(infos, &freedNumbers);
    if (!addCheck.ok)
        return refuse(QObject::tr("Add Fixture Error"), addCheck.message);

    const FixtureOperations::MoveList positions = positionUpdates();
    FixtureOperations::RotationList rotations;
    for (const auto& update : m_fixtureUpdates) {
        if (update.second.updatePosition)
            rotations.append({update.first, update.second.layerRotations});
    }
    const FixtureOperations::Check rotationCheck = FixtureOperations::checkFixtureRotations(rotations);
    if (!rotationCheck.ok)
        return refuse(QObject::tr("Rotate Fixture error"), rotationCheck.message);
    const FixtureOperations::Check moveCheck = FixtureOperations::checkMoveFixtures(positions);
    if (!moveCheck.ok)
        return refuse(QObject::tr("Move Fixture error"), moveCheck.message);

    // A new fixture has no control yet: its patch is checked against the pixels it will have.
    QList<ColourControlCreateInfo> checked;
    QStringList rows;  // the row each refusal names, in the order of `checked`
    for (const MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
        if (!entry.importPatch)
            continue;
        // Works on a copy, so the entry's own patch keeps its target fields for redo() to fill in.
        ColourControlCreateInfo patch = entry.patch;
        patch.targetArray = int32_t(ShowObjects::FIXTURE_ARRAY_ID);
        // The fixture gets its id only in redo(), so the patch names no object, and the pixel
        // count set below stands in for what could otherwise be read from the fixture.
        patch.targetObject = -1;
        patch.addedTargetPixels = addedLayerZeroPixels(entry.createInfo);
        checked.append(patch);
        rows << colourControlRowText(patch, entry.createInfo.fixtureNumber);
    }
    // Unlike patches(), this takes the updates that replace a control in place as well, since
    // their new values need the same checks.
    for (const auto& update : m_fixtureUpdates) {
        if (update.second.updatePatch) {
            checked.append(update.second.patch);
            rows << colourControlRowText(update.second.patch);
        }
    }
    const QString patchTitle = QObject::tr("Patch Fixture error");
    // All universes are checked before the controls are checked together, so a wrong universe is
    // reported with its own message and row.
    for (int i = 0; i < checked.size(); ++i) {
        if (!universeFits(checked.at(i)))
            return refuse(patchTitle, QObject::tr("New control has an invalid universe: %1").arg(rows.at(i)));
    }
    // A control set anew in place drives its fixture as the one it replaces did.
    Pylon::bitvector replaced = m_controlsToRemove;
    // The set now holds the controls of swapped fixtures and those set anew; the count passed
    // below covers the second kind alone. With 2 swapped and 3 updated controls, 5 are in the set
    // and the count is 3.
    for (const auto& control : m_controlsReplaced)
        replaced.set(control.second, true);
    const ControlCheck patchCheck = checkColourControlCreation(checked, replaced, int(m_controlsReplaced.size()));
    if (!patchCheck.ok) {
        // An index outside the list means the refusal belongs to no single row, so the message
        // stands alone.
        const bool named = patchCheck.refused >= 0 && patchCheck.refused < rows.size();
        return refuse(patchTitle, named ? QObject::tr("%1: %2").arg(patchCheck.message, rows.at(patchCheck.refused))
                                        : patchCheck.message);
    }

    // Stored only when every check has passed. redo() adds this count to the show's total and
    // undo() takes it off again.
    m_addedPixelCount = addCheck.pixelCount;
    return true;
}

// The directory's removals and renumberings in the order and by the steps redo takes them.
void ImportMvrCommand::renumberAsRedoWill(ShowObjects::FixtureDirectory& directory) const
{
    for (const uint64_t id : m_freedFixtures) {
        // A freed fixture the directory does not list has no number to give up and is passed over.
        const auto held = directory.reverseMap.find(int32_t(id));
        if (held == directory.reverseMap.end())
            continue;
        // The number is read through the iterator, so this erase must come before the one that
        // invalidates it. Both maps have to lose the entry to stay in step.
        directory.map.erase(held->second);
        directory.reverseMap.erase(held);
    }
    for (const auto& update : m_fixtureUpdates) {
        if (!update.second.updateNumber)
            continue;
        double number = update.second.number;
        // MAX_DECIMAL asks for the next free number. It is looked up in the directory as the rows
        // before have left it, so the outcome depends on the order of the rows, and redo() must go
        // through them in this same order.
        if (number == FixtureOperations::MAX_DECIMAL)
            number = FixtureDirectoryOps::nextFreeNumber(directory, 1.0);
        FixtureOperations::changeFixtureNumber(update.first, number, directory);
    }
}

// Membership is kept on both sides, in the fixture's groupId and in the group's own list, and both
// are set here. The fixture must already be in the show.
void ImportMvrCommand::joinGroup(uint32_t fixtureId, const MvrImport::NewFixtureEntry& entry)
{
    if (entry.groupId == ShowObjects::NO_OBJECT_ID)
        return;
    const auto group = WritableShowObjects::group(entry.groupId);
    if (!group)
        return;  // validate() found it; nothing to join otherwise
    WritableShowObjects::fixture(fixtureId)->groupId = entry.groupId;
    group->addFixture(fixtureId);
}

// Reverses joinGroup(). It writes to the fixture, so undo() calls it before removing that fixture.
// The fixture's side is cleared even if the group is not found.
void ImportMvrCommand::leaveGroup(uint32_t fixtureId, const MvrImport::NewFixtureEntry& entry)
{
    if (entry.groupId == ShowObjects::NO_OBJECT_ID)
        return;
    WritableShowObjects::fixture(fixtureId)->groupId = ShowObjects::NO_OBJECT_ID;
    if (const auto group = WritableShowObjects::group(entry.groupId))
        group->removeFixture(fixtureId);
}

// A number asked for may be held by another renumbered fixture, which then gets the asker's
// old one: only the changes taken back in the reverse order restore each fixture's number, and
// hand back the number each had after the import for the redo that replays them in order.
void ImportMvrCommand::exchangeNumbers(ShowObjects::FixtureDirectory& directory, bool backwards)
{
    auto& numbers = m_undoData->previousNumbers;
    const auto exchange = [&](std::pair<uint32_t, double>& entry) {
        // Say fixture 1 had number 10 and fixture 2 had 20, and the rows gave 1 the number 20 (2
        // then got 10) and 2 the number 30. The list holds 1:10 and 2:10. Backwards, 2 takes 10,
        // then 1 takes 10 and 2 gets 20, as before the import. Forwards, 2 would take 10 from 1
        // and leave it with 30. Afterwards the list holds 1:20 and 2:30 for redo.
        entry.second = FixtureOperations::changeFixtureNumber(entry.first, entry.second, directory);
    };
    if (backwards)
        std::for_each(numbers.rbegin(), numbers.rend(), exchange);
    else
        std::for_each(numbers.begin(), numbers.end(), exchange);
}

// Used by redo() alone. The stored values are saved afresh on each run, and m_preferences keeps
// the import's values, so undo() writes the saved ones back itself.
void ImportMvrCommand::swapPreferences()
{
    const auto stored = Archive::objectCast<MvrPreferences>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::MvrPreferencesId));
    if (!stored)
        return;
    MvrPreferences& previous = m_undoData->previousPreferences;
    previous.mappingMode = stored->mappingMode;
    previous.scalingMode = stored->scalingMode;
    previous.pixelPitchReference = stored->pixelPitchReference;
    stored->mappingMode = m_preferences.mappingMode;
    stored->scalingMode = m_preferences.scalingMode;
    stored->pixelPitchReference = m_preferences.pixelPitchReference;
}

void ImportMvrCommand::redo()
{
    const FixtureOperations::FixTemplates& templates = FixtureLibrary::instance().templates();
    Pylon::bitvector updated = WritableShowObjects::emptyFixtureSet();
    for (const auto& update : m_fixtureUpdates) {
        if (update.second.updatePosition)
            updated.set(update.first);
    }

    // The first run picks ids and free numbers and records them. Later runs take the branch below,
    // which repeats the recorded results and decides nothing anew.
    if (ArchiveCommands::isFirstExecution()) {
        PYLON_ASSERT(!m_undoData);
        m_undoData = std::make_unique<UndoData>();
        // Removals come first so that the numbers they free can be taken by the renumberings and
        // additions below. undo() restores the two in the opposite order, as its last steps.
        m_swapRemoval->remove();
        m_fixtureRemoval->remove();

        const auto directory = WritableShowObjects::fixtureDirectory();
        for (const auto& update : m_fixtureUpdates) {
            if (!update.second.updateNumber)
                continue;
            double number = update.second.number;
            if (number == FixtureOperations::MAX_DECIMAL)
                number = FixtureDirectoryOps::nextFreeNumber(*directory, 1.0);
            const double old = FixtureOperations::changeFixtureNumber(update.first, number, *directory);
            // One entry per renumbering, in the order made; exchangeNumbers() relies on that
            // order.
            m_undoData->previousNumbers.emplace_back(update.first, old);
        }

        const auto cache = WritableShowObjects::templateCache();
        for (MvrImport::NewFixtureEntry& entry : m_newFixtureData) {
            const FixtureOperations::CreatedFixture created = FixtureOperations::addFixture(entry.createInfo, templates, *directory, *cache);
            // Undo and redo work by the number the fixture got, never by "next free".
            entry.createInfo.fixtureNumber = created.number;
            // patches() reads this target further down, when the controls are created.
            if (entry.importPatch)
                entry.patch.targetObject = int32_t(created.fixtureId);
            joinGroup(created.fixtureId, entry);
            // Appended once for each entry, so index i here belongs to entry i of
            // m_newFixtureData.
            m_undoData->createdFixtureIds.append(created.fixtureId);
        }
        ShowObjects::totalPixelCount() += m_addedPixelCount;

        // Must be taken before the turning and moving below, as undo() goes back to these
        // placements.
        m_undoData->placementsBefore = FixturePlacements::capture(updated);
        FixtureOperations::MoveList positions;
        FixtureOperations::RotationList rotations;
        for (const auto& update : m_fixtureUpdates) {
            if (!update.second.updatePosition)
                continue;
            positions.append({update.first, update.second.layerPositions});
            rotations.append({update.first, update.second.layerRotations});
        }
        // Turned first, each layer about its own place (a fixture that is not split about its
        // first layer's, its layers keeping their places beside it), then moved: the offsets are
        // those of the new rotations already, and a listed layer takes its offset as it is.
        FixtureOperations::rotateFixtures(rotations, false);
        FixtureOperations::moveFixtures(positions);
        m_undoData->placementsAfter = FixturePlacements::capture(updated);

        // The controls of swapped fixtures go before new ones are created, so the places they held
        // are free again.
        m_controlRemoval->remove();
        m_undoData->createdControls = createColourControls(patches());
        // Each call hands back the values the control had, kept under the control's id for undo().
        // The lookup with at() finds its row because the map was built from these same updates.
        for (const auto& [fixture, control] : m_controlsReplaced)
            m_undoData->replacedControls[control] =
                replaceColourControl(control, colourControlOf(m_fixtureUpdates.at(fixture).patch));
        swapPreferences();
        return;
    }

    PYLON_ASSERT(m_undoData);
    PYLON_ASSERT(m_undoData->createdFixtureIds.size() == m_newFixtureData.size());
    m_swapRemoval->remove();
    m_fixtureRemoval->remove();
    const auto directory = WritableShowObjects::fixtureDirectory();
    exchangeNumbers(*directory, false);
    const auto cache = WritableShowObjects::templateCache();
    for (int i = 0; i < m_newFixtureData.size(); ++i) {
        const uint32_t id = m_undoData->createdFixtureIds[i];
        const auto& info = m_newFixtureData[i].createInfo;
        // The fixture returns under its first id and with the number it was given then, using the
        // handle undo() kept when it took the fixture out.
        FixtureOperations::readdFixture(id, info, restorableHandle(ShowObjects::FIXTURE_ARRAY_ID, m_undoData->createdFixtures[id]), info.fixtureNumber, templates, *directory, *cache);
        joinGroup(id, m_newFixtureData[i]);
    }
    // The handles have been used; undo() asserts that this map is empty before it fills it again.
    m_undoData->createdFixtures.clear();
    ShowObjects::totalPixelCount() += m_addedPixelCount;
    // Exactly the placements of the first run (turning about a centre and back is exact
    // only within floating-point precision).
    m_undoData->placementsAfter.applyOver(m_undoData->placementsBefore);
    m_controlRemoval->remove();
    // The controls undo() took out are put back, not created anew. createdControls is not recorded
    // again on this path, and the next undo() still removes controls by that list.
    reinsertColourControls(m_undoData->removedCreatedControls);
    m_undoData->removedCreatedControls.clear();
    // Each pass exchanges the control's values with the stored ones: after a redo the map holds
    // the values from before the import, after an undo those of the import.
    for (auto& [control, values] : m_undoData->replacedControls)
        values = replaceColourControl(control, values);
    swapPreferences();
}

void ImportMvrCommand::undo()
{
    PYLON_ASSERT(m_undoData);
    PYLON_ASSERT(m_undoData->createdFixtureIds.size() == m_newFixtureData.size());
    PYLON_ASSERT(m_undoData->createdFixtures.empty());
    {
        const auto stored = Archive::objectCast<MvrPreferences>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::MvrPreferencesId));
        if (stored) {
            stored->mappingMode = m_undoData->previousPreferences.mappingMode;
            stored->scalingMode = m_undoData->previousPreferences.scalingMode;
            stored->pixelPitchReference = m_undoData->previousPreferences.pixelPitchReference;
        }
    }
    // Controls made by the import go before the fixtures they target are removed further down, and
    // before the controls of swapped fixtures return.
    m_undoData->removedCreatedControls = removeColourControls(m_undoData->createdControls);
    for (auto& [control, values] : m_undoData->replacedControls)
        values = replaceColourControl(control, values);
    m_controlRemoval->restore();
    m_undoData->placementsBefore.applyOver(m_undoData->placementsAfter);

    const auto directory = WritableShowObjects::fixtureDirectory();
    const auto cache = WritableShowObjects::templateCache();
    Pylon::bitvector created = WritableShowObjects::emptyFixtureSet();
    for (int i = 0; i < m_newFixtureData.size(); ++i) {
        const uint32_t id = m_undoData->createdFixtureIds[i];
        const auto& info = m_newFixtureData[i].createInfo;
        leaveGroup(id, m_newFixtureData[i]);
        // Removed by the number recorded in the first run. The handle returned is what redo()
        // brings the fixture back from.
        m_undoData->createdFixtures[id] = FixtureOperations::removeCreatedFixture(id, info, info.fixtureNumber, *directory, *cache);
        created.set(id);
    }
    // The total is unsigned, so no more than it holds is taken off: with 100 to subtract from a
    // total of 80, 80 is subtracted and 0 remains, where a plain subtraction would wrap to a huge
    // number.
    ShowObjects::totalPixelCount() -= std::min<uint64_t>(m_addedPixelCount, ShowObjects::totalPixelCount());
    // The created fixtures have left the show, so they must leave the selection as well.
    SelectionServices::current().deselectFixtures(created);

    // Old numbers go back before the removed fixtures do. If a removed fixture had number 5 and
    // fixture 8 was renumbered from 3 to 5, fixture 8 must return to 3 first so that 5 is free for
    // the restored one.
    exchangeNumbers(*directory, true);
    m_fixtureRemoval->restore();
    m_swapRemoval->restore();
}

UpdateMvrPreferencesCommand::UpdateMvrPreferencesCommand(const MvrPreferences& preferences)
    : ArchiveCommand(QObject::tr("Update MVR Preferences"))
{
    m_preferences.mappingMode = preferences.mappingMode;
    m_preferences.scalingMode = preferences.scalingMode;
    m_preferences.pixelPitchReference = preferences.pixelPitchReference;
}

// Compares just the three fields this step changes. If the show has no preferences object, nothing
// counts as held.
bool UpdateMvrPreferencesCommand::held(const MvrPreferences& preferences)
{
    const auto stored = Archive::getObject<MvrPreferences>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::MvrPreferencesId);
    return stored && stored->mappingMode == preferences.mappingMode && stored->scalingMode == preferences.scalingMode
        && stored->pixelPitchReference == preferences.pixelPitchReference;
}

// Preferences the show already holds make no step.
bool UpdateMvrPreferencesCommand::validate() { return !held(m_preferences); }

// Exchanges the values instead of copying them: afterwards m_preferences holds what the show had,
// so running the exchange once more puts the old values back. Without a stored object both sides
// stay as they are.
void UpdateMvrPreferencesCommand::redo()
{
    const auto stored = Archive::objectCast<MvrPreferences>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::MvrPreferencesId));
    if (!stored)
        return;
    std::swap(stored->mappingMode, m_preferences.mappingMode);
    std::swap(stored->scalingMode, m_preferences.scalingMode);
    std::swap(stored->pixelPitchReference, m_preferences.pixelPitchReference);
}
