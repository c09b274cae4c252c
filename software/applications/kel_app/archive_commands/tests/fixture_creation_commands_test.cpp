// Creating fixtures (with and without a group, next free numbers, the layout wizard's step)
// and deleting them with the groups and controls that go with them.
#include "show_snapshot.h"
#include "small_show.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/operations/fixture_operations.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QTemporaryDir>

using namespace SmallShow;
using FixtureOperations::MAX_DECIMAL;
using ShowObjects::Fixture;
using ShowObjects::Group;

namespace {

class FixtureCreationCommandsTest : public SmallShowTest
{
protected:
    // Runs one creation through the undo stack and returns the new ids. A refusal gives an empty
    // list and leaves lastGroup as it was, and the command is not read after it.
    QList<uint32_t> create(QVector<ShowObjects::FixtureCreateInfo> records, bool group)
    {
        auto* command = new CreateFixturesCommand(std::move(records), group);
        if (!ArchiveCommands::execute(command))
            return {};
        lastGroup = command->groupId();
        return command->createdFixtureIds();
    }
    // Returns a copy of the committed fixture. The id must exist, because the result is
    // dereferenced unchecked.
    Fixture fixture(uint32_t id) const { return *committed<Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id); }
    int lastGroup = -1;
};

TEST_F(FixtureCreationCommandsTest, CreationWithAGroupUndoesAndRedoesUnderTheSameIds)
{
    const ShowState start = showState();
    const QList<uint32_t> created = create({createInfo(4), createInfo(5, {200, 0}), createInfo(6, {0, 100})}, true);
    ASSERT_EQ(created.size(), 3);
    ASSERT_GE(lastGroup, 0);
    // The assertion above has to come first: a lastGroup of -1 would turn into a huge id in this
    // cast.
    const Group group = *committed<Group>(ShowObjects::GROUP_ARRAY_ID, uint32_t(lastGroup));
    EXPECT_EQ(group.fixtureIds.count(), 3u);
    EXPECT_EQ(group.name, "Group 1");
    for (const uint32_t id : created)
        EXPECT_EQ(fixture(id).groupId, uint32_t(lastGroup));
    // Each panel is 16 x 8 = 128 pixels, so three give 384.
    EXPECT_EQ(ShowObjects::totalPixelCount(), 3u * 16 * 8);
    // Taken before the undo, so the redo has to rebuild this very state and not merely the same
    // number of objects.
    const ShowState after = showState();

    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), 0u);
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), 3u * 16 * 8);
}

// Records asking for the next free number are undone and redone by the number each got;
// undoing by the record's "next free" would meet the removal's consistency check.
TEST_F(FixtureCreationCommandsTest, NextFreeNumbersSurviveUndoAndRedo)
{
    // Numbers 1, 2 and 4 leave a gap at 3. The first record takes 3 and the second, which must see
    // that 3 is now used, goes past 4 to 5.
    addFixture(1);
    addFixture(2);
    addFixture(4);
    const ShowState start = showState();
    const QList<uint32_t> created = create({createInfo(MAX_DECIMAL), createInfo(MAX_DECIMAL)}, false);
    ASSERT_EQ(created.size(), 2);
    EXPECT_EQ(committedNumber(created[0]), 3);
    EXPECT_EQ(committedNumber(created[1]), 5);
    const ShowState after = showState();
    // The second round undoes what a redo made, so the numbers each record got must outlast a redo
    // as well as the first execution.
    for (int round = 0; round < 2; ++round) {
        ArchiveCommands::undo();
        EXPECT_EQ(showState(), start) << stateDifference(start, showState());
        ArchiveCommands::redo();
        EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    }
}

