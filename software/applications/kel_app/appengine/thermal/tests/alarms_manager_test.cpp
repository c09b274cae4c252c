// Alarm lines of device features: bands converted from the type library's value range,
// a line only on a change of state, devices watched under their own or their fixture's type.
#include "thermal_show.h"

#include "appengine/thermal/alarms/alarms_manager.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"

#include <QStringList>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;

namespace {

const FixtureTypeKey kSensorType{0x5A4C, 9, 1, 0};
constexpr uint8_t kTemperature = 20; // range 0..100, encoded 0..1000, alarm 80..100
constexpr uint8_t kSingleValue = 21; // the same, alarm given by its minimum 80 only
constexpr uint8_t kEmptyRange = 22;  // range 5..5: the band 3..4 stays raw
constexpr uint8_t kOutside = 23;     // alarm 150..200 beyond the range 0..100

// The encoding is fixed at 0..1000, so with a range of 0..100 a raw value is ten times the shown
// one: a band of 80..100 becomes 800..1000 raw.
FixtureFeature feature(uint8_t id, const QString& name, int64_t rMin, int64_t rMax, int64_t aMin, int64_t aMax)
{
    FixtureFeature f;
    f.id = id;
    f.name = name;
    f.rangeMin = rMin;
    f.rangeMax = rMax;
    f.encodeMin = 0;
    f.encodeMax = 1000;
    f.alarmLimits = {aMin, aMax};
    return f;
}

// High byte first: 850 becomes the bytes 0x03 and 0x52.
QByteArray be16(int v)
{
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v));
}

// The log sink is a plain function without access to the fixture, so it finds the running test's
// list through this pointer.
QStringList* g_lines = nullptr;

// Keeps only lines of the alarm priority, so other logging during a test does not upset the
// comparisons. Trimming removes white space at the ends, such as a line break.
void captureLine(uint32_t priority, int64_t, const char* text, void*)
{
    if (g_lines && priority == AlarmsManager::kAlarmPriority)
        g_lines->append(QString::fromLatin1(text).trimmed());
}

// Runs an AlarmsManager on a real archive and type library, with the device side replaced by
// callbacks. Device and link changes arrive through the array signals, while feature values and
// type changes are passed in by direct calls.
class AlarmsManagerTest : public ThermalShowTest {
protected:
    void SetUp() override
    {
        ThermalShowTest::SetUp();
        FixtureTemplate t = ShowObjectsTest::panelTemplate(kSensorType, "Sensor Panel", {QSize(2, 2)});
        // Temperature has to stay first, because readTemperatureBand changes features[0].
        t.features = {
            feature(kTemperature, "Temperature", 0, 100, 80, 100),
            feature(kSingleValue, "Fan", 0, 100, 80, FixtureFeature::UNSET),
            feature(kEmptyRange, "Voltage", 5, 5, 3, 4),
            feature(kOutside, "Humidity", 0, 100, 150, 200),
        };
        FixtureLibrary::instance().addShowTemplate(t, 280);
        g_lines = &lines;
        Pylon::logAddSink(&captureLine, nullptr);
        nodes = std::make_unique<Archive::ArrayTransponder>(NODE_ARRAY_ID);
        // Connected before a test adds devices, so that their commits reach the manager.
        QObject::connect(nodes.get(), &Archive::ArrayTransponder::arrayChanged, &alarms, &AlarmsManager::onNodesChanged);
        QObject::connect(onlineFixtures.get(), &Archive::ArrayTransponder::arrayChanged, &alarms,
                         &AlarmsManager::onOnlineFixturesChanged);
    }
    void TearDown() override
    {
        // The sink goes before the pointer is cleared and before the rest is taken down, so lines
        // logged during tear-down are not collected.
        Pylon::logRemoveSink(&captureLine, nullptr);
        g_lines = nullptr;
        nodes.reset();
        ThermalShowTest::TearDown();
    }

    // Adds a device and commits, so it has been offered to the manager on return and a value
    // already in its band has logged its line. Feature 0 is set to 12 whatever the caller passes;
    // with the name it gives the "Tile 12" of the expected lines.
    uint32_t addSensor(uint64_t address, const std::map<uint8_t, QByteArray>& values = {})
    {
        Archive::ChangeContext context;
        auto node = std::make_unique<Node>();
        node->address = address;
        node->typeKey = kSensorType;
        node->name = QStringLiteral("Tile");
        node->currentFeatureValues = values;
        node->currentFeatureValues[0] = be16(12);
        const uint32_t id = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        context.commit();
        return id;
    }
    // The types read again with the sensor's temperature band from `low` to 100.
    void readTemperatureBand(int64_t low)
    {
        FixtureLibrary& library = FixtureLibrary::instance();
        // The templates are copied out first, as removing them from the library would leave
        // nothing to change and add again. The manager is told once, after all of them are back.
        std::vector<FixtureTemplate> types;
        for (const auto& entry : library.templates())
            if (entry.second.fromShow)
                types.push_back(entry.second);
        library.removeShowTemplates();
        for (FixtureTemplate& t : types) {
            if (t.typeKey == kSensorType)
                t.features[0].alarmLimits = {low, 100};
            library.addShowTemplate(t, 280);
        }
        alarms.onFixtureTypesChanged();
    }
    // Tells the manager alone; the value stored in the node object does not change.
    void report(uint32_t node, uint8_t feature, const QByteArray& value)
    {
        alarms.onFeatureValueChanged(int(node), feature, QByteArray(), value);
    }

