// Generators of the group, creation, deletion, control and MVR import commands for the
// random undo/redo test.
#include "command_generators.h"

#include "archive_commands/colour_control_commands.h"
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/global_control_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/group_property_commands.h"
#include "archive_commands/import_mvr_commands.h"
#include "archive_commands/motion_control_commands.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/multi_command.h"
#include "archive_commands/ungroup_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <QUndoStack>
#include <limits>

using namespace ShowObjects;

namespace CommandTest {

namespace {

// Supplies a table of named generators, each of which builds one command with random arguments
// taken from the GeneratorContext. The helpers first read the ids that are committed at that
// moment, so targets follow the show as earlier commands changed it, and a generator returns null
// when the show has nothing it could act on. Values are not limited to acceptable ones: taken
// numbers and addresses at the edge of the range are drawn too, so a command may well be refused.
// The commands are returned without being run, except that the layout wizard entry changes the
// show while it is being built.
QList<uint32_t> committedIds(uint32_t arrayId)
{
    QList<uint32_t> ids;
    auto it = Archive::iterate(arrayId);
    while (it.next())
        ids.push_back(uint32_t(it.current()->objectId()));
    return ids;
}

// Gives -1 when the array is empty. Callers have to test for that before narrowing the result,
// since -1 as uint32_t would become 4294967295.
int64_t one(GeneratorContext& g, uint32_t arrayId)
{
    const QList<uint32_t> ids = committedIds(arrayId);
    return ids.isEmpty() ? -1 : int64_t(ids[g.pick(ids.size())]);
}

// Draws with repetition, so the set holds at most count members and often fewer; from an empty
// array it comes back empty. The capacity has to cover the largest id in the array.
Pylon::bitvector some(GeneratorContext& g, uint32_t arrayId, uint32_t capacity, int count)
{
    Pylon::bitvector set(capacity);
    const QList<uint32_t> ids = committedIds(arrayId);
    for (int i = 0; i < count && !ids.isEmpty(); ++i)
        set.set(ids[g.pick(ids.size())]);
    return set;
}

// Accepts the -1 of an empty draw and answers with an empty pointer, so the result of one() can be
// passed straight in.
Archive::TypedObjectPtr<Group> group(int64_t id)
{
    return id < 0 ? Archive::TypedObjectPtr<Group>() : Archive::getObject<Group>(GROUP_ARRAY_ID, id);
}

// A number: the next free one, a taken one (refused), or one of the high free range.
double number(GeneratorContext& g)
{
    // Of the four outcomes, 0 asks for the next free number by way of infinity, 1 picks from the
    // low range where numbers are likely to be taken, and 2 and 3 both pick from the high range.
    const int roll = g.pick(4);
    if (roll == 0)
        return std::numeric_limits<double>::infinity();
    if (roll == 1)
        return double(g.between(1, 2000));
    return double(g.between(30000, 65535));
}

// Starts from a random library template, so the layers have the structure of a real fixture type,
// and then varies number, size, position and rotation. The library must be loaded: with no
// templates there is nothing to pick.
FixtureCreateInfo record(GeneratorContext& g)
{
    const auto& templates = FixtureLibrary::instance().templates();
    auto type = templates.begin();
    std::advance(type, g.pick(int(templates.size())));
    FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(type->second);
    info.fixtureNumber = number(g);
    for (LayerCreateRecord& layer : info.layers) {
        // Only layers whose template leaves the size open get one here; the others keep the size
        // of their type.
        if (layer.size.isEmpty())
            layer.size = QSize(g.between(1, 8), g.between(1, 8));
        // The fractions 0.25 and 0.5 are exact in binary, so these positions carry no rounding of
        // their own.
        layer.offset = QPointF(g.between(0, 4000) + 0.25, g.between(0, 2000) + 0.5);
        layer.rotation = g.between(-180, 180);
    }
    return info;
}

// Describes a control for the object with the given array and id. The address range of 0 to 513 is
// one wider at each end than the 1 to 512 of a DMX universe, so addresses that do not fit come up
// as well.
ColourControlCreateInfo patch(GeneratorContext& g, int32_t array, int32_t object)
{
    ColourControlCreateInfo info;
    info.targetArray = array;
    info.targetObject = object;
    info.inputProtocol = g.chance(0.5) ? Control::ArtNet : Control::sACN;
    info.universe = uint16_t(g.between(0, 3));
    info.startAddress = g.between(0, 513);
    info.modeKind = uint8_t(g.pick(3));
    return info;
}

// Quarters are exact in binary but most thirds are not: a draw of 100 gives 25 for x and 33.33...
// for y. The y values thus test whether undo restores positions without rounding drift.
QPointF point(GeneratorContext& g) { return QPointF(g.between(-500, 500) / 4.0, g.between(-500, 500) / 3.0); }

// The patch is filled in even when importPatch is off. Its target is -1 because the fixture has no
// id before the import creates it.
MvrImport::NewFixtureEntry newEntry(GeneratorContext& g)
{
    MvrImport::NewFixtureEntry entry;
    entry.createInfo = record(g);
    entry.importPatch = g.chance(0.5);
    entry.patch = patch(g, FIXTURE_ARRAY_ID, -1);
    return entry;
}

// The four parts are drawn independently of each other, so one fixture can be updated, swapped and
// removed in the same import.
MvrImport::ImportData importData(GeneratorContext& g)
{
    MvrImport::ImportData data;
    // The count is drawn once, in the loop's start, and can be 0, 1 or 2.
    for (int i = g.pick(3); i > 0; --i)
        data.newFixtureData.append(newEntry(g));
    for (int i = g.pick(3); i > 0; --i) {
        const int64_t id = g.fixture();
        // A negative id means the show has no fixtures, and further draws would find none either.
        if (id < 0)
            break;
        // Drawing the same fixture a second time returns the existing entry, which is then
        // overwritten, so there can be fewer updates than rounds.
        MvrImport::FixtureUpdate& update = data.fixtureUpdates[uint32_t(id)];
        // The flags and the values are drawn separately: number, position and patch are set even
        // if their flag is off, so an import that ignored a flag would change the show.
        update.updateNumber = g.chance(0.5);
        update.number = number(g);
        update.updatePosition = g.chance(0.5);
        update.layerPositions = {{0, point(g)}};
        // Reaches five degrees past a half turn on either side, so angles outside -180 to 180
        // occur.
        update.layerRotations = {{0, int16_t(g.between(-185, 185))}};
        update.updatePatch = g.chance(0.3);
        update.patch = patch(g, FIXTURE_ARRAY_ID, int32_t(id));
    }
    for (int i = g.pick(2); i > 0; --i) {
        const int64_t id = g.fixture();
        if (id >= 0)
            data.swappedFixtures[uint32_t(id)] = newEntry(g);
    }
    for (int i = g.pick(3); i > 0; --i) {
        const int64_t id = g.fixture();
        if (id >= 0)
            data.removedFixtures.set(uint64_t(id));
    }
    return data;
}

}  // namespace

// Each entry pairs a name with a function that returns a new command, or null when there is no
// target. The caller receives a plain pointer and becomes responsible for the command.
std::vector<CommandGenerator> groupAndControlGenerators()
{
    return {
        {"create fixtures",
         [](GeneratorContext& g) -> ArchiveCommand* {
             QVector<FixtureCreateInfo> records;
             for (int i = g.between(1, 3); i > 0; --i)
                 records.append(record(g));
             return new CreateFixturesCommand(records, g.chance(0.5));
         }},
        {"delete fixtures",
         [](GeneratorContext& g) -> ArchiveCommand* { return new DeleteFixturesCommand(g.fixtures(g.between(1, 40))); }},
        {"create group",
         [](GeneratorContext& g) -> ArchiveCommand* {
             GroupCreateInfo info;
             info.fixtureIds = g.fixtures(g.between(1, 4));
             return new CreateGroupsCommand({info});
         }},
        {"paste groups",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // The groups carry only new fixtures. Their fixtureIds stay unset, because a paste
             // that names fixtures of the show is refused.
             QList<PlanClipboardGroup> groups;
             for (int i = g.between(1, 2); i > 0; --i) {
                 PlanClipboardGroup copied;
                 copied.offset = point(g);
                 copied.rotationAnchor = point(g);
                 copied.rotation = g.between(0, 359);
                 copied.name = QStringLiteral("Pasted %1").arg(g.between(1, 9));
                 // Shifts 24 random colour bits up and fills the lowest byte with full alpha:
                 // 0x102030 becomes 0x102030FF.
                 copied.colour = uint32_t(g.between(0, 0xFFFFFF)) << 8 | 0xFF;
                 for (int f = g.between(1, 2); f > 0; --f)
                     copied.fixtures.append(record(g));
                 groups.append(copied);
             }
             return new CreateGroupsAndFixturesCommand(groups);
         }},
        {"add fixtures to group",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t target = one(g, GROUP_ARRAY_ID);
             // The fixtures are drawn without regard to their present group, so some may already
             // be members of this one or of another.
             return target < 0 ? nullptr : new AddFixturesToGroupCommand(int(target), g.fixtures(g.between(1, 3)));
         }},
        {"ungroup",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const auto chosen = group(one(g, GROUP_ARRAY_ID));
             if (!chosen)
                 return nullptr;
             // A copy, so that clearing a bit below does not touch the committed group.
             Pylon::bitvector members = chosen->fixtureIds;
             // In about three of ten cases the first member is left out and the group is only
             // partly dissolved. For a group with a single member this leaves an empty set.
             if (g.chance(0.3)) {
                 const uint64_t first = members.findFromWord(0);
                 // A group without members yields none, which is not a bit that could be cleared.
                 if (first != Pylon::bitvector::none)
                     members.clear(first);
             }
             return new UngroupFixturesCommand(members);
         }},
        {"delete groups",
         [](GeneratorContext& g) -> ArchiveCommand* { return new DeleteGroupsCommand(some(g, GROUP_ARRAY_ID, 100, g.between(1, 2))); }},
        {"move group",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, GROUP_ARRAY_ID);
             return id < 0 ? nullptr : new MoveGroupCommand({{uint32_t(id), point(g)}}, g.sequence());
         }},
        {"rotate groups",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, GROUP_ARRAY_ID);
             return id < 0 ? nullptr : new RotateGroupsCommand({{uint32_t(id), uint16_t(g.between(0, 359))}}, g.sequence());
         }},
        {"group rotation point",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, GROUP_ARRAY_ID);
             return id < 0 ? nullptr : new SetGroupRotationPointCommand({{uint32_t(id), point(g)}}, g.sequence(), 1);
         }},
        {"group colour",
         [](GeneratorContext& g) -> ArchiveCommand* {
             return new SetGroupColourCommand(some(g, GROUP_ARRAY_ID, 100, 2),
                                              Archive::RGBColour{uint8_t(g.pick(256)), uint8_t(g.pick(256)), 7, 255});
         }},
        {"group name",
         [](GeneratorContext& g) -> ArchiveCommand* {
             return new SetGroupNameCommand(some(g, GROUP_ARRAY_ID, 100, g.between(1, 2)), QStringLiteral("Name %1").arg(g.pick(5)));
         }},
        {"group lock",
         [](GeneratorContext& g) -> ArchiveCommand* { return new SetGroupLockCommand(some(g, GROUP_ARRAY_ID, 100, 2), g.chance(0.5)); }},
        {"toggle group lock",
         [](GeneratorContext& g) -> ArchiveCommand* { return new ToggleGroupLockCommand(some(g, GROUP_ARRAY_ID, 100, 2)); }},
        {"create colour controls",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // The choice is made once and used for both the id and the array. A group id paired
             // with the fixture array would point to an unrelated object.
             const bool toGroup = g.chance(0.3);
             const int64_t target = toGroup ? one(g, GROUP_ARRAY_ID) : g.fixture();
             if (target < 0)
                 return nullptr;
             return new CreateColourControlsCommand({patch(g, toGroup ? GROUP_ARRAY_ID : FIXTURE_ARRAY_ID, int32_t(target))});
         }},
        {"delete colour controls",
         [](GeneratorContext& g) -> ArchiveCommand* {
             return new DeleteColourControlsCommand(some(g, COLOUR_CONTROL_ARRAY_ID, 2000, g.between(1, 30)), g.chance(0.2));
         }},
        {"colour control mode",
         [](GeneratorContext& g) -> ArchiveCommand* {
             return new SetColourControlModeCommand(some(g, COLOUR_CONTROL_ARRAY_ID, 2000, 2),
                                                    Control::Colour::ExactMode::of(uint8_t(g.pick(3))));
         }},
        {"colour control input",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, COLOUR_CONTROL_ARRAY_ID);
             // K2 is missing from this list, while the motion control input further down includes
             // it.
             const int32_t protocols[] = {Control::DMX, Control::ArtNet, Control::sACN};
             return id < 0 ? nullptr
                           : new SetColourControlInputUniverseCommand(uint32_t(id), protocols[g.pick(3)],
                                                                      uint16_t(g.chance(0.1) ? 65535 : g.between(0, 5)));
         }},
        {"colour control start address",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, COLOUR_CONTROL_ARRAY_ID);
             return id < 0 ? nullptr : new SetColourControlStartAddressCommand(uint32_t(id), uint16_t(g.between(0, 513)));
         }},
        {"pixel flip",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, COLOUR_CONTROL_ARRAY_ID);
             return id < 0 ? nullptr : new SetPixelFlipCommand(uint32_t(id), g.chance(0.5));
         }},
        {"create motion controls",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t target = g.fixture();
             if (target < 0)
                 return nullptr;
             MotionControlSpecification spec;
             spec.targetArray = FIXTURE_ARRAY_ID;
             spec.targetObject = uint32_t(target);
             spec.startAddress = uint16_t(g.between(1, 507));
             return new CreateMotionControlsCommand(g.chance(0.5) ? Control::ArtNet : Control::K2, uint16_t(g.between(0, 3)), {spec});
         }},
        {"delete motion controls",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // The removal is built first and handed over as a unique_ptr, so the command owns it.
             return new DeleteMotionControlsCommand(
                 std::make_unique<MotionControlRemoval>(some(g, MOTION_CONTROL_ARRAY_ID, 50, g.between(1, 5))));
         }},
        {"motion control input",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int32_t protocols[] = {Control::DMX, Control::ArtNet, Control::K2, Control::sACN};
             return new EditMotionControlInputCommand(protocols[g.pick(4)], uint16_t(g.between(0, 4)));
         }},
        {"motion control start address",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, MOTION_CONTROL_ARRAY_ID);
             // Stays close to the upper end of a 512 slot universe, where a control that takes
             // several addresses may no longer fit.
             return id < 0 ? nullptr : new SetMotionControlStartAddressCommand(uint32_t(id), uint16_t(g.between(500, 510)));
         }},
        {"configure global control",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int32_t protocols[] = {Control::DMX, Control::ArtNet, Control::sACN};
             return new ConfigureGlobalControlCommand(protocols[g.pick(3)], uint16_t(g.between(0, 9)), uint16_t(g.between(505, 511)));
         }},
        {"delete all controls", [](GeneratorContext&) -> ArchiveCommand* { return new DeleteAllControlsCommand(); }},
        {"layout wizard",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // The wizard builds on a stack of its own, then leaves one step on the main stack.
             QVector<FixtureCreateInfo> records;
             for (int i = g.between(1, 3); i > 0; --i)
                 records.append(record(g));
             QUndoStack wizard;
             // The main stack has to be remembered here and set again before the function returns,
             // because the wizard's stack is a local object and the front end would otherwise keep
             // a pointer to it.
             QUndoStack* main = ArchiveCommands::undoStack();
             ArchiveCommands::setUndoStack(&wizard);
             auto* built = new CreateFixturesCommand(records, g.chance(0.5));
             const bool taken = ArchiveCommands::execute(built);
             // Restored before the result is looked at, so that the refused path returns with the
             // main stack in place as well.
             ArchiveCommands::setUndoStack(main);
             // A refused command has already been freed by execute, so built may be read only
             // below this check.
             if (!taken)
                 return nullptr;
             // The wizard's own stack goes; what it built stays, as the wizard closing leaves it.
             const QList<uint32_t> ids = built->createdFixtureIds();
             // Read while the local stack still owns the command. That stack deletes its commands
             // on destruction without undoing them, so the fixtures remain but built does not.
             const int groupId = built->groupId();
             // The show already contains the fixtures when this command is handed out. It has to
             // take over what exists on its first run and not create it again.
             return new LayoutWizardCommand(groupId, records, ids);
         }},
        {"colour control universe",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int64_t id = one(g, COLOUR_CONTROL_ARRAY_ID);
             return id < 0 ? nullptr
                           : new SetColourControlUniverseCommand(QStringLiteral("Universe"), uint32_t(id),
                                                                 uint16_t(g.chance(0.1) ? 65535 : g.between(0, 5)));
         }},
        {"colour control pixel map mode",
         [](GeneratorContext& g) -> ArchiveCommand* {
             PixelMapMode settings;
             settings.segmentRule = uint8_t(g.pick(2));
             settings.segmentValue = uint16_t(g.between(0, 40));
             settings.pixelFlip = g.chance(0.5);
             return new SetColourControlPixelMapModeCommand(some(g, COLOUR_CONTROL_ARRAY_ID, 2000, g.between(1, 3)),
                                                            uint8_t(g.pick(3)), settings);
         }},
        {"import colour controls",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // Can stay empty when the show has no fixtures, and can name the same fixture twice.
             // The command is built in both cases.
             QList<ColourControlCreateInfo> patches;
             for (int i = g.between(1, 3); i > 0; --i) {
                 const int64_t target = g.fixture();
                 if (target >= 0)
                     patches.append(patch(g, FIXTURE_ARRAY_ID, int32_t(target)));
             }
             const int32_t protocols[] = {Control::DMX, Control::ArtNet, Control::sACN};
             // Stays null in about half of the draws, which gives an import without a change to
             // the global control.
             std::unique_ptr<ConfigureGlobalControlCommand> global;
             if (g.chance(0.5))
                 global = std::make_unique<ConfigureGlobalControlCommand>(protocols[g.pick(3)], uint16_t(g.between(0, 9)),
                                                                          uint16_t(g.between(505, 511)));
             return new ImportColourControlsCommand(std::make_unique<CreateColourControlsCommand>(patches), std::move(global));
         }},
        {"global control universe",
         [](GeneratorContext& g) -> ArchiveCommand* {
             const int32_t protocols[] = {Control::DMX, Control::ArtNet, Control::sACN};
             return new SetGlobalControlInputUniverseCommand(protocols[g.pick(3)], uint16_t(g.between(0, 9)));
         }},
        {"global control start address",
         [](GeneratorContext& g) -> ArchiveCommand* { return new SetGlobalControlStartAddressCommand(uint16_t(g.between(500, 513))); }},
        {"two group edits as one step",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // Drawn once and given to both children, so that the two edits fall on the same
             // groups and have to be undone as one step.
             const Pylon::bitvector groups = some(g, GROUP_ARRAY_ID, 100, g.between(1, 2));
             return new MultiCommand(QStringLiteral("Group edits"),
                                     {new SetGroupNameCommand(groups, QStringLiteral("Both %1").arg(g.pick(5))),
                                      new SetGroupColourCommand(groups, Archive::RGBColour{uint8_t(g.pick(256)), 9, 7, 255})});
         }},
        {"mvr preferences",
         [](GeneratorContext& g) -> ArchiveCommand* {
             MvrPreferences prefs;
             prefs.mappingMode = uint8_t(g.pick(3));
             prefs.scalingMode = uint8_t(g.pick(2));
             // Whole draws from 1 to 20 become 0.5 to 10.0 in steps of a half, so zero does not
             // occur.
             prefs.pixelPitchReference = g.between(1, 20) / 2.0;
             return new UpdateMvrPreferencesCommand(prefs);
         }},
        {"import mvr",
         [](GeneratorContext& g) -> ArchiveCommand* {
             // Scaling mode keeps its default here; only the mapping mode and the pitch vary along
             // with the import data.
             MvrPreferences prefs;
             prefs.mappingMode = uint8_t(g.pick(3));
             prefs.pixelPitchReference = g.between(1, 20) / 2.0;
             return new ImportMvrCommand(importData(g), prefs);
         }},
    };
}

}  // namespace CommandTest
