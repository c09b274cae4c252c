// The thermal manager following a real show: fixtures, groups, device links and the
// operator's settings reach the limits through the archive's change notifications.
#include "thermal_show.h"

#include "appengine/thermal/show/thermal_show_follower.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

using namespace Thermal;
using namespace ThermalTest;
using ShowObjects::UserThermalSettings;

namespace {

// Joins a real manager and follower to the show of the base class. Tests change the show through
// the archive, step time with tick() and read the outcome from the manager's tables or from the
// levels recorded in env.
class ThermalShowFollowerTest : public ThermalShowTest {
protected:
    void SetUp() override
    {
        // The base creates the transponder, so it has to run before the connection can be made.
        ThermalShowTest::SetUp();
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &follower,
                         &ThermalShowFollower::onOnlineFixturesChanged);
    }
    void TearDown() override
    {
        // Stops following while the show and the transponder still exist; the base then takes both
        // down.
        follower.stop();
        ThermalShowTest::TearDown();
    }

    // One tick is one second of test time: the clocks move first, so the manager's timer call
    // already sees the new time.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            env.advance(1000);
            manager.onTimer(false);
        }
    }
    // A fixture that was never sent a level reads as 65535, full intensity, so expecting full
    // covers both a lifted fixture and one that was never throttled.
    uint16_t level(uint32_t fixture) const
    {
        const auto it = env.levels.find(int(fixture));
        return it == env.levels.end() ? 65535 : it->second;
    }
    // Only switches flags on: a group that is not listed keeps the flag it had.
    void groupMode(std::initializer_list<uint32_t> enabledGroups)
    {
        editSettings([&](UserThermalSettings& s) {
            s.mode = UserThermalSettings::GroupThrottling;
            for (uint32_t g : enabledGroups)
                s.setGroupFlag(g, true);
        });
    }

    // Declared before the follower, which holds on to it: the manager is built first and destroyed
    // last.
    ThermalManager manager{env};
    ThermalShowFollower follower{manager, FixtureLibrary::instance()};
};

// Four fixtures share one group, but only the three panels may count. One panel is hot, one cool
// and one has no device at all, which separates following the group's limit from having a reading
// of one's own.
TEST_F(ThermalShowFollowerTest, HotLinkedDevicesThrottleTheirGroupAndOnlyThermalTypesAreTracked)
{
    const uint32_t hot = addFixture(kPanel), cool = addFixture(kPanel), loose = addFixture(kPanel),
                   plain = addFixture(kPlain);
    const uint32_t stage = addGroup(QStringLiteral("Bühne"), {hot, cool, loose, plain});
    link(hot, addDevice(deviceAddress(1, 1, 1), 90));
    link(cool, addDevice(deviceAddress(2, 1, 1), 30));
    // At 120 °C this would be the warmest device if its type were tracked; the warmest reading
    // staying at 90 shows that it is left out.
    link(plain, addDevice(deviceAddress(3, 1, 1), 120, kPlain));
    groupMode({stage});

    follower.start();
    EXPECT_EQ(manager.groupState(int(stage))->types.size(), 1u) << "the type without thermal data is not tracked";
    const ThermalTypeState* panel = manager.typeState(int(stage), kPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fixtures, (std::set<int>{int(hot), int(cool), int(loose)}));
    EXPECT_EQ(panel->warmest, 90);
    EXPECT_EQ(panel->coolest, 30);
    // 90 °C lies above the panel's maximum of 60, so throttling is full and the limit broadcast
    // for the group is 0.
    EXPECT_EQ(manager.throttleStatus(), Full);
    ASSERT_FALSE(env.sent.empty());
    EXPECT_EQ(env.sent.back().at(int(stage)), 0);

    tick(9);
    EXPECT_EQ(level(hot), 0);
    EXPECT_EQ(level(loose), 0) << "an unlinked fixture of the type follows its group";
    EXPECT_EQ(level(plain), 65535);
}

