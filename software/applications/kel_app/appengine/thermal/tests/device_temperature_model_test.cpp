// The temperature table over a real show and a running thermal manager: which rows exist,
// what they show, how edits become commands, and that show changes arrive as inserts and
// removals (checked by the model tester), never as resets.
#include "thermal_show.h"

#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUndoStack>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;

namespace {

// Runs a DeviceTemperatureModel against a live show, a ThermalShowFollower and a ThermalManager,
// all wired together by the fixture's signal connections. Show edits travel from the archive
// watchers to the follower and the model, while temperature changes travel through the manager to
// the model. The tests then read rows, cells, flags and signals back through Qt's ordinary model
// interface. A test adds its starting fixtures and settings first and calls open() afterwards,
// because the reset counter and the model tester exist only from then on. Tear-down stops the flow
// in the opposite direction before the show itself goes.
constexpr uint32_t kGlobal = 0xFFFFFFFF;

class DeviceTemperatureModelTest : public ThermalShowTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because onlineFixtures, connected below, is inherited from
        // it.
        ThermalShowTest::SetUp();
        ArchiveCommands::setUndoStack(&stack);
        fixtureWatcher = std::make_unique<Archive::ArrayTransponder>(FIXTURE_ARRAY_ID);
        groupWatcher = std::make_unique<Archive::ArrayTransponder>(GROUP_ARRAY_ID);
        settingsWatcher = std::make_unique<Archive::ObjectTransponder>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
        // Forwarded in the application's order: the manager's own watchers run before the
        // model hears of the change.
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &follower,
                         &ThermalShowFollower::onOnlineFixturesChanged);
        QObject::connect(fixtureWatcher.get(), &Archive::ArrayTransponder::arrayChanged, &model,
                         &DeviceTemperatureModel::onFixturesChanged);
        QObject::connect(groupWatcher.get(), &Archive::ArrayTransponder::arrayChanged, &model,
                         &DeviceTemperatureModel::onGroupsChanged);
        // This is the second slot on the same signal as the follower's. Qt runs directly connected
        // slots in the order of connection, so the follower has passed the change to the manager
        // before the model looks at it.
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &model,
                         &DeviceTemperatureModel::onOnlineFixturesChanged);
        QObject::connect(settingsWatcher.get(), &Archive::ObjectTransponder::objectChanged, &model,
                         &DeviceTemperatureModel::onThermalSettingsChanged);
    }
    void TearDown() override
    {
        // The follower stops and the model empties while the show still exists. The watchers go
        // next, so the base class's dismantling of the show reaches no model slot through them.
        follower.stop();
        model.clear();
        settingsWatcher.reset();
        groupWatcher.reset();
        fixtureWatcher.reset();
        // The archive commands are given a pointer to a member of this fixture. It is withdrawn
        // before the stack is cleared and destroyed, so no later command can reach a dead stack.
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        ThermalShowTest::TearDown();
    }

    // The show activation: the manager starts, then the model fills.
    void open()
    {
        follower.start();
        model.reload();
        // Attached once the first fill is over. From here each insert, removal and change is
        // checked as it happens, and in Fatal mode an inconsistency ends the run instead of only
        // being logged.
        tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Also created after reload(), so the initial fill is not counted and a test can demand
        // exactly zero resets.
        resets = std::make_unique<QSignalSpy>(&model, &QAbstractItemModel::modelReset);
    }
    QList<ThermalKey> keys() const
    {
        // Rows are collected from top to bottom, so comparing the result with a list checks their
        // order as well as which ones exist.
        QList<ThermalKey> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.append(model.index(r, 0).data(DeviceTemperatureModel::ThermalKeyRole).value<ThermalKey>());
        return out;
    }
    // Searches afresh on each call, so the answer stays right after rows have moved. A key without
    // a row gives -1.
    int rowOf(const ThermalKey& key) const { return keys().indexOf(key); }
    QString text(const ThermalKey& key, int column) const { return model.index(rowOf(key), column).data().toString(); }

    QUndoStack stack;
    // The follower and the model both take the manager, so it is declared before them and
    // destroyed after them. For the same reason the tester, the spy and the watchers, which work
    // on the model, are declared after it.
    ThermalManager manager{env};
    ThermalShowFollower follower{manager, FixtureLibrary::instance()};
    DeviceTemperatureModel model{&manager, FixtureLibrary::instance()};
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> resets;
    std::unique_ptr<Archive::ArrayTransponder> fixtureWatcher, groupWatcher;
    std::unique_ptr<Archive::ObjectTransponder> settingsWatcher;
};