    QStringList lines;
    std::vector<std::tuple<int, int, std::set<uint8_t>>> subscriptions;
    // Features the devices have not reported yet, by device address.
    std::set<std::pair<uint64_t, uint8_t>> unread;
    // The callbacks use the members declared above, which are therefore built before the manager
    // and destroyed after it. The listener number is always 3, subscriptions are recorded, and a
    // feature counts as read unless it is listed in `unread`.
    AlarmsManager alarms{AlarmsManager::FeatureSource{
                             [](AlarmsManager::FeatureSource::Listener) { return 3; },
                             [this](int listener, int node, const std::set<uint8_t>& features) {
                                 subscriptions.emplace_back(listener, node, features);
                             },
                             [this](const Node& node, uint8_t feature) {
                                 return unread.count({node.address, feature}) == 0;
                             }},
                         FixtureLibrary::instance()};
    std::unique_ptr<Archive::ArrayTransponder> nodes;
};

TEST_F(AlarmsManagerTest, BandsAreConvertedFromTheValueRangeAndLinesFollowChangesOfState)
{
    const uint32_t node = addSensor(deviceAddress(1, 0, 0));
    ASSERT_EQ(subscriptions.size(), 1u);
    // One subscription covers the four features with a band; feature 0, which has none, is not in
    // it.
    EXPECT_EQ(subscriptions[0], std::make_tuple(3, int(node), std::set<uint8_t>{20, 21, 22, 23}));
    // The steps share one device and build on each other's state, so their order matters: 900 logs
    // nothing only because 850 has already triggered. A range of 5..5 has no width to scale by, so
    // raw 4 is compared with 3..4 directly. The band 150..200 shrinks to the top of its range, raw
    // 1000.
    const struct {
        const char* name;
        uint8_t feature;
        QByteArray value;
        const char* line; // null: no line
    } steps[] = {
        {"inside the band", kTemperature, be16(850), "Tile 12: Alarm triggered for Temperature (value 85)"},
        {"still inside", kTemperature, be16(900), nullptr},
        {"out again", kTemperature, be16(790), "Tile 12: Alarm cleared for Temperature (value 79)"},
        {"the same value", kTemperature, be16(790), nullptr},
        {"a value of three bytes is ignored", kTemperature, QByteArray(3, char(3)), nullptr},
        {"the upper edge is inside", kTemperature, be16(1000), "Tile 12: Alarm triggered for Temperature (value 100)"},
        {"a single-value band misses 801", kSingleValue, be16(801), nullptr},
        {"a single-value band holds 800", kSingleValue, be16(800), "Tile 12: Alarm triggered for Fan (value 80)"},
        {"an empty range stays raw", kEmptyRange, QByteArray(1, char(4)), "Tile 12: Alarm triggered for Voltage (value 4)"},
        {"a band beyond the range is clamped to its top", kOutside, be16(1000),
         "Tile 12: Alarm triggered for Humidity (value 100)"},
        {"a feature without a band", 7, be16(1), nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared for each step, so that a null line proves this step logged nothing.
        lines.clear();
        report(node, s.feature, s.value);
        EXPECT_EQ(lines, s.line ? QStringList{QString::fromLatin1(s.line)} : QStringList());
    }
}

TEST_F(AlarmsManagerTest, AValueAlreadyInTheBandTriggersOnceWhenTheDeviceIsWatched)
{
    // No value is reported here: the line comes from the stored 950 being judged when the device
    // is added.
    addSensor(deviceAddress(2, 0, 0), {{kTemperature, be16(950)}});
    EXPECT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 95)"});
}

// A feature the device has not reported holds zero bytes in its place: they raise nothing, when
// the device is watched or watched again; its value, when it comes, is judged as any other, zero
// included.
TEST_F(AlarmsManagerTest, AFeatureNotYetReadRaisesNothingUntilItsValueComes)
{
    // With the band starting at 0, zero bytes lie inside it, so a placeholder taken for a reading
    // would raise an alarm.
    readTemperatureBand(0);
    const uint64_t waitingAt = deviceAddress(9, 0, 0);
    // Listed before the device is added, because stored values are judged at that moment.
    unread.insert({waitingAt, kTemperature});
    const uint32_t waiting = addSensor(waitingAt, {{kTemperature, be16(0)}});
    addSensor(deviceAddress(10, 0, 0), {{kTemperature, be16(0)}});
    EXPECT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 0)"}) << "the device that reported 0 only";
    ASSERT_TRUE(alarms.isWatched(int(waiting)));
    lines.clear();
    // The same band again: the device that reported 0 keeps its state and logs nothing new, and
    // the waiting one still has no value to judge.
    readTemperatureBand(0);
    EXPECT_TRUE(lines.isEmpty()) << qPrintable(lines.join(QLatin1Char('\n')));
    unread.clear();
    report(waiting, kTemperature, be16(0));
    EXPECT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 0)"});
}

