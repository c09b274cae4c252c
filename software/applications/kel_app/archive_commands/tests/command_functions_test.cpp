// The make-and-execute functions: what they return with and without an undo stack, the
// texts they give, and the thermal passcode that is stored hashed and never recorded.
#include "small_show.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

using namespace SmallShow;

namespace {

class CommandFunctionsTest : public SmallShowTest
{
};

// Covers the case where no stack is current: each function must report failure, as false or as an
// empty list, and leave the show equal to the state taken after the set-up.
TEST_F(CommandFunctionsTest, WithoutAnUndoStackNothingRunsAndNothingChanges)
{
    const uint32_t a = addFixture(1);
    const uint32_t g = addGroup({a});
    // Cleared only once the fixture and the group are in place, so that the calls naming them have
    // real targets and a refusal cannot be put down to a missing object.
    ArchiveCommands::setUndoStack(nullptr);
    const ShowState start = showState();
    const Pylon::bitvector fixtures = ids(2000, {a});
    const Pylon::bitvector groups = ids(100, {g});
    GroupCreateInfo group;
    // Brings two kinds of result to one bool: functions that return a list are wrapped in
    // !isEmpty(), so false means "made nothing" there too. The lambdas capture by reference and
    // must run while a, g and the sets are in scope.
    const struct {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"createFixtures", [&] { return !ArchiveCommands::createFixtures({createInfo(5)}, false).isEmpty(); }},
        {"deleteFixtures", [&] { return ArchiveCommands::deleteFixtures(fixtures); }},
        {"moveFixture", [&] { return ArchiveCommands::moveFixture({{a, {{0, QPointF(1, 1)}}}}, -1, 1); }},
        {"rotateFixtures", [&] { return ArchiveCommands::rotateFixtures({{a, {{0, int16_t(10)}}}}); }},
        {"setFixtureLock", [&] { return ArchiveCommands::setFixtureLock(fixtures, true); }},
        {"createGroups", [&] { return !ArchiveCommands::createGroups({group}).isEmpty(); }},
        {"createGroupsAndFixtures", [&] { return !ArchiveCommands::createGroupsAndFixtures({PlanClipboardGroup()}).isEmpty(); }},
        {"ungroupFixtures", [&] { return ArchiveCommands::ungroupFixtures(fixtures); }},
        {"deleteGroups", [&] { return ArchiveCommands::deleteGroups(groups); }},
        {"moveGroup", [&] { return ArchiveCommands::moveGroup({{g, QPointF(3, 3)}}, -1); }},
        {"setGroupName", [&] { return ArchiveCommands::setGroupName(groups, "x"); }},
        {"toggleGroupLock", [&] { return ArchiveCommands::toggleGroupLock(groups); }},
    };
    // The rows share one show and one starting state, so a change left behind by one row also
    // fails the rows after it; the first name reported is the one to look at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(showState(), start);
    }
}

// Reads undoText() right after each step, since it names the step on top of the stack. Later calls
// use the ids returned by earlier ones, so the order matters.
TEST_F(CommandFunctionsTest, FunctionsReturnWhatTheirCommandsMadeAndNameTheStep)
{
    const QList<uint32_t> fixtures = ArchiveCommands::createFixtures({createInfo(1), createInfo(2, {300, 0})}, false);
    ASSERT_EQ(fixtures.size(), 2);
    EXPECT_EQ(stack.undoText(), "Create Fixtures");
    GroupCreateInfo info;
    info.fixtureIds = ids(2000, {fixtures[0]});
    const QList<int> groups = ArchiveCommands::createGroups({info});
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(stack.undoText(), "Create Group");
    EXPECT_TRUE(ArchiveCommands::createFixtures({createInfo(1)}, false).isEmpty()) << "a refused creation makes nothing";
    // Two steps: one for both fixtures together and one for the group. The refused creation added
    // none.
    EXPECT_EQ(stack.count(), 2);

    EXPECT_TRUE(ArchiveCommands::deleteFixtures(ids(2000, {fixtures[1]})));
    EXPECT_EQ(stack.undoText(), "Delete Fixture");
    // Brings fixtures[1] back so that the next call deletes two fixtures that exist. One id gave
    // the singular text above; two give the plural.
    ArchiveCommands::undo();
    EXPECT_TRUE(ArchiveCommands::deleteFixtures(ids(2000, {fixtures[0], fixtures[1]})));
    EXPECT_EQ(stack.undoText(), "Delete Fixtures");
}