TEST_F(ThermalShowFollowerTest, TheBaseAddressOfASingleDeviceCountsAndLeavesWithItsLastFixture)
{
    const uint32_t a = addFixture(kPanel), b = addFixture(kPanel);
    link(a, addDevice(deviceAddress(1, 1, 1), 30));
    link(b, addDevice(deviceAddress(1, 2, 2), 30));
    addDevice(deviceAddress(1, 0, 0), 95); // the unit's own sensor
    follower.start();
    const ThermalTypeState* panel = manager.typeState(kGlobalGroup, kPanel);
    EXPECT_EQ(panel->addresses.count(deviceAddress(1, 0, 0)), 1u);
    // The linked devices report 30, so 95 can only come from the base address.
    EXPECT_EQ(panel->warmest, 95);

    unlink(a);
    EXPECT_EQ(manager.typeState(kGlobalGroup, kPanel)->addresses.count(deviceAddress(1, 0, 0)), 1u)
        << "still needed by the other fixture";
    unlink(b);
    // Looked up again, so that the checks don't rest on a pointer taken before the links changed.
    // With no address left the warmest reading falls back to -128, the lowest int8_t value.
    panel = manager.typeState(kGlobalGroup, kPanel);
    EXPECT_TRUE(panel->addresses.empty());
    EXPECT_EQ(panel->warmest, -128) << "unlinking recalculates at once";
    EXPECT_EQ(manager.throttleStatus(), Disabled) << "the global group is off by default";
}

// Starts with the global group switched on but no device, so there is nothing to throttle by and
// the status is None rather than Disabled. The device then appears while the follower is running.
TEST_F(ThermalShowFollowerTest, LinksMadeWhileRunningBringReadingsAndAFullRecalculation)
{
    editSettings([](UserThermalSettings& s) { s.setGroupFlag(0xFFFFFFFF, true); });
    const uint32_t f = addFixture(kPanel);
    follower.start();
    EXPECT_EQ(manager.throttleStatus(), None);
    const size_t sent = env.sent.size();
    // addDevice is evaluated first and commits the node, then link commits the entry. The two
    // commits together may cause just one more broadcast, and 80 °C is past the panel's 60, hence
    // Full.
    link(f, addDevice(deviceAddress(4, 1, 1), 80));
    EXPECT_EQ(env.sent.size(), sent + 1) << "a forced full recalculation";
    EXPECT_EQ(manager.throttleStatus(), Full);
    // The fixture was never put in a group, so the global group is the only one it belongs to.
    EXPECT_EQ(follower.fixtureLinks().at(int(f)).groups, (std::set<int>{kGlobalGroup}));
}

// Takes one running follower through a new fixture, a change of group, a renamed group and a
// deletion. No device is linked, so the manager has no readings and a limit below 65535 can only
// come from a partner.
TEST_F(ThermalShowFollowerTest, FixtureAndGroupChangesAreFollowed)
{
    const uint32_t a = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {a});
    groupMode({stage});
    follower.start();
    // The first strip in the show, so its type has to appear in the global group without a
    // restart.
    const uint32_t b = addFixture(kStrip);
    EXPECT_NE(manager.typeState(kGlobalGroup, kStrip), nullptr);
    {
        Archive::ChangeContext context;
        // Sets groupId alone and leaves the group's bit set as it was, so the strip type turning
        // up under the group shows that a fixture's own groupId is enough. The rename goes into
        // the same commit, so both have to be handled from one change.
        Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, b))->groupId = stage;
        Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, stage))->name =
            QStringLiteral("Main");
        context.commit();
    }
    EXPECT_NE(manager.typeState(int(stage), kStrip), nullptr) << "a change of group is followed";

    // Partners name groups; the renamed group answers to its new name only.
    editSettings([](UserThermalSettings& s) { s.addSyncAddress(0x0A000002); });
    // The sender was made a partner just before, so it is the old name that keeps this value out;
    // the same call with the new name brings the limit to 100.
    manager.mergePartnerValues(0x0A000002, {{{true, QStringLiteral("Stage")}, 100}});
    EXPECT_EQ(manager.groupState(int(stage))->effectiveLimit, 65535);
    manager.mergePartnerValues(0x0A000002, {{{true, QStringLiteral("Main")}, 100}});
    EXPECT_EQ(manager.groupState(int(stage))->effectiveLimit, 100);

    // This was the only panel, so its type must vanish from the group and the global group alike,
    // while the strip fixture stays.
    removeFixture(a);
    EXPECT_EQ(manager.typeState(int(stage), kPanel), nullptr);
    EXPECT_EQ(manager.typeState(kGlobalGroup, kPanel), nullptr);
}