TEST_F(AlarmsManagerTest, PatchedDevicesAreWatchedUnderTheirFixtureAndNamedByIt)
{
    const uint32_t a = addFixture(kSensorType), b = addFixture(kSensorType);
    {
        Archive::ChangeContext context;
        auto directory = std::make_unique<FixtureDirectory>();
        directory->map[7.5] = int32_t(b);
        directory->reverseMap[int32_t(b)] = 7.5;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, b))->name = QStringLiteral("Left %s");
        context.commit();
    }
    const uint32_t node = addSensor(deviceAddress(3, 1, 1));
    EXPECT_FALSE(alarms.isWatched(int(node))) << "range 1..1 and not patched";
    link(a, node);
    ASSERT_TRUE(alarms.isWatched(int(node)));
    report(node, kTemperature, be16(850));
    EXPECT_EQ(lines.value(0), "???: Alarm triggered for Temperature (value 85)")
        << "a fixture without a number";

    // One change moves the device from fixture a to fixture b.
    {
        Archive::ChangeContext context;
        // Removal and addition share one context, so the manager sees the move as a single change
        // and has to end up watching the device under its new fixture.
        Archive::removeObject(ONLINE_FIXTURE_ARRAY_ID, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, a));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = node;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, b, Archive::ObjectPtr(std::move(online)));
        context.commit();
    }
    ASSERT_TRUE(alarms.isWatched(int(node)));
    lines.clear();
    report(node, kTemperature, be16(850));
    EXPECT_EQ(lines, QStringList{"Left %s 7: Alarm triggered for Temperature (value 85)"})
        << "rewatching resets the state; a percent sign in a name is text";
    unlink(b);
    EXPECT_FALSE(alarms.isWatched(int(node)));
}

TEST_F(AlarmsManagerTest, RemovedDevicesAreForgottenAndUnknownTypesNeverWatched)
{
    const uint32_t node = addSensor(deviceAddress(4, 0, 0));
    ASSERT_TRUE(alarms.isWatched(int(node)));
    {
        Archive::ChangeContext context;
        Archive::removeObject(NODE_ARRAY_ID, Archive::getObject(NODE_ARRAY_ID, node));
        context.commit();
    }
    EXPECT_FALSE(alarms.isWatched(int(node)));
    // A value that arrives after the device is gone must be dropped without a line.
    report(node, kTemperature, be16(850));
    EXPECT_TRUE(lines.isEmpty());
    // This type is not in the library, so there are no bands to watch the device by.
    const uint32_t stranger = addDevice(deviceAddress(5, 0, 0), 20, FixtureTypeKey{1, 1, 1, 1});
    EXPECT_FALSE(alarms.isWatched(int(stranger)));
}

} // namespace

namespace {

// The type's band is corrected and the types read again: each watched device is held against
// the new band at once, with a line only where its state changes, and a device that comes
// later is watched under the new band too.
TEST_F(AlarmsManagerTest, BandsFollowTheTypesReadAgain)
{
    // Under the first band, 80..100, the device at 60 is outside and the one at 90 inside, so only
    // one line is expected.
    const uint32_t warm = addSensor(deviceAddress(6, 0, 0), {{kTemperature, be16(600)}});
    const uint32_t hot = addSensor(deviceAddress(7, 0, 0), {{kTemperature, be16(900)}});
    ASSERT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 90)"});
    lines.clear();

    // The band now starts at raw 500, which takes in 600. The hot device was inside before and
    // still is, so it must not log a second time.
    readTemperatureBand(50);
    EXPECT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 60)"})
        << "the device at 60 C under the new band, the one at 90 C still in it";
    EXPECT_TRUE(alarms.isWatched(int(warm)) && alarms.isWatched(int(hot)));
    lines.clear();
    addSensor(deviceAddress(8, 0, 0), {{kTemperature, be16(550)}});
    EXPECT_EQ(lines, QStringList{"Tile 12: Alarm triggered for Temperature (value 55)"}) << "a device added afterwards";
    lines.clear();

    // All three devices, at 60, 90 and 55, are now below the band and each has to clear once. The
    // lines are counted one by one, so the test does not depend on the order in which devices are
    // judged.
    readTemperatureBand(95);
    EXPECT_EQ(lines.size(), 3) << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_EQ(lines.count("Tile 12: Alarm cleared for Temperature (value 60)"), 1);
    EXPECT_EQ(lines.count("Tile 12: Alarm cleared for Temperature (value 90)"), 1);
    EXPECT_EQ(lines.count("Tile 12: Alarm cleared for Temperature (value 55)"), 1);
}

} // namespace