TEST_F(FixtureCreationCommandsTest, GroupLimitRefusesOnlyCreationsWithAGroup)
{
    {
        // The groups are committed straight to the archive without a command, so the undo stack is
        // still empty when its count is checked below.
        Archive::ChangeContext context;
        for (int i = 0; i < 100; ++i)
            Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<Group>()));
        context.commit();
    }
    const ShowState start = showState();
    EXPECT_TRUE(create({createInfo(1)}, true).isEmpty());
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Create Group Error");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "Group limit reached.");
    EXPECT_EQ(showState(), start);
    // A refused command must not stay on the stack, or the user could undo a step that never
    // happened.
    EXPECT_EQ(stack.count(), 0);
    // The same record passes without a group while the 100 groups are still there, so the limit
    // concerns the group and not the fixture.
    EXPECT_EQ(create({createInfo(1)}, false).size(), 1);
}

TEST_F(FixtureCreationCommandsTest, RefusedRecordsShowTheCheckAndCreateNothing)
{
    addFixture(3);
    EXPECT_TRUE(create({createInfo(3)}, false).isEmpty());
    EXPECT_EQ(ArchiveCommands::lastRefusal().title, "Add Fixture Error");
    EXPECT_EQ(ArchiveCommands::lastRefusal().text, "There is already a fixture number 3.");
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(FixtureCreationCommandsTest, LayoutWizardStepChangesNothingAndThenUndoesTheWizardsWork)
{
    // The wizard builds on a stack of its own, then leaves one step on the main stack.
    QUndoStack wizardStack;
    // Commands go to whichever stack is set here, so the main stack must be set again before the
    // wizard's step is executed, and before this local stack is destroyed.
    ArchiveCommands::setUndoStack(&wizardStack);
    const QVector<ShowObjects::FixtureCreateInfo> records{createInfo(MAX_DECIMAL), createInfo(MAX_DECIMAL, {300, 0})};
    auto* built = new CreateFixturesCommand(records, true);
    ASSERT_TRUE(ArchiveCommands::execute(built));
    // The ids and the group are copied out while the command is still on the wizard's stack; the
    // later step needs them to find what was built.
    const QList<uint32_t> ids = built->createdFixtureIds();
    const int group = built->groupId();
    ArchiveCommands::setUndoStack(&stack);

    const ShowState wizardDone = showState();
    // The fixtures already exist, so the first execution must leave the show alone. Building from
    // the records again would add a second set.
    ASSERT_TRUE(ArchiveCommands::execute(new LayoutWizardCommand(group, records, ids)));
    EXPECT_EQ(showState(), wizardDone);
    EXPECT_EQ(stack.undoText(), "Layout Wizard");
    // This undo has to remove the fixtures and the group that a command on the other stack made,
    // using only the ids and records handed to the step.
    ArchiveCommands::undo();
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::GROUP_ARRAY_ID), 0u);
    EXPECT_EQ(ShowObjects::totalPixelCount(), 0u);
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), wizardDone) << stateDifference(wizardDone, showState());
    // QUndoStack::clear drops the commands without undoing them, so the redone show stays as it
    // is.
    wizardStack.clear();
}

TEST_F(FixtureCreationCommandsTest, WizardPixelCountCoversEveryRecordItsLibraryKnows)
{
    QVector<ShowObjects::FixtureCreateInfo> layout;
    for (int i = 0; i < 4; ++i) {
        auto record = createInfo(MAX_DECIMAL);
        // The count follows the size in the record, not that of the library type: 4 * 64 * 32 =
        // 8192, where 16 x 8 layers would give only 512.
        record.layers[0].size = QSize(64, 32);
        layout.append(record);
    }
    EXPECT_EQ(createdPixelCount(layout), 8192u);
    auto unknown = createInfo(1);
    // A record whose type the library lacks adds nothing to the sum, and it does not spoil the
    // count of the others.
    unknown.typeKey = FixtureTypeKey{9, 9, 9, 9};
    layout.append(unknown);
    EXPECT_EQ(createdPixelCount(layout), 8192u);
}