// Starts with no group enabled, so a 50 °C device leaves the status Disabled. Enabling the group
// and then raising its start temperature must each take effect without a restart.
TEST_F(ThermalShowFollowerTest, SettingsChangesReachTheCurvesAndTheMode)
{
    const uint32_t f = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {f});
    link(f, addDevice(deviceAddress(5, 1, 1), 50));
    follower.start();
    EXPECT_EQ(manager.throttleStatus(), Disabled);
    groupMode({stage});
    EXPECT_EQ(manager.mode(), 1);
    EXPECT_EQ(manager.throttleStatus(), Partial) << "50 °C lies between 45 and 60";
    editSettings([&](UserThermalSettings& s) {
        // Property 0 is the start temperature, here for panels in this group only. Raised from 45
        // to 55 it lies above the 50 °C reading, so Partial turns into None.
        s.setProperty(0, ShowObjects::ThermalKey{stage, kPanel}, 55, FixtureLibrary::instance());
    });
    EXPECT_EQ(manager.typeState(int(stage), kPanel)->settings.start, 55);
    EXPECT_EQ(manager.throttleStatus(), None);
}

// Every fixture that leaves the active throttled types gets full intensity back at once,
// however it left: the mode switched, it left its group, its group was taken apart, it was
// deleted (its slot is given full for whichever fixture takes it next).
TEST_F(ThermalShowFollowerTest, FixturesLeavingTheThrottledTypesAreLiftedAtOnce)
{
    const uint32_t a = addFixture(kPanel), b = addFixture(kPanel), c = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {a, b});
    uint8_t mac = 1;
    for (uint32_t f : {a, b, c})
        link(f, addDevice(deviceAddress(mac++, 1, 1), 90));
    // Mode and global flag change in one edit, so the follower never sees the new mode with the
    // old flag.
    const auto setMode = [this](int8_t mode, bool global) {
        editSettings([&](UserThermalSettings& s) {
            s.mode = mode;
            s.setGroupFlag(0xFFFFFFFF, global);
        });
    };
    // A fixture leaving its group as ungrouping moves it; the group goes with its last member.
    const auto leaveGroup = [stage](uint32_t fixture) {
        // Clears both sides of the membership, and the group too once it is empty, in one commit.
        // The follower therefore gets the fixture's departure and the group's removal together.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, fixture))->groupId =
            ShowObjects::NO_OBJECT_ID;
        auto group = Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, stage));
        group->removeFixture(fixture);
        if (group->fixtureIds.count() == 0)
            Archive::removeObject(ShowObjects::GROUP_ARRAY_ID, Archive::getObject(ShowObjects::GROUP_ARRAY_ID, stage));
        context.commit();
    };
    // The group stays enabled from here on, so whether it throttles depends on the mode and on its
    // members.
    editSettings([&](UserThermalSettings& s) { s.setGroupFlag(stage, true); });
    setMode(UserThermalSettings::GlobalThrottling, true);
    follower.start();

    struct Step {
        const char* what;
        std::function<void()> act;
        std::set<uint32_t> throttled;
    };
    // The steps build on each other and must run in this order: each starts from the show and
    // levels the one before left. In the second step the global flag is still on, yet c, which is
    // in no group, must be lifted, so the mode decides which limits apply. When a leaves, b is
    // already gone, so the group is empty and is removed as well.
    const Step steps[] = {
        {"global throttling", [] {}, {a, b, c}},
        {"to group throttling", [&] { setMode(UserThermalSettings::GroupThrottling, true); }, {a, b}},
        {"back to global throttling, switched off", [&] { setMode(UserThermalSettings::GlobalThrottling, false); }, {}},
        {"group throttling again", [&] { setMode(UserThermalSettings::GroupThrottling, false); }, {a, b}},
        {"a fixture leaves its group", [&] { leaveGroup(b); }, {a}},
        {"the group is taken apart", [&] { leaveGroup(a); }, {}},
        {"global throttling again", [&] { setMode(UserThermalSettings::GlobalThrottling, true); }, {a, b, c}},
        {"a fixture deleted", [&] { removeFixture(c); }, {a, b}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Runs before any tick, so a lift that waited for the ramp would fail here. Fixtures due
        // to be throttled are skipped, as they may still be ramping down.
        for (uint32_t f : {a, b, c}) {
            if (!step.throttled.count(f))
                EXPECT_EQ(level(f), 65535) << "fixture " << f << " at once";
        }
        // A full ramp later both directions have settled, and every fixture must be at exactly 0
        // or 65535.
        tick(ThermalManager::kRampSteps);
        for (uint32_t f : {a, b, c})
            EXPECT_EQ(level(f), step.throttled.count(f) ? 0 : 65535) << "fixture " << f << " once ramped";
    }
}