TEST_F(DeviceTemperatureModelTest, GlobalModeHasOneRowPerThermalTypeAndFollowsFixturesAndLinks)
{
    const uint32_t a = addFixture(kPanel);
    addFixture(kPanel);
    addFixture(kPlain);
    open();
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}})) << "the type without thermal data has no row";

    // The strip is the first fixture of its type, so its arrival must insert a row and its removal
    // must take that row away again.
    const uint32_t strip = addFixture(kStrip);
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}, {kGlobal, kStrip}}));
    removeFixture(strip);
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}}));
    removeFixture(a);
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}})) << "another panel still needs the row";

    // A panel on a unit whose own sensor is of another thermal type brings that type's row.
    const uint32_t b = addFixture(kPanel);
    // This sensor and the one linked on the next line share the first address part, 1. Linking b
    // therefore brings in the strip type as well, although no strip fixture is in the show, and
    // unlinking b takes it out.
    addDevice(deviceAddress(1, 0, 0), 30, kStrip);
    link(b, addDevice(deviceAddress(1, 2, 2), 30, kPanel));
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}, {kGlobal, kStrip}}));
    unlink(b);
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}}));
    EXPECT_EQ(resets->count(), 0);
}

TEST_F(DeviceTemperatureModelTest, GroupModeRowsFollowGroupMembersButNotRenames)
{
    const uint32_t a = addFixture(kPanel), b = addFixture(kStrip);
    addFixture(kPanel); // in no group: no row
    const uint32_t left = addGroup(QStringLiteral("Left"), {a, b});
    const uint32_t right = addGroup(QStringLiteral("Right"), {a});
    // The mode is set before open(), so the model fills in group mode from the start and this edit
    // is not counted as a reset.
    editSettings([](UserThermalSettings& s) { s.mode = UserThermalSettings::GroupThrottling; });
    open();
    EXPECT_EQ(keys(), (QList<ThermalKey>{{left, kPanel}, {left, kStrip}, {right, kPanel}}))
        << "a fixture in two groups gives a row in each";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    {
        // Each edit has its own scope with its own commit, so the checks after the block see one
        // completed change at a time.
        Archive::ChangeContext context;
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, left))->name = QStringLiteral("Stage Left");
        context.commit();
    }
    // Counts cannot be negative, so a sum of zero means that neither signal was sent.
    EXPECT_EQ(changed.count() + removed.count(), 0) << "a rename leaves the rows alone";
    {
        Archive::ChangeContext context;
        auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, left));
        // Takes only b out of the set. It was the only strip in this group, so the strip row goes,
        // while a keeps the panel row.
        group->fixtureIds.clear(b);
        context.commit();
    }
    EXPECT_EQ(keys(), (QList<ThermalKey>{{left, kPanel}, {right, kPanel}}));
    {
        Archive::ChangeContext context;
        // With the group gone its row goes too, although fixture a is still in the show and still
        // has its row under the other group.
        Archive::removeObject(GROUP_ARRAY_ID, Archive::getObject(GROUP_ARRAY_ID, right));
        context.commit();
    }
    EXPECT_EQ(keys(), (QList<ThermalKey>{{left, kPanel}}));
    EXPECT_EQ(resets->count(), 0);

    // Global mode looks at the whole show again. The strip, which was in no group by now, gets its
    // row back, and both panels share one.
    editSettings([](UserThermalSettings& s) { s.mode = UserThermalSettings::GlobalThrottling; });
    EXPECT_EQ(resets->count(), 1) << "a change of mode is the one reset";
    EXPECT_EQ(keys(), (QList<ThermalKey>{{kGlobal, kPanel}, {kGlobal, kStrip}}));
}