// The panel type with `layers` layers of 16 x 8 pixels, as the library would hold it.
FixtureTemplate panelWithLayers(int layers)
{
    // The key is the same for any number of layers, so a later template takes the place of an
    // earlier one under the key the fixtures refer to.
    FixtureTemplate t;
    t.typeKey = kPanelKey;
    t.name = QStringLiteral("Test Panel");
    t.shortName = QStringLiteral("Test");
    for (int n = 0; n < layers; ++n) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = 16;
        layer.verticalPixels = 8;
        layer.horizontalPixelPitch = 10;
        layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        t.layers.push_back(layer);
    }
    return t;
}

// The library's panel type replaced (or gone, with zero layers); the wide panel stays.
void libraryHoldsPanel(int layers)
{
    FixtureLibrary& library = FixtureLibrary::instance();
    // Copied before the removal below, since the pointer found here refers to an entry the library
    // is about to drop. The wide panel must be present, as the result is not checked.
    FixtureTemplate wide = *library.findTemplate(kWidePanelKey);
    library.removeShowTemplates();
    library.addShowTemplate(wide, ShowObjects::CURRENT_SHOW_VERSION);
    if (layers > 0)
        library.addShowTemplate(panelWithLayers(layers), ShowObjects::CURRENT_SHOW_VERSION);
}

// The library changes between the undo of a creation and its redo: a type it lost or whose
// layers changed refuses the redo with the reason, the show stays as the undo left it, and the
// step comes back once the library holds the type as it was.
TEST_F(FixtureCreationCommandsTest, RedoIsRefusedWhenTheLibraryLostOrChangedTheType)
{
    const QString key = kPanelKey.toString();
    // The rows cover a lost type, one with more layers and one with fewer, so a redo that refused
    // only a missing or smaller type would fail here.
    const struct {
        const char* name;
        int layersMade;  // the panel type when the fixtures were made
        int layersAfter; // and when they are redone; 0: gone
        QString reason;
    } changes[] = {
        {"type removed", 1, 0, QStringLiteral("The fixture type %1 is no longer in the library.").arg(key)},
        {"type grown", 1, 2, QStringLiteral("The layers of fixture type %1 changed: 2 now, 1 when the fixtures were made.").arg(key)},
        {"user copy removed", 2, 1, QStringLiteral("The layers of fixture type %1 changed: 1 now, 2 when the fixtures were made.").arg(key)},
    };
    for (const auto& change : changes) {
        // Both commands that create fixtures must make the same check, so each change runs once
        // with plain fixtures and once with a pasted group.
        for (const bool group : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (group ? ", group with fixtures" : ", fixtures"));
            // Set before the creation, because the layer count at that moment is the one the
            // refusal later reports as "when the fixtures were made".
            libraryHoldsPanel(change.layersMade);
            const QVector<ShowObjects::FixtureCreateInfo> records{createInfo(5), createInfo(6, {200, 0})};
            ArchiveCommand* command = nullptr;
            if (group) {
                PlanClipboardGroup pasted;
                pasted.name = QStringLiteral("G");
                pasted.fixtures = records;
                command = new CreateGroupsAndFixturesCommand({pasted});
            } else {
                command = new CreateFixturesCommand(records, false);
            }
            ASSERT_TRUE(ArchiveCommands::execute(command));
            const ShowState made = showState();
            // An empty text means the step was carried out; a refusal returns its message instead.
            ASSERT_TRUE(ArchiveCommands::undo().isEmpty());
            const ShowState undone = showState();
            // Read while the step is next to be redone, since the refusal quotes this text.
            const QString text = stack.redoText();

            // The type changes while the step lies undone, which is the only moment that matters
            // here: the fixtures are gone and the redo must bring them back.
            libraryHoldsPanel(change.layersAfter);
            EXPECT_EQ(ArchiveCommands::redo(), QStringLiteral("\"%1\" was not redone. %2").arg(text, change.reason));
            // The whole show is compared, so a redo that created the group or the first fixture
            // before noticing the type would be caught.
            EXPECT_EQ(showState(), undone) << stateDifference(undone, showState());
            EXPECT_TRUE(stack.canRedo()) << "the step waits for the type";

            // With the old layer count back, the same step must succeed, which shows that the
            // refusal neither used it up nor altered it.
            libraryHoldsPanel(change.layersMade);
            EXPECT_TRUE(ArchiveCommands::redo().isEmpty());
            EXPECT_EQ(showState(), made) << stateDifference(made, showState());
            // Leaves the show without fixtures and the stack empty, so the next round can use
            // numbers 5 and 6 again.
            ASSERT_TRUE(ArchiveCommands::undo().isEmpty());
            stack.clear();
        }
    }
}