// A hot wall held at the end level: a fixture throttled in both modes keeps its level across
// every mode switch, at once and on every ramp tick after it; one throttled only globally is
// lifted in group mode and held again back in global mode.
TEST_F(ThermalShowFollowerTest, FixturesThrottledInBothModesKeepTheirLevelAcrossModeSwitches)
{
    const uint32_t a = addFixture(kPanel), b = addFixture(kPanel), loose = addFixture(kPanel);
    const uint32_t stage = addGroup(QStringLiteral("Stage"), {a, b});
    uint8_t mac = 1;
    for (uint32_t f : {a, b, loose})
        link(f, addDevice(deviceAddress(mac++, 1, 1), 90));
    const auto setMode = [this](int8_t mode) { editSettings([&](UserThermalSettings& s) { s.mode = mode; }); };
    // Both flags stay on for the whole test, so each step changes nothing but the mode. a and b
    // are covered either way, by the global group or by their own.
    editSettings([&](UserThermalSettings& s) {
        s.setGroupFlag(stage, true);
        s.setGroupFlag(0xFFFFFFFF, true);
        s.mode = UserThermalSettings::GlobalThrottling;
    });
    follower.start();
    // The walls must be fully down first; otherwise a level that moved during a switch could not
    // be told from the ramp still running.
    tick(ThermalManager::kRampSteps);
    for (uint32_t f : {a, b, loose})
        ASSERT_EQ(level(f), 0) << "fixture " << f << " before the switches";

    struct Step {
        const char* what;
        int8_t mode;
        uint16_t looseOnceRamped;
    };
    const Step steps[] = {
        {"to group throttling", UserThermalSettings::GroupThrottling, 65535},
        {"back to global throttling", UserThermalSettings::GlobalThrottling, 0},
        {"group throttling again", UserThermalSettings::GroupThrottling, 65535},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        setMode(step.mode);
        // t = 0 checks right after the switch, before any tick, and the following rounds after
        // each tick, so even a brief flash to a higher level is caught. The loose fixture is only
        // checked after the loop, when its ramp is over.
        for (int t = 0; t <= ThermalManager::kRampSteps; ++t) {
            for (uint32_t f : {a, b})
                EXPECT_EQ(level(f), 0) << "fixture " << f << " after " << t << " ticks";
            tick();
        }
        EXPECT_EQ(level(loose), step.looseOnceRamped) << "the loose fixture once ramped";
    }
}