// Takes the passcode through its states in order: no settings object, unlocked, locked with 1234,
// unlocked again, then set to 4321. Each expectation depends on the state the calls before it
// left.
TEST_F(CommandFunctionsTest, ThermalPasscodeIsStoredHashedAndLeavesNoUndoStep)
{
    EXPECT_FALSE(ArchiveCommands::setThermalPasscode("1234")) << "a show without thermal settings";
    {
        // Adds the settings object through a change context instead of a command, so the stack
        // stays empty and the zero counts below speak only of the thermal functions. The braces
        // end this context before the next function is called.
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::UserThermalSettings>()));
        context.commit();
    }
    ASSERT_TRUE(ArchiveCommands::setThermalPasscode("1234"));
    const auto settings = committed<ShowObjects::UserThermalSettings>(0, ShowObjects::UserThermalSettingsId);
    EXPECT_NE(settings->lockPassword, "1234");
    // The inequality above would still pass if the passcode were stored with something added to
    // it, so this also rules it out as a part of the stored text.
    EXPECT_FALSE(settings->lockPassword.contains("1234"));
    EXPECT_TRUE(settings->lockPasswordMatches("1234"));
    EXPECT_FALSE(settings->lockPasswordMatches("4321"));
    EXPECT_EQ(stack.count(), 0);

    // Locked, the settings take no new passcode and no thermal command; unlocking frees both.
    EXPECT_FALSE(ArchiveCommands::setThermalPasscode("4321"));
    // Fetches the object again, because `settings` was read before the refused call and might not
    // show a change made by it.
    EXPECT_TRUE(committed<ShowObjects::UserThermalSettings>(0, ShowObjects::UserThermalSettingsId)->lockPasswordMatches("1234"));
    EXPECT_FALSE(ArchiveCommands::setThermalMode(ShowObjects::UserThermalSettings::GroupThrottling));
    EXPECT_FALSE(ArchiveCommands::setThermalGroupEnabled({1}, true));
    EXPECT_FALSE(ArchiveCommands::addThermalSyncIpAddress(0x0A000001));
    EXPECT_EQ(stack.count(), 0);
    ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QString()));
    // The same call was refused while the lock was on, so its success shows that the lock, and not
    // the argument, was the reason.
    EXPECT_TRUE(ArchiveCommands::setThermalMode(ShowObjects::UserThermalSettings::GroupThrottling));
    EXPECT_TRUE(ArchiveCommands::setThermalPasscode("4321"));
}

}  // namespace

#include "archive_commands/colour_control_commands.h"
#include "archive_commands/fixture_creation_commands.h"
#include "archive_commands/global_control_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/import_mvr_commands.h"
#include "archive_commands/motion_control_commands.h"
#include "archive_commands/ungroup_commands.h"

namespace {

// Checks the texts without running anything: each command is built, asked for its text and
// destroyed, so the ids need not exist in the show and the lists can be empty. The text must
// therefore be complete once the constructor returns.
TEST_F(CommandFunctionsTest, UndoTextsNameTheStepInTheSingularOrPlural)
{
    const Pylon::bitvector oneFixture = ids(2000, {1});
    const Pylon::bitvector twoFixtures = ids(2000, {1, 2});
    // The rows own their commands, since no undo stack takes them over. A unique_ptr cannot be
    // copied, so the rows are built in place in a plain array.
    const struct {
        std::unique_ptr<QUndoCommand> command;
        QString text;
    } cases[] = {
        {std::make_unique<CreateFixturesCommand>(QVector<ShowObjects::FixtureCreateInfo>(), true), "Create Fixtures"},
        {std::make_unique<DeleteFixturesCommand>(oneFixture), "Delete Fixture"},
        {std::make_unique<DeleteFixturesCommand>(twoFixtures), "Delete Fixtures"},
        {std::make_unique<UngroupFixturesCommand>(oneFixture), "Ungroup Fixture"},
        {std::make_unique<UngroupFixturesCommand>(twoFixtures), "Ungroup Fixtures"},
        {std::make_unique<DeleteGroupsCommand>(ids(100, {1})), "Delete Group"},
        {std::make_unique<DeleteGroupsCommand>(ids(100, {1, 2})), "Delete Groups"},
        {std::make_unique<CreateGroupsCommand>(QList<GroupCreateInfo>()), "Create Group"},
        {std::make_unique<CreateGroupsAndFixturesCommand>(QList<PlanClipboardGroup>()), "Create Groups and Fixtures"},
        {std::make_unique<AddFixturesToGroupCommand>(1, oneFixture), "Add fixtures to existing group"},
        {std::make_unique<CreateColourControlsCommand>(QList<ColourControlCreateInfo>()), "Create Colour Controls"},
        {std::make_unique<DeleteColourControlsCommand>(Pylon::bitvector(2000), false), "Delete Colour Controls"},
        {std::make_unique<SetColourControlModeCommand>(Pylon::bitvector(2000), ShowObjects::Control::Colour::ExactMode()),
         "Set Colour Control Mode"},
        {std::make_unique<SetColourControlInputUniverseCommand>(1, 2, 3), "Set Colour Control Input and Universe"},
        {std::make_unique<SetColourControlStartAddressCommand>(1, 3), "Set Colour Control Start Address"},
        {std::make_unique<CreateMotionControlsCommand>(2, 1, QList<MotionControlSpecification>()), "Create Motion Controls"},
        {std::make_unique<DeleteMotionControlsCommand>(nullptr), "Delete Motion Controls"},
        {std::make_unique<EditMotionControlInputCommand>(2, 1), "Set Global Motion Control Input"},
        {std::make_unique<SetMotionControlStartAddressCommand>(1, 1), "Set Motion Control Start Address"},
        {std::make_unique<SetGlobalControlInputUniverseCommand>(2, 1), "Set Global Control Input and Universe"},
        {std::make_unique<SetGlobalControlStartAddressCommand>(1), "Set Global Control Start Address"},
        {std::make_unique<ConfigureGlobalControlCommand>(2, 1, 1), "Configure Global Control"},
        {std::make_unique<ImportMvrCommand>(MvrImport::ImportData(), ShowObjects::MvrPreferences()), "Import Mvr"},
        {std::make_unique<UpdateMvrPreferencesCommand>(ShowObjects::MvrPreferences()), "Update MVR Preferences"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command->text(), c.text);
}

}  // namespace
