// Thermal throttling lifted as the operator changes what is throttled: the mode buttons of the
// Thermal Throttling page, a fixture leaving its group, a group taken apart. Checked at the
// devices: the colour scales each emulated device receives with its pixel data.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "appengine/thermal/show/thermal_show_follower.h"

#include "kel_selection_manager.h"
#include "network_comms/codec/node_address.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace Operator {
namespace ThermalLift {
namespace {

using Page = Thermal::ThermalThrottlingPage;
using ShowObjects::UserThermalSettings;

constexpr const char *kUnit = "02:00:00:00:0a:01"; // the unit of fixtures 1 to 4

UserThermalSettings thermalSettings()
{
    const auto settings = Archive::getObject<UserThermalSettings>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                  ShowObjects::UserThermalSettingsId);
    return settings ? *settings : UserThermalSettings();
}

// Scales are per device index of the unit; a full-intensity reading is what the device got
// before anything was throttled.
using Scales = std::map<int, QString>;

class OperatorThermalLiftTest : public OperatorTest
{
protected:
    Page *thermalPage()
    {
        if (!trigger(window()->viewAction(MainWindow::ThermalThrottling)))
            return nullptr;
        return window()->page(MainWindow::ThermalPage)->findChild<Page *>();
    }

    // The device index on kUnit of each fixture number, once the devices are linked.
    bool linkDevices(std::initializer_list<uint32_t> numbers)
    {
        return waitFor([&] {
            for (uint32_t number : numbers) {
                const auto address = Thermal::ThermalShowFollower::fixtureNodeAddress(objectIdOfFixtureNumber(number));
                if (!address)
                    return false;
                m_deviceOf[number] = NodeAddress(*address).deviceIndex();
            }
            return true;
        }, KelTest::kHangDeadlineMs);
    }

    // The scales of a fresh stretch of pixel data, once every linked device has had some;
    // `highest`, when given, gets each device's highest scale (the sum of the three) in it.
    Scales receivedScales(EmulatedDevices &devices, std::map<int, int> *highest = nullptr)
    {
        Scales scales;
        if (!devices.command(QStringLiteral("pixel-dump on %1").arg(QLatin1String(kUnit))))
            return scales;
        static const QRegularExpression entry(QStringLiteral("range=(\\d+)-(\\d+) .* scales=((\\d+),(\\d+),(\\d+)) "));
        waitFor([&] {
            QFile dump(m_dump);
            if (!dump.open(QIODevice::ReadOnly))
                return false;
            scales.clear();
            if (highest)
                highest->clear();
            for (const QByteArray &line : dump.readAll().split('\n')) {
                const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
                if (!m.hasMatch() || m.captured(1) != m.captured(2))
                    continue;
                const int device = m.captured(1).toInt();
                scales[device] = m.captured(3);
                if (highest) {
                    const int sum = m.captured(4).toInt() + m.captured(5).toInt() + m.captured(6).toInt();
                    int &most = (*highest)[device];
                    most = std::max(most, sum);
                }
            }
            for (const auto &device : m_deviceOf) {
                if (!scales.count(device.second))
                    return false;
            }
            return true;
        }, KelTest::kHangDeadlineMs);
        devices.command(QStringLiteral("pixel-dump off"));
        return scales;
    }

    // The fixture numbers whose devices now receive less than full intensity.
    std::set<uint32_t> throttledAtDevices(EmulatedDevices &devices)
    {
        const Scales now = receivedScales(devices);
        std::set<uint32_t> throttled;
        for (const auto &[number, device] : m_deviceOf) {
            const auto at = now.find(device);
            if (at == now.end() || at->second != m_full.at(device))
                throttled.insert(number);
        }
        return throttled;
    }

    // Waits until exactly these fixtures are held below full at their devices.
    bool waitForThrottled(EmulatedDevices &devices, const std::set<uint32_t> &expected, std::set<uint32_t> *last)
    {
        return waitFor([&] {
            *last = throttledAtDevices(devices);
            return *last == expected;
        }, 2 * KelTest::kHangDeadlineMs);
    }