// The show's pixel tally after each step of the history equals the one that reading the show
// back counts: Show Info and the creation capacity check do not change on a reopen.
TEST_F(FixtureCreationCommandsTest, PixelTallyIsTheOneReadingTheShowGives)
{
    const FixtureTypeKey freeKey{0x5A4C, 1, 9, 0};
    FixtureTemplate dots;
    dots.typeKey = freeKey;
    dots.name = QStringLiteral("Dots");
    dots.shortName = QStringLiteral("Dots");
    FixtureTemplate::Layer layer;
    layer.shape = FixtureTemplate::Shape_FREE_PIXEL;
    layer.horizontalPixels = 1; // a free-pixel layer is one cell in size, whatever its pixels
    layer.verticalPixels = 1;
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.freePixels.realWorldPixels.outline = QSizeF(400, 10);
    // Forty points, 10 apart, run from 0 to 390 within the outline of 400. The tally must come
    // from this list, as width times height would give 1.
    for (int i = 0; i < 40; ++i)
        layer.freePixels.realWorldPixels.pixels.push_back(QPointF(i * 10.0, 0));
    dots.layers.push_back(layer);
    ASSERT_TRUE(FixtureLibrary::instance().addShowTemplate(dots, ShowObjects::CURRENT_SHOW_VERSION));

    struct Case
    {
        const char* name;
        QVector<ShowObjects::FixtureCreateInfo> records;
        bool group;
        uint64_t pixels;
    };
    // The last case mixes both ways of counting: 40 listed points plus 16 * 8 = 128 make 168.
    const Case cases[] = {
        {"panel", {createInfo(1)}, false, 16 * 8},
        {"free pixels", {createInfo(1, {}, freeKey)}, false, 40},
        {"free pixels and a panel, grouped", {createInfo(1, {}, freeKey), createInfo(2, {0, 100})}, true, 40 + 16 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_FALSE(create(c.records, c.group).isEmpty());
        // Checked against the fixed number as well, because the running tally and the reading
        // could agree on the same wrong count.
        EXPECT_EQ(ShowObjects::totalPixelCount(), c.pixels);
        EXPECT_EQ(CommandTest::pixelsCountedOnReading(folder.path()), ShowObjects::totalPixelCount().load()) << "made";
        ArchiveCommands::undo();
        EXPECT_EQ(CommandTest::pixelsCountedOnReading(folder.path()), ShowObjects::totalPixelCount().load()) << "undone";
        ArchiveCommands::redo();
        EXPECT_EQ(CommandTest::pixelsCountedOnReading(folder.path()), ShowObjects::totalPixelCount().load()) << "redone";
        // Empties the show again, so the next case starts from a tally of zero with numbers 1 and
        // 2 free.
        ArchiveCommands::undo();
    }
}

class FixtureDeletionTest : public SmallShowTest
{
};

TEST_F(FixtureDeletionTest, DeletingAGroupsLastMembersTakesTheGroupAndEveryControl)
{
    // Fixtures a and b are all the members of the group, while the third fixture, with its own
    // group and colour control, shows that the deletion reaches no further.
    const uint32_t a = addFixture(1, {5, 5});
    const uint32_t b = addFixture(2, {50, 5});
    const uint32_t other = addFixture(3);
    const uint32_t g = addGroup({a, b}, "Pair");
    addGroup({other}, "Other");
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    addColourControl(ShowObjects::FIXTURE_ARRAY_ID, other);
    addMotionControl(ShowObjects::FIXTURE_ARRAY_ID, a);
    addMotionControl(ShowObjects::GROUP_ARRAY_ID, g);
    // Copied into a plain number, because the tally itself changes with the deletion.
    const uint64_t pixels = ShowObjects::totalPixelCount();
    const ShowState start = showState();

    ASSERT_TRUE(ArchiveCommands::execute(new DeleteFixturesCommand(ids(2000, {a, b}))));
    EXPECT_EQ(stack.undoText(), "Delete Fixtures");
    EXPECT_FALSE(committed<Group>(ShowObjects::GROUP_ARRAY_ID, g));
    // Of the two colour controls the one on the group goes and the one on the remaining fixture
    // stays. Both motion controls go, one with its fixture and one with the group.
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::MOTION_CONTROL_ARRAY_ID), 0u);
    // Two panels of 128 pixels leave the tally, 256 in all.
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixels - 2 * 16 * 8);
    const ShowState after = showState();

    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixels);
    ArchiveCommands::redo();
    EXPECT_EQ(showState(), after) << stateDifference(after, showState());
    EXPECT_EQ(ShowObjects::totalPixelCount(), pixels - 2 * 16 * 8);
}