// The show opened again at once (a refused opening reopens the show open before): the hot wall's
// fixtures keep the level they were held at, before their devices are linked again and after;
// a show kept elsewhere, or the same one opened long after, starts from full.
TEST_F(ThermalShowFollowerTest, AShowOpenedAgainKeepsItsWallsLevelBeforeItsDevicesReport)
{
    QTemporaryDir dir;
    // Gives the show a file name before following starts, so that opening it again under the same
    // name can be told from opening another.
    Archive::getDatabase().saveAs(dir.filePath(QStringLiteral("show.t6show")), Archive::ShowFileVersion, 1, 1);
    editSettings([](UserThermalSettings& s) { s.setGroupFlag(0xFFFFFFFF, true); });
    const uint32_t a = addFixture(kPanel), b = addFixture(kPanel);
    // The devices are created once and their ids kept: unlinking leaves the nodes in place, so
    // linkAll can tie the same ones again.
    const uint32_t nodeA = addDevice(deviceAddress(1, 1, 1), 90), nodeB = addDevice(deviceAddress(2, 1, 1), 90);
    const auto linkAll = [&] {
        link(a, nodeA);
        link(b, nodeB);
    };
    // The show closed and, `closedMs` later, opened from `file`; its devices are found and
    // linked again only after it opens.
    const auto closeAndOpen = [&](const char* file, uint64_t closedMs) {
        // Stopping comes first, so the unlinking below is not followed and cannot lift the
        // fixtures. The objects stay in the database throughout; reopening is played by saving
        // under the given name, moving the clocks and starting again.
        follower.stop();
        unlink(a);
        unlink(b);
        Archive::getDatabase().saveAs(dir.filePath(QLatin1String(file)), Archive::ShowFileVersion, 1, 1);
        env.advance(closedMs);
        follower.start();
    };
    linkAll();
    follower.start();
    tick(ThermalManager::kRampSteps);
    ASSERT_EQ(level(a), 0);

    // Same file and only two seconds closed: the level has to hold.
    closeAndOpen("show.t6show", 2000);
    // No device is linked during these rounds, so the 0 can only be the level carried over. It is
    // checked before the first tick and then after each one, for a whole ramp.
    for (int t = 0; t <= ThermalManager::kRampSteps; ++t) {
        for (uint32_t f : {a, b})
            EXPECT_EQ(level(f), 0) << "fixture " << f << " after " << t << " ticks without its device";
        tick();
    }
    linkAll();
    tick(ThermalManager::kRampSteps);
    EXPECT_EQ(level(a), 0) << "once its device reports again";

    // The order matters. The first row changes the file but is closed just as briefly as before;
    // the second reopens the file the first row left open, so only the time, one second past
    // kSameWallMs, differs.
    const struct {
        const char* what;
        const char* file;
        uint64_t closedMs;
    } fromFull[] = {
        {"another show", "other.t6show", 2000},
        {"the same show long after", "other.t6show", ThermalShowFollower::kSameWallMs + 1000},
    };
    for (const auto& c : fromFull) {
        SCOPED_TRACE(c.what);
        // Both rows need a wall that is held down, from the checks above or from the end of the
        // previous row; otherwise reaching full would prove nothing.
        ASSERT_EQ(level(a), 0);
        closeAndOpen(c.file, c.closedMs);
        // Still without devices, so nothing holds the wall down and it must be at full after a
        // whole ramp.
        tick(ThermalManager::kRampSteps);
        EXPECT_EQ(level(a), 65535) << "starts from full";
        // Throttled down again for the next.
        linkAll();
        tick(ThermalManager::kRampSteps);
    }
}

// After stop() the manager has no groups. The link then changes the online-fixture array and
// addFixture the fixture array; if either still reached the manager, the global group would be
// there again.
TEST_F(ThermalShowFollowerTest, StopForgetsTheShowAndChangesNoLongerArrive)
{
    const uint32_t f = addFixture(kPanel);
    follower.start();
    ASSERT_NE(manager.groupState(kGlobalGroup), nullptr);
    follower.stop();
    EXPECT_EQ(manager.groupState(kGlobalGroup), nullptr);
    link(f, addDevice(deviceAddress(6, 1, 1), 90));
    addFixture(kPanel);
    EXPECT_EQ(manager.groupState(kGlobalGroup), nullptr);
    EXPECT_TRUE(follower.fixtureLinks().empty());
}

} // namespace

namespace {

// The tables the manager holds, as text: a difference reads as what differs.
QString tablesOf(const ThermalManager& manager)
{
    QString text;
    for (const auto& [group, state] : manager.groups()) {
        text += QStringLiteral("group %1 enabled %2\n").arg(group).arg(state.enabled);
        for (const auto& [type, typeState] : state.types) {
            QStringList members;
            for (int fixture : typeState.fixtures)
                members << QString::number(fixture);
            for (uint64_t address : typeState.addresses)
                members << QString::number(address, 16);
            const ThermalTypeSettings& s = typeState.settings;
            text += QStringLiteral("  %1: %2 limits %3/%4/%5/%6\n")
                        .arg(type.toString(), members.join(QLatin1Char(',')))
                        .arg(s.start).arg(s.shutdown).arg(s.endLevel).arg(s.ignoreCount);
        }
    }
    return text;
}

} // namespace