    // The wall's devices emulated at `celsius`, fixtures 1 to 4 linked and their full intensity
    // read, fixtures 1 and 2 grouped as the Group action groups them; the group's id.
    void startHotWall(EmulatedDevices &devices, int celsius, uint32_t *group)
    {
        ASSERT_TRUE(devices.start(tileUnits(), m_dump)) << qPrintable(devices.error());
        ASSERT_TRUE(linkDevices({1, 2, 3, 4})) << "the devices of fixtures 1 to 4 were not linked";
        m_full = receivedScales(devices);
        ASSERT_EQ(m_full.size(), m_deviceOf.size()) << "no pixel data reached every device";
        KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1, 2}),
                                                        KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
        const auto fixture2 =
            Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, objectIdOfFixtureNumber(2));
        ASSERT_TRUE(fixture2 && fixture2->groupId != ShowObjects::NO_OBJECT_ID) << "fixtures 1 and 2 were not grouped";
        *group = fixture2->groupId;
        for (const char *unit : {"02:00:00:00:0a:01", "02:00:00:00:0a:02"})
            ASSERT_TRUE(devices.command(QStringLiteral("temperature %1 all %2").arg(QLatin1String(unit)).arg(celsius)));
    }

    QTemporaryDir m_folder;
    QString m_dump = m_folder.filePath(QStringLiteral("pixels.txt"));
    std::map<uint32_t, int> m_deviceOf; // fixture number -> device index on kUnit
    Scales m_full;
};

QString numbers(const std::set<uint32_t> &set)
{
    QStringList texts;
    for (uint32_t n : set)
        texts << QString::number(n);
    return QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Fixtures 1 and 2 grouped and throttled in their group, the whole wall throttled globally,
// and the devices hot. Each step changes what is throttled; every fixture no longer in a
// throttled group gets full intensity back, and only those in one stay limited.
TEST_F(OperatorThermalLiftTest, FixturesLeavingTheThrottledGroupsGetFullIntensityBack)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t group = 0;
    ASSERT_NO_FATAL_FAILURE(startHotWall(devices, 120, &group));
    Page *page = thermalPage();
    ASSERT_TRUE(page);
    const auto click = [&](int button) {
        return [&, button] {
            ASSERT_TRUE(page->button(button)->isVisible()) << "button " << button;
            QTest::mouseClick(page->button(button), Qt::LeftButton);
        };
    };

    struct Step
    {
        const char *what;
        std::function<void()> act;
        std::set<uint32_t> throttled;
    };
    const Step steps[] = {
        {"the group throttled in group mode", [&] {
             click(Page::GroupThrottling)();
             page->tabBar()->setCurrentIndex(page->tabIndexOfGroup(int(group)));
             click(Page::TurnOn)();
             ASSERT_TRUE(thermalSettings().groupEnabled(group));
         }, {1, 2}},
        {"\"Global Throttling\" with global throttling off", click(Page::GlobalThrottling), {}},
        {"global throttling switched on", click(Page::TurnOn), {1, 2, 3, 4}},
        {"\"Group Throttling\"", click(Page::GroupThrottling), {1, 2}},
        {"fixture 2 leaves its group", [&] { ASSERT_TRUE(ArchiveCommands::ungroupFixtures(selectionOfFixtureNumbers({2}))); }, {1}},
        {"the group taken apart", [&] {
             window()->setView(MainWindow::Setup);
             Pylon::bitvector groups(ShowObjects::MAX_N_GROUPS);
             groups.set(group);
             KELSelectionManager::instance()->selectGroups(groups,
                                                           KELSelectionManager::ClearFirst | KELSelectionManager::Select);
             sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+U")));
             ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 0; }))
                 << "the group is still there";
         }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_FALSE(HasFatalFailure());
        std::set<uint32_t> last;
        EXPECT_TRUE(waitForThrottled(devices, step.throttled, &last))
            << "throttled at the devices " << qPrintable(numbers(last)) << ", expected "
            << qPrintable(numbers(step.throttled));
    }
}