TEST_F(FixtureDeletionTest, DeletingOneOfTwoMembersKeepsTheGroupAndItsControls)
{
    const uint32_t a = addFixture(1);
    const uint32_t b = addFixture(2);
    const uint32_t g = addGroup({a, b});
    addColourControl(ShowObjects::GROUP_ARRAY_ID, g);
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteFixturesCommand(ids(2000, {a}))));
    // The step's text follows the number of fixtures: singular for one, plural for the two deleted
    // in the test above.
    EXPECT_EQ(stack.undoText(), "Delete Fixture");
    const auto group = committed<Group>(ShowObjects::GROUP_ARRAY_ID, g);
    // Must stop the test when the group is gone, because the next line dereferences it.
    ASSERT_TRUE(group);
    // One member is left, so the group still has a purpose and its colour control stays with it.
    EXPECT_EQ(group->fixtureIds.count(), 1u);
    EXPECT_EQ(Archive::objectCount(ShowObjects::COLOUR_CONTROL_ARRAY_ID), 1u);
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

// A preset that had no placement of the fixture gets none back.
TEST_F(FixtureDeletionTest, UndoRestoresOnlyThePlacementsThatExisted)
{
    const uint32_t a = addFixture(1);
    {
        // The placement is removed directly in the archive, not as a step, so the undo below
        // reverses only the deletion.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 1))
            ->removeFixtureTransformation(a);
        context.commit();
    }
    // Taken after the commit, so it lacks the placement. An undo that placed the fixture in every
    // preset would differ from it.
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteFixturesCommand(ids(2000, {a}))));
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

}  // namespace

namespace {

// The show keeps its own copy of every type it uses: a type the library lost meanwhile
// comes back from that copy instead of stopping the program.
TEST_F(FixtureDeletionTest, UndoRestoresATypeTheLibraryNoLongerHolds)
{
    const uint32_t a = addFixture(1, {}, kWidePanelKey);
    const ShowState start = showState();
    ASSERT_TRUE(ArchiveCommands::execute(new DeleteFixturesCommand(ids(2000, {a}))));
    // Emptied between the deletion and its undo, so the type the fixture needs can no longer be
    // found in the library.
    FixtureLibrary::instance().removeShowTemplates();
    ArchiveCommands::undo();
    EXPECT_EQ(showState(), start) << stateDifference(start, showState());
}

}  // namespace
