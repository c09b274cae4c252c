/*
 * Builds the show the thermal tests run on by writing objects straight into the archive, and
 * answers the environment's lookups from those same objects. SetUp registers three fixture types
 * and the settings singleton; after that each helper makes its change inside a ChangeContext of
 * its own and commits it. A device belongs to a fixture only through an online-fixture entry, so
 * the usual order is addFixture, addDevice, then link. ShowEnvironment keeps no copy of
 * temperatures or types, so a committed change is what its next lookup finds.
 */
#include "thermal_show.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

#include <QUuid>

using namespace ShowObjects;

namespace ThermalTest {

const FixtureTypeKey kPanel{0x5A4C, 7, 1, 0};
const FixtureTypeKey kStrip{0x5A4C, 7, 2, 0};
const FixtureTypeKey kPlain{0x5A4C, 7, 3, 0};

namespace {

// Narrows its int arguments, so maxAmbient must lie within 0 to 255 and start within -128 to 127.
// kPlain also gets a start of 45; its maxAmbient of 0 alone sets it apart from the tracked types.
FixtureTemplate thermalTemplate(const FixtureTypeKey& key, const QString& name, int maxAmbient, int start)
{
    FixtureTemplate t = ShowObjectsTest::panelTemplate(key, name, {QSize(4, 4)});
    t.maxAmbientTemperature = uint8_t(maxAmbient);
    t.defaultThermalThrottlingStartTemp = int8_t(start);
    return t;
}

Archive::TypedObjectPtr<Node> nodeWithAddress(uint64_t address)
{
    // Linear scan that stops at the first match, so with two nodes at one address the one iterated
    // first wins. No match gives an empty pointer, which callers must test.
    for (auto it = Archive::ArrayIterator<Node>(Archive::iterate(NODE_ARRAY_ID)); it.next();)
        if (it.current()->address == address)
            return it.current();
    return {};
}

template <typename T>
Archive::TypedObjectPtr<T> modify(uint32_t array, uint32_t id)
{
    return Archive::objectCast<T>(Archive::modifyObject(array, id));
}

} // namespace

uint64_t deviceAddress(uint8_t mac, uint8_t first, uint8_t last)
{
    // deviceAddress(1, 2, 2) gives 0x0200000000010202: the MAC sits above the low 16 bits, then
    // one byte each for first and last.
    return (uint64_t(0x020000000000) | mac) << 16 | uint64_t(first) << 8 | last;
}

bool ShowEnvironment::deviceTemperature(uint64_t address, int8_t& celsius) const
{
    const auto node = nodeWithAddress(address);
    if (!node)
        return false;
    // The node stores the reading as uint8_t, so the cast brings back the sign: -5 is stored as
    // 251 and read as -5. For an unknown address the output is left untouched.
    celsius = int8_t(node->temperature);
    return true;
}

bool ShowEnvironment::deviceType(uint64_t address, FixtureTypeKey& type) const
{
    const auto node = nodeWithAddress(address);
    if (!node)
        return false;
    type = node->typeKey;
    return true;
}

bool ShowEnvironment::isPartner(uint32_t address) const
{
    const auto settings = Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
    return settings && settings->syncIpAddresses.count(address) != 0;
}

void ThermalShowTest::SetUp()
{
    ShowDatabaseTest::SetUp();
    FixtureLibrary& library = FixtureLibrary::instance();
    library.addShowTemplate(thermalTemplate(kPanel, "Hot Panel", 60, 45), 280);
    library.addShowTemplate(thermalTemplate(kStrip, "Hot Strip", 70, 50), 280);
    library.addShowTemplate(thermalTemplate(kPlain, "Plain Panel", 0, 45), 280);
    Archive::ChangeContext context;
    // editSettings dereferences this object, so it has to exist before a test body runs.
    Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, Archive::ObjectPtr(std::make_unique<UserThermalSettings>()));
    context.commit();
    onlineFixtures = std::make_unique<Archive::ArrayTransponder>(ONLINE_FIXTURE_ARRAY_ID);
}

void ThermalShowTest::TearDown()
{
    onlineFixtures.reset();
    ShowDatabaseTest::TearDown();
}

uint32_t ThermalShowTest::addFixture(const FixtureTypeKey& type)
{
    // The result is dereferenced unchecked: the type must be one that the library already holds.
    const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(type);
    Archive::ChangeContext context;
    const uint32_t id = Archive::addObject(FIXTURE_ARRAY_ID, -1,
                                           Archive::ObjectPtr(std::make_unique<Fixture>(*t, QVector<QSize>(), QUuid::createUuid())));
    context.commit();
    return id;
}

uint32_t ThermalShowTest::addGroup(const QString& name, std::initializer_list<uint32_t> members)
{
    Archive::ChangeContext context;
    Pylon::bitvector set(MAX_N_FIXTURE_OBJECTS);
    for (uint32_t m : members)
        set.set(m);
    auto group = std::make_unique<Group>(set);
    group->name = name;
    const uint32_t id = Archive::addObject(GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
    // Membership is kept twice, in the group's bit set and in each fixture's groupId; one commit
    // covers both.
    for (uint32_t m : members)
        modify<Fixture>(FIXTURE_ARRAY_ID, m)->groupId = id;
    context.commit();
    return id;
}

// Adds the node only. No fixture is tied to it until link() is given the returned id.
uint32_t ThermalShowTest::addDevice(uint64_t address, int8_t celsius, const FixtureTypeKey& type)
{
    Archive::ChangeContext context;
    auto node = std::make_unique<Node>();
    node->address = address;
    node->temperature = uint8_t(celsius);
    node->typeKey = type;
    node->name = QStringLiteral("Device");
    const uint32_t id = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
    context.commit();
    return id;
}

void ThermalShowTest::link(uint32_t fixture, uint32_t node)
{
    Archive::ChangeContext context;
    auto online = std::make_unique<OnlineFixture>();
    online->nodeId = node;
    // The entry is stored at the fixture's own id, which is how unlink() finds it again.
    Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
    context.commit();
}

void ThermalShowTest::unlink(uint32_t fixture)
{
    Archive::ChangeContext context;
    // Only the link goes; the node stays and can be linked again under the same id.
    Archive::removeObject(ONLINE_FIXTURE_ARRAY_ID, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, fixture));
    context.commit();
}

void ThermalShowTest::setTemperature(uint32_t node, int8_t celsius)
{
    Archive::ChangeContext context;
    modify<Node>(NODE_ARRAY_ID, node)->temperature = uint8_t(celsius);
    context.commit();
}

void ThermalShowTest::removeFixture(uint32_t fixture)
{
    Archive::ChangeContext context;
    Archive::removeObject(FIXTURE_ARRAY_ID, Archive::getObject(FIXTURE_ARRAY_ID, fixture));
    context.commit();
}

void ThermalShowTest::editSettings(const std::function<void(UserThermalSettings&)>& edit)
{
    Archive::ChangeContext context;
    // The callback edits inside the open context, so several edits in one call arrive as a single
    // change.
    edit(*modify<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId));
    context.commit();
}

} // namespace ThermalTest