// A hot wall held black in both modes (end level 0): fixtures 1 and 2 grouped, the group and
// the whole wall throttled. Switching to "Group Throttling" and back to "Global Throttling"
// never lets their devices see more than black, while fixtures 3 and 4, throttled only
// globally, are lifted in group mode and held again in global mode.
TEST_F(OperatorThermalLiftTest, FixturesThrottledInBothModesStayHeldAcrossModeSwitches)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t group = 0;
    ASSERT_NO_FATAL_FAILURE(startHotWall(devices, 90, &group));

    Page *page = thermalPage();
    ASSERT_TRUE(page);
    const auto click = [page](int button) {
        ASSERT_TRUE(page->button(button)->isVisible()) << "button " << button;
        QTest::mouseClick(page->button(button), Qt::LeftButton);
    };
    ASSERT_NO_FATAL_FAILURE(click(Page::GroupThrottling));
    page->tabBar()->setCurrentIndex(page->tabIndexOfGroup(int(group)));
    ASSERT_NO_FATAL_FAILURE(click(Page::TurnOn));
    ASSERT_NO_FATAL_FAILURE(click(Page::GlobalThrottling));
    ASSERT_NO_FATAL_FAILURE(click(Page::TurnOn));
    ASSERT_TRUE(thermalSettings().groupEnabled(group) && thermalSettings().groupEnabled(0xFFFFFFFF));

    const auto black = [&](std::initializer_list<uint32_t> numbers, const std::map<int, int> &highest) {
        for (uint32_t number : numbers) {
            const auto at = highest.find(m_deviceOf.at(number));
            if (at == highest.end() || at->second != 0)
                return false;
        }
        return true;
    };
    std::map<int, int> highest;
    ASSERT_TRUE(waitFor([&] {
        receivedScales(devices, &highest);
        return black({1, 2, 3, 4}, highest);
    }, 2 * KelTest::kHangDeadlineMs)) << "the hot wall never ramped down to black";

    struct Step
    {
        const char *what;
        int button;
        std::set<uint32_t> throttled;
    };
    const Step steps[] = {
        {"\"Group Throttling\"", Page::GroupThrottling, {1, 2}},
        {"\"Global Throttling\" again", Page::GlobalThrottling, {1, 2, 3, 4}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(click(step.button));
        // Every stretch until the switch has reached every device, and one after it.
        std::map<int, int> brightest;
        std::set<uint32_t> last;
        int stretchesAfter = 0;
        EXPECT_TRUE(waitFor([&] {
            const Scales now = receivedScales(devices, &highest);
            for (const auto &[device, sum] : highest)
                brightest[device] = std::max(brightest[device], sum);
            last.clear();
            for (const auto &[number, device] : m_deviceOf) {
                const auto at = now.find(device);
                if (at == now.end() || at->second != m_full.at(device))
                    last.insert(number);
            }
            if (last == step.throttled)
                ++stretchesAfter;
            return stretchesAfter >= 2;
        }, 2 * KelTest::kHangDeadlineMs))
            << "throttled at the devices " << qPrintable(numbers(last)) << ", expected "
            << qPrintable(numbers(step.throttled));
        for (uint32_t number : {1u, 2u})
            EXPECT_EQ(brightest[m_deviceOf.at(number)], 0) << "fixture " << number << " flared up";
    }
}

// Fixtures 5 and 6 of the second unit, at 95 C, and fixture 1 of the first, cool, grouped and
// throttled in their group: fixture 1 is held down for its neighbours' heat. Once 5 and 6 leave
// the group, nothing hot is left in it: fixture 1 gets full intensity back.
TEST_F(OperatorThermalLiftTest, AGroupLetsGoOfTheSensorsOfAUnitWhoseFixturesLeftIt)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), m_dump)) << qPrintable(devices.error());
    ASSERT_TRUE(linkDevices({1})) << "the device of fixture 1 was not linked";
    ASSERT_TRUE(waitFor([] {
        return Thermal::ThermalShowFollower::fixtureNodeAddress(objectIdOfFixtureNumber(5))
            && Thermal::ThermalShowFollower::fixtureNodeAddress(objectIdOfFixtureNumber(6));
    })) << "the devices of fixtures 5 and 6 were not linked";
    m_full = receivedScales(devices);
    ASSERT_TRUE(m_full.count(m_deviceOf.at(1))) << "no pixel data reached fixture 1's device";
    KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1, 5, 6}),
                                                    KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
    const auto fixture1 =
        Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, objectIdOfFixtureNumber(1));
    ASSERT_TRUE(fixture1 && fixture1->groupId != ShowObjects::NO_OBJECT_ID) << "the fixtures were not grouped";
    const uint32_t group = fixture1->groupId;
    ASSERT_TRUE(devices.command(QStringLiteral("temperature 02:00:00:00:0a:02 all 95")));

    Page *page = thermalPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Page::GroupThrottling), Qt::LeftButton);
    page->tabBar()->setCurrentIndex(page->tabIndexOfGroup(int(group)));
    QTest::mouseClick(page->button(Page::TurnOn), Qt::LeftButton);
    ASSERT_TRUE(thermalSettings().groupEnabled(group));
    std::set<uint32_t> last;
    ASSERT_TRUE(waitForThrottled(devices, {1}, &last))
        << "fixture 1 is not held for its group's heat: throttled " << qPrintable(numbers(last));

    window()->setView(MainWindow::Setup);
    ASSERT_TRUE(ArchiveCommands::ungroupFixtures(selectionOfFixtureNumbers({5, 6})));
    EXPECT_TRUE(waitForThrottled(devices, {}, &last))
        << "fixture 1 is still held for a unit whose fixtures left its group: throttled " << qPrintable(numbers(last));
}

} // namespace
} // namespace ThermalLift
} // namespace Operator