// The types read again while the show runs: each row changes one type's thermal data, and the
// tables are those a start builds now from the same show and library; a fixture whose type
// stopped being thermal-capable is lifted, one whose type became so is throttled.
TEST_F(ThermalShowFollowerTest, TheTablesAreWorkedOutAgainWhenTheTypesAreReadAgain)
{
    FixtureLibrary& library = FixtureLibrary::instance();
    // Copies rather than pointers, because readTypes removes the templates that the library's
    // pointers lead to.
    const FixtureTemplate panel = *library.findTemplate(kPanel);
    const FixtureTemplate strip = *library.findTemplate(kStrip);
    const FixtureTemplate plain = *library.findTemplate(kPlain);
    // Begins with the unchanged copies on each call, so the changes of one row don't carry over
    // into the next. It only swaps the library's templates; the follower learns of it through
    // onFixtureTypesChanged.
    const auto readTypes = [&](const std::function<void(FixtureTemplate&)>& changePanel,
                               const std::function<void(FixtureTemplate&)>& changePlain) {
        FixtureTemplate p = panel, q = plain;
        changePanel(p);
        changePlain(q);
        library.removeShowTemplates();
        for (const FixtureTemplate *t : std::initializer_list<const FixtureTemplate *>{&p, &strip, &q})
            library.addShowTemplate(*t, 280);
    };
    const auto same = [](FixtureTemplate&) {};
    const uint32_t hotPanel = addFixture(kPanel), hotPlain = addFixture(kPlain);
    link(hotPanel, addDevice(deviceAddress(1, 1, 1), 90));
    link(hotPlain, addDevice(deviceAddress(2, 1, 1), 90, kPlain));
    editSettings([](UserThermalSettings& s) {
        s.mode = UserThermalSettings::GlobalThrottling;
        s.setGroupFlag(0xFFFFFFFF, true);
    });

    struct Row {
        const char* what;
        std::function<void(FixtureTemplate&)> panel;
        std::function<void(FixtureTemplate&)> plain;
        std::set<uint32_t> throttled;
    };
    // In the first row the plain type gets a range of 45 to 100, which 90 °C does not exceed, yet
    // its fixture goes to 0: the limit belongs to the group, and the panel at 90, past its 60,
    // takes it all the way down. The third row changes the start from 45 to 35, which shows in the
    // tables but not in the levels.
    const Row rows[] = {
        {"the plain type gains thermal data", same,
         [](FixtureTemplate& t) { t.maxAmbientTemperature = 100; }, {hotPanel, hotPlain}},
        {"the panel type loses its thermal data", [](FixtureTemplate& t) { t.maxAmbientTemperature = 0; }, same, {}},
        {"the panel type throttles sooner", [](FixtureTemplate& t) { t.defaultThermalThrottlingStartTemp = 35; }, same,
         {hotPanel}},
        {"nothing changes", same, same, {hotPanel}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The original types are restored before starting, so each row begins with the panel
        // throttled and the plain type untracked, and the row's change then meets a running
        // follower.
        readTypes(same, same);
        follower.start();
        tick(ThermalManager::kRampSteps);
        readTypes(row.panel, row.plain);
        follower.onFixtureTypesChanged();

        // The reference has an environment of its own, so the levels it sets stay out of env. Its
        // follower only starts after the change and so builds its tables from scratch, from the
        // same show and library.
        ShowEnvironment freshEnvironment;
        ThermalManager freshManager(freshEnvironment);
        ThermalShowFollower fresh(freshManager, library);
        fresh.start();
        EXPECT_EQ(tablesOf(manager), tablesOf(freshManager));
        fresh.stop();
        tick(ThermalManager::kRampSteps);
        for (uint32_t f : {hotPanel, hotPlain})
            EXPECT_EQ(level(f), row.throttled.count(f) ? 0 : 65535) << "fixture " << f;
        follower.stop();
    }
    // The library is a shared instance that outlives this test, so the original types go back in.
    readTypes(same, same);
}