TEST_F(DeviceTemperatureModelTest, CellsShowReadingsLimitsIntensityAndTheWarmestLevel)
{
    const uint32_t hot = addFixture(kPanel), cold = addFixture(kPanel);
    addFixture(kStrip);
    editSettings([](UserThermalSettings& s) {
        s.setGroupFlag(kGlobal, true);
        // Only the panel type gets an end level of 20. The strip keeps 0, which shows in column 5
        // that the setting belongs to one key and not to the group.
        s.setProperty(ThermalPropertyParams::EndLevel, ThermalKey{kGlobal, kPanel}, 20, FixtureLibrary::instance());
    });
    const uint32_t sensor = addDevice(deviceAddress(2, 1, 1), 52);
    link(hot, sensor);
    link(cold, addDevice(deviceAddress(3, 1, 1), -5));
    open();
    const ThermalKey panel{kGlobal, kPanel}, strip{kGlobal, kStrip};
    // Columns 1 and 2 are the coolest and warmest reading of the type, here -5 and 52 from two
    // panels. The strip has no sensor, so its readings and intensity are N/A while its limits
    // still show. Column 7 for the panel falls from 100 % towards the end level of 20 %: 100 - 80
    // * 7 / 15 = 62.7, shown as 63.
    const struct {
        int column;
        QString panelText;
        QString stripText;
    } cells[] = {
        {0, "Hot Panel", "Hot Strip"},
        {1, QStringLiteral("-5\u00B0C"), "N/A"},
        {2, QStringLiteral("52\u00B0C"), "N/A"},
        {3, QStringLiteral("60\u00B0C"), QStringLiteral("70\u00B0C")},
        {4, QStringLiteral("45\u00B0C"), QStringLiteral("50\u00B0C")},
        {5, "20%", "0%"},
        {6, "0", "0"},
        {7, "63%", "N/A"}, // 52 °C lies 7/15 of the way from start to shutdown
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(text(panel, c.column), c.panelText);
        EXPECT_EQ(text(strip, c.column), c.stripText);
    }
    // Without a reading there is no level to colour, so the role returns an invalid value and not
    // a normal level.
    EXPECT_FALSE(model.index(rowOf(strip), 2).data(DeviceTemperatureModel::NotifyLevelRole).isValid());
    EXPECT_EQ(model.index(rowOf(panel), 3).data(DeviceTemperatureModel::ShutdownRole).value<signed char>(), 60);

    // The warmest reading against start 45 and shutdown 60; the ramp brings the intensity.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The values sit on the edges: the start temperature itself is still normal, one degree more
    // warns, and the shutdown temperature itself is already an error. 60 comes last because the
    // intensity check after the loop relies on it.
    const struct {
        int8_t celsius;
        Kel::NotifyLevel level;
    } levels[] = {{45, Kel::NormalLevel}, {46, Kel::WarningLevel}, {60, Kel::ErrorLevel}};
    for (const auto& l : levels) {
        SCOPED_TRACE(int(l.celsius));
        setTemperature(sensor, l.celsius);
        manager.onTimer(true);
        EXPECT_EQ(model.index(rowOf(panel), 2).data(DeviceTemperatureModel::NotifyLevelRole).value<Kel::NotifyLevel>(),
                  l.level);
    }
    EXPECT_EQ(text(panel, 7), "20%") << "at the shutdown temperature the type goes to its end level";
    // The loop below would pass without checking anything if no signal had been recorded.
    ASSERT_FALSE(changed.isEmpty());
    for (const QList<QVariant>& args : changed) {
        const QModelIndex tl = args[0].toModelIndex(), br = args[1].toModelIndex();
        // A new temperature may announce the two reading columns together or the intensity alone.
        // The limits in columns 3 to 6 come from settings and must not be announced with it.
        EXPECT_TRUE((tl.column() == 1 && br.column() == 2) || (tl.column() == 7 && br.column() == 7))
            << tl.column() << ".." << br.column();
        EXPECT_EQ(tl.row(), rowOf(panel)) << "only the row that changed";
    }
}

TEST_F(DeviceTemperatureModelTest, EditsBecomeUndoableCommandsAndOutOfRangeValuesAreRefused)
{
    addFixture(kPanel);
    open();
    // These indexes can be kept for the whole test because nothing in it inserts, removes or
    // resets rows.
    const QModelIndex endLevel = model.index(0, 5), start = model.index(0, 4), type = model.index(0, 0);
    EXPECT_TRUE(model.flags(endLevel) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(type) & Qt::ItemIsEditable);
    // The edit role gives the bare number, where the display role would give text with the unit.
    EXPECT_EQ(start.data(Qt::EditRole).value<signed char>(), 45);

    EXPECT_TRUE(model.setData(endLevel, 30));
    EXPECT_EQ(endLevel.data().toString(), "30%");
    EXPECT_EQ(stack.count(), 1);
    // Temperatures and levels are stored as signed bytes. Cast without a check, 200 would become
    // -56 and -129 would become 127, so such values have to be refused before a command is made.
    const struct {
        const char* name;
        QVariant value;
    } refused[] = {{"above a signed byte", 200}, {"below a signed byte", -129}, {"not a number", "warm"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(model.setData(endLevel, r.value));
    }
    EXPECT_FALSE(model.setData(type, 3)) << "a column without a property";
    // Still the one command from the accepted edit: a refused value must not leave an empty step
    // for the user to undo.
    EXPECT_EQ(stack.count(), 1);
    ArchiveCommands::undo();
    EXPECT_EQ(endLevel.data().toString(), "0%");
}

TEST_F(DeviceTemperatureModelTest, LockingTakesTheEditsAwayAndAnnouncesTheLimitColumns)
{
    addFixture(kPanel);
    addFixture(kStrip);
    open();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(ArchiveCommands::setThermalPasscode(QStringLiteral("4711")));
    EXPECT_TRUE(model.isLocked());
    // The editable limit columns lose both the flag and the edit value, so neither a view nor a
    // delegate can start from an old number.
    for (int column : {4, 5, 6}) {
        EXPECT_FALSE(model.flags(model.index(0, column)) & Qt::ItemIsEditable);
        EXPECT_FALSE(model.index(0, column).data(Qt::EditRole).isValid());
    }
    // One signal covers both rows and columns 2 to 6, a wider block than the columns checked
    // above. Sending it per cell or per row would fail here.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 2));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 6));
}

TEST_F(DeviceTemperatureModelTest, RetranslatingAnEmptyModelAnnouncesOnlyTheHeader)
{
    // open() is not called, so the model has no rows. A data change would then have no valid
    // corner indexes to name.
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.retranslate();
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Thermal Throttling Start");
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

} // namespace
