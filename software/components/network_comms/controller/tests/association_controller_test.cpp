#include "controller_fixture.h"
#include "network_comms/controller/node_text.h"

#include "network_comms/controller/association_controller.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive_transponders.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <limits>

namespace ControllerTest {
namespace {

using ShowObjects::Node;
using ShowObjects::OnlineFixture;

constexpr double kNone = std::numeric_limits<double>::infinity();

QByteArray number(uint16_t n)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(n >> 8);
    bytes[1] = char(n & 0xFF);
    return bytes;
}

class AssociationTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        startOn({0});
        Archive::ChangeContext context;
        Archive::addObject(0, ShowObjects::FixtureDirectoryId,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
        context.commit();
    }
    void TearDown() override
    {
        AssociationController::destroyInstance();
        ControllerFixture::TearDown();
    }

    AssociationController& association(uint64_t devicesPerOutput = 2000, uint64_t pixelsPerOutput = 520000)
    {
        return *AssociationController::createInstance(1, pixelsPerOutput, devicesPerOutput);
    }

    // A fixture of the panel type under a fixture number.
    int32_t addFixture(double fixtureNumber, FixtureTypeKey type = kPanelType)
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = type;
        fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
        const uint32_t id = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
        directory->map[fixtureNumber] = int32_t(id);
        directory->reverseMap[int32_t(id)] = fixtureNumber;
        context.commit();
        return int32_t(id);
    }

    // A flexible fixture's run given `count` pixels.
    static void setPixelCount(int32_t fixtureId, int count)
    {
        Archive::ChangeContext context;
        auto fixture = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, fixtureId));
        fixture->flexiFixInfo.pixels.resize(count);
        context.commit();
    }

    // Device `index` of `unit`, discovered and read with these values (the unit's bridge first).
    int discoverOn(const MacAddress& unit, uint8_t index, const Entry& entry,
                   const std::vector<std::pair<uint8_t, QByteArray>>& values)
    {
        NodeController& nodes = *ControllerFixture::controller;
        if (!nodes.discoveredNode(NodeAddress::bridge(unit))) {
            Entry bridge;
            bridge.type = kBridgeType;
            receive(statusMessage(0, {bridge}), 0, unit);
            nodes.onSendQueueTimer();
            receive(featureResponse(0, {{0, QByteArray(2, '\0')}}), 0, unit);
        }
        receive(statusMessage(index, {entry}), 0, unit);
        nodes.onSendQueueTimer();
        // Each feature once, as a device answers: number 0 unless the values give one.
        std::vector<std::pair<uint8_t, QByteArray>> records;
        if (std::none_of(values.begin(), values.end(), [](const auto& value) { return value.first == 0; }))
            records.emplace_back(0, QByteArray(2, '\0'));
        records.insert(records.end(), values.begin(), values.end());
        receive(featureResponse(index, records), 0, unit);
        link().take();
        const auto record = nodes.discoveredNode(NodeAddress(unit, index, index));
        return record ? record->nodeId : -1;
    }

    // Fixture 5, a flexible run of `count` pixels under the program's claim test, with no device of
    // its own; the one free device of its number (on `spare`) runs 6 pixels and is found after the
    // offline time: the fixture waits for the operator.
    int32_t waitForARunOfSix(const MacAddress& spare, int count)
    {
        const int32_t f5 = addFixture(5);
        setPixelCount(f5, count);
        AssociationController& controller = association();
        ControllerFixture::controller->setClaimTest([&controller](int nodeId) { return controller.claims(nodeId); });
        controller.associateAll();
        const int b = discoverOn(spare, 1, Entry(), {{0, number(5)}, {22, "\x06"}});
        controller.onNodesChanged(nodeChange(b, Archive::ObjectPtr()));
        ticks += NodeController::kOfflineMs;
        controller.onOwnDeviceWaitOver();
        return f5;
    }

    // Device `index` of the unit reporting node number n.
    int addDevice(uint8_t index, uint16_t n, const Entry& entry = Entry())
    {
        return discover(index, entry, {{0, number(n)}});
    }

    Archive::TypedObjectPtr<OnlineFixture> online(int32_t fixtureId) const
    {
        return Archive::getObject<OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixtureId);
    }

    // Renumbers fixtures in the directory and returns the change record the application would hand on.
    Archive::DirectoryChangeSignal renumber(const std::vector<std::tuple<int32_t, double, double>>& moves)
    {
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
        auto changes = std::make_shared<Archive::DirectoryChanges>();
        for (const auto& move : moves)
            directory->map.erase(std::get<2>(move));
        for (const auto& move : moves) {
            const int32_t id = std::get<0>(move);
            if (std::isfinite(std::get<1>(move))) {
                directory->map[std::get<1>(move)] = id;
                directory->reverseMap[id] = std::get<1>(move);
            } else {
                directory->reverseMap.erase(id);
            }
            (*changes)[id] = {std::get<1>(move), std::get<2>(move)};
        }
        context.commit();
        Archive::DirectoryChangeSignal signal;
        signal.changes = changes;
        return signal;
    }

    Archive::ArrayChangeSignal nodeChange(int nodeId, Archive::ObjectPtr before)
    {
        Archive::ArrayChangeSignal signal;
        auto map = std::make_shared<Archive::ObjectChangeMap>();
        (*map)[uint32_t(nodeId)] = Archive::ObjectChange(uint32_t(nodeId), Archive::getObject(ShowObjects::NODE_ARRAY_ID, nodeId),
                                                         std::move(before));
        signal.changes = map;
        return signal;
    }

    int countLines(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : logLines)
            if (line.first == Pylon::LogNetworkInfo && line.second == text + "\n")
                ++n;
        return n;
    }
};

TEST_F(AssociationTest, DevicesJoinTheFixturesOfTheirNumberInOneCommit)
{
    const int a = addDevice(1, 5);
    const int b = addDevice(2, 6);
    Entry foreign;
    foreign.owner = kOtherController;
    const int c = addDevice(3, 7, foreign);
    Entry otherType;
    otherType.type = kOtherPanelType;
    const int d = addDevice(4, 8, otherType);
    const int32_t f5 = addFixture(5), f6 = addFixture(6), f7 = addFixture(7), f8 = addFixture(8);
    link().take();

    AssociationController& controller = association();
    controller.associateAll();
    EXPECT_EQ(link().take(5).size(), 2u) << "joins for the two fitting devices only";
    EXPECT_EQ(countLines("Device 5 (S/N ???) online"), 1);
    EXPECT_EQ(countLines("Device 6 (S/N ???) online"), 1);
    EXPECT_FALSE(online(f5)) << "published 100 ms after the burst began";
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    ASSERT_TRUE(online(f6));
    EXPECT_EQ(online(f5)->nodeId, uint32_t(a));
    EXPECT_EQ(online(f6)->nodeId, uint32_t(b));
    EXPECT_EQ(online(f5)->associationValue, 0u) << "the output index";
    EXPECT_EQ(online(f5).sequenceNum(), online(f6).sequenceNum()) << "one commit";
    EXPECT_FALSE(online(f7)) << "a device joined elsewhere is never taken";
    EXPECT_FALSE(online(f8)) << "another fixture type";
    EXPECT_EQ(controller.fixtureForNode(a), f5);
    EXPECT_EQ(controller.fixtureForNode(c), -1);
    EXPECT_EQ(controller.fixtureForNode(d), -1);
    EXPECT_EQ(controller.outputPixelCount(0), 2u * (32 + 32));

    controller.clear();
    EXPECT_FALSE(online(f5));
    EXPECT_EQ(countLines("Device 5 offline"), 1);
    EXPECT_EQ(link().take(6).size(), 2u);
    EXPECT_EQ(controller.outputPixelCount(0), 0u);
}

TEST_F(AssociationTest, TwoFittingDevicesOfOneNumberLeaveTheFixtureAlone)
{
    const int a = addDevice(1, 5);
    const int b = addDevice(2, 5);
    const int32_t f5 = addFixture(5);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    EXPECT_FALSE(online(f5));
    EXPECT_EQ(countLines("Device 5 (S/N ???) online"), 0);

    // Device b goes: a is associated at once.
    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, b);
    ControllerFixture::controller->resetNode(device(2));
    controller.onNodesChanged(nodeChange(b, before));
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    EXPECT_EQ(online(f5)->nodeId, uint32_t(a));
}

// Device a holds fixture 5 while device b, numbered 5 as well, waits; a goes, and stays gone
// for the offline time. The fixture's link moves to b as a link that goes and one that comes, in
// that order: whatever follows devices sees a leave and b arrive, never a link changed under it.
// Changed on purpose: b comes once a has been gone for the offline time, not at once.
TEST_F(AssociationTest, ADeviceTakingAnothersPlaceIsPublishedAsOneLeavingAndOneComing)
{
    const int a = addDevice(1, 5);
    const int32_t f5 = addFixture(5);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    ASSERT_EQ(online(f5)->nodeId, uint32_t(a));
    const int b = addDevice(2, 5);
    controller.onNodesChanged(nodeChange(b, Archive::ObjectPtr()));

    std::vector<std::string> published; // per change set: "+node" or "-node" of fixture 5
    Archive::ArrayTransponder links(ShowObjects::ONLINE_FIXTURE_ARRAY_ID);
    QObject::connect(&links, &Archive::ArrayTransponder::arrayChanged, [&](const Archive::ArrayChangeSignal& change) {
        const auto entry = change.changes->find(uint32_t(f5));
        if (entry == change.changes->end())
            return;
        const auto before = Archive::objectCast<OnlineFixture>(entry->second.oldObject);
        const auto after = Archive::objectCast<OnlineFixture>(entry->second.newObject);
        published.push_back((before ? "-" + std::to_string(before->nodeId) : std::string())
                            + (after ? "+" + std::to_string(after->nodeId) : std::string()));
    });
    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
    ControllerFixture::controller->resetNode(device(1));
    controller.onNodesChanged(nodeChange(a, before));
    controller.refreshNow();
    ticks += NodeController::kOfflineMs;
    controller.onOwnDeviceWaitOver();
    controller.refreshNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(published, (std::vector<std::string>{"-" + std::to_string(a), "+" + std::to_string(b)}));
    ASSERT_TRUE(online(f5));
    EXPECT_EQ(online(f5)->nodeId, uint32_t(b));
}

TEST_F(AssociationTest, OutputLimitsLeaveLaterDevicesUnassociatedSilently)
{
    addDevice(1, 1);
    addDevice(2, 2);
    const int32_t f1 = addFixture(1), f2 = addFixture(2);
    AssociationController& byDevices = association(1);
    byDevices.associateAll();
    byDevices.refreshNow();
    EXPECT_TRUE(online(f1)) << "lower numbers are served first";
    EXPECT_FALSE(online(f2));
    EXPECT_EQ(countLines("Device 2 (S/N ???) online"), 0);
    byDevices.clear();
    AssociationController::destroyInstance();

    AssociationController& byPixels = association(2000, 64 + 63);
    byPixels.associateAll();
    byPixels.refreshNow();
    EXPECT_TRUE(online(f1));
    EXPECT_FALSE(online(f2));
}

TEST_F(AssociationTest, RenumberedFixturesTakeTheirDevicesAlong)
{
    const int a = addDevice(1, 5);
    const int b = addDevice(2, 6);
    const int32_t f5 = addFixture(5), f6 = addFixture(6);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    link().take();

    // Swap the numbers: each device is renumbered so that it keeps its fixture.
    controller.onFixtureDirectoryChanged(renumber({{f5, 6, 5}, {f6, 5, 6}}));
    EXPECT_EQ(countLines("Device 5 offline"), 1);
    EXPECT_EQ(countLines("Device 6 offline"), 1);
    const auto writes = link().take(18);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].message[1], 1);
    EXPECT_EQ(writes[0].message.back(), 6);
    EXPECT_EQ(writes[1].message[1], 2);
    EXPECT_EQ(writes[1].message.back(), 5);

    // The devices report their new numbers and come back to the same fixtures.
    const Archive::ObjectPtr beforeA = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
    const Archive::ObjectPtr beforeB = Archive::getObject(ShowObjects::NODE_ARRAY_ID, b);
    Entry bridge;
    bridge.type = kBridgeType;
    for (uint16_t sequence : {1, 2}) { // each write acknowledged by its own number
        bridge.sequence = sequence;
        status(0, bridge);
    }
    Archive::ArrayChangeSignal change = nodeChange(a, beforeA);
    auto both = std::make_shared<Archive::ObjectChangeMap>(*change.changes);
    (*both)[uint32_t(b)] = Archive::ObjectChange(uint32_t(b), Archive::getObject(ShowObjects::NODE_ARRAY_ID, b), beforeB);
    change.changes = both;
    controller.onNodesChanged(change);
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    ASSERT_TRUE(online(f6));
    EXPECT_EQ(online(f5)->nodeId, uint32_t(a));
    EXPECT_EQ(online(f6)->nodeId, uint32_t(b));
    EXPECT_EQ(countLines("Device 6 (S/N ???) online"), 2);

    // A fixture leaving the directory takes its device offline without renumbering it.
    controller.onFixtureDirectoryChanged(renumber({{f5, kNone, 6}}));
    EXPECT_EQ(countLines("Device 6 offline"), 2);
    EXPECT_TRUE(link().take(18).empty());
    controller.refreshNow();
    EXPECT_FALSE(online(f5));
}

TEST_F(AssociationTest, ForeignFlagClearingRetriesTheAssociation)
{
    Entry foreign;
    foreign.owner = kOtherController;
    const int a = addDevice(1, 5, foreign);
    const int32_t f5 = addFixture(5);
    AssociationController& controller = association();
    controller.associateAll();
    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
    status(1, Entry());
    controller.onNodesChanged(nodeChange(a, before));
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    EXPECT_EQ(online(f5)->nodeId, uint32_t(a));
}

TEST_F(AssociationTest, FlexibleFixtureTakesItsNewPixelCountToItsDevice)
{
    const int a = discover(1, Entry(), {{0, number(5)}, {22, "\x04"}});
    const int32_t f5 = addFixture(5);
    setPixelCount(f5, 4);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    ASSERT_TRUE(online(f5)) << "4 pixels on both sides";

    // The fixture gets 6 pixels: its device goes offline and is told the new count.
    const Archive::ObjectPtr beforeFixture = Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5);
    setPixelCount(f5, 6);
    link().take();
    Archive::ArrayChangeSignal fixtures;
    auto map = std::make_shared<Archive::ObjectChangeMap>();
    (*map)[uint32_t(f5)] = Archive::ObjectChange(uint32_t(f5), Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5),
                                                 beforeFixture);
    fixtures.changes = map;
    controller.onFixturesChanged(fixtures);
    EXPECT_EQ(countLines("Device 5 offline"), 1);
    const auto writes = link().take(18);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ((std::vector<uint8_t>(writes[0].message.end() - 2, writes[0].message.end())), (std::vector<uint8_t>{22, 6}));
    controller.refreshNow();
    EXPECT_FALSE(online(f5));

    // The device reports the new count: its first layer becomes 6 x 1 and it is associated again.
    const Archive::ObjectPtr beforeNode = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
    Entry bridge;
    bridge.type = kBridgeType;
    bridge.sequence = 1;
    status(0, bridge);
    EXPECT_EQ(node(a)->moduleSizes.value(0), QSize(6, 1));
    controller.onNodesChanged(nodeChange(a, beforeNode));
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    EXPECT_EQ(countLines("Device 5 (S/N ???) online"), 2);
}

// Two counts typed one after the other, the second before the device reported the first: the
// device is told the second too, and once it reports it the run is online again.
TEST_F(AssociationTest, ASecondPixelCountBeforeTheFirstArrivedStillReachesTheDevice)
{
    const int a = discover(1, Entry(), {{0, number(5)}, {22, "\x04"}});
    const int32_t f5 = addFixture(5);
    const auto queue = this->controller->discoveredNode(device(1))->writeQueue;
    AssociationController& controller = association();
    const auto setCount = [&](int count) {
        const Archive::ObjectPtr before = Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5);
        setPixelCount(f5, count);
        Archive::ArrayChangeSignal fixtures;
        auto map = std::make_shared<Archive::ObjectChangeMap>();
        (*map)[uint32_t(f5)] =
            Archive::ObjectChange(uint32_t(f5), Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5), before);
        fixtures.changes = map;
        controller.onFixturesChanged(fixtures);
    };
    const auto countsWritten = [&] {
        std::vector<int> counts;
        for (const auto& write : link().take(18))
            if (write.message.size() >= 2 && write.message[write.message.size() - 2] == 22)
                counts.push_back(write.message.back());
        return counts;
    };
    Entry bridge;
    bridge.type = kBridgeType;
    const auto acknowledge = [&](uint16_t sequence) {
        const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
        bridge.sequence = sequence;
        status(0, bridge);
        controller.onNodesChanged(nodeChange(a, before));
        controller.refreshNow();
    };
    setCount(4);
    controller.associateAll();
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    link().take();

    setCount(5);
    setCount(6);
    EXPECT_EQ(countsWritten(), (std::vector<int>{5, 6})) << "the second count was never sent";
    acknowledge(1);
    EXPECT_EQ(node(a)->featureInt(22), 5u);
    EXPECT_FALSE(online(f5)) << "online with the first count";
    countsWritten();
    acknowledge(queue->sequence);
    EXPECT_EQ(node(a)->featureInt(22), 6u);
    EXPECT_TRUE(online(f5)) << "the run holds the last count and is not online";
    EXPECT_TRUE(countsWritten().empty()) << "told a count it holds";
}

// Two walls on one network, each numbering its fixtures from 1: device b answers to fixture 5's
// number too. A fixture whose own device (a) drops out waits the offline time before it takes
// another; then it takes a spare no other controller was seen holding, but a device another
// controller held (the other wall, its controller closed) only when the operator took it over.
// A fixture that never had a device of its own takes the device its holder let go (a backup
// taking the wall of its main). What is not taken is sent nothing.
struct DropoutRow
{
    const char* name;
    bool hadOwnDevice;
    enum { Spare, LetGo, TakenOver } other;
    uint64_t goneMs; // how long a has been gone when b's chance comes
    bool otherTaken;
    bool ownBack; // a comes back afterwards
};

TEST_F(AssociationTest, AFixtureWaitsForItsOwnDeviceAndTakesAnotherWallsOnlyWhenGivenIt)
{
    const DropoutRow rows[] = {
        {"a spare, within the offline time", true, DropoutRow::Spare, NodeController::kOfflineMs - 1, false, false},
        {"a spare, after the offline time", true, DropoutRow::Spare, NodeController::kOfflineMs, true, false},
        {"the other wall's device let go, within the offline time", true, DropoutRow::LetGo,
         NodeController::kOfflineMs - 1, false, true},
        {"the other wall's device let go, long after", true, DropoutRow::LetGo, 10 * NodeController::kOfflineMs, false,
         true},
        {"the other wall's device, taken over", true, DropoutRow::TakenOver, NodeController::kOfflineMs, true, false},
        {"a backup's wall, let go by its main", false, DropoutRow::LetGo, 0, true, false},
    };
    for (const DropoutRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const int32_t f5 = addFixture(5);
        AssociationController& controller = association();
        controller.associateAll();
        int a = -1;
        if (row.hadOwnDevice) {
            a = addDevice(1, 5);
            controller.onNodesChanged(nodeChange(a, Archive::ObjectPtr()));
            controller.refreshNow();
            ASSERT_TRUE(online(f5));
        }
        Entry held;
        held.owner = kOtherController;
        const int b = addDevice(2, 5, row.other == DropoutRow::Spare ? Entry() : held);
        controller.onNodesChanged(nodeChange(b, Archive::ObjectPtr()));
        controller.refreshNow();
        if (row.hadOwnDevice) {
            ASSERT_EQ(online(f5)->nodeId, uint32_t(a));
            const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
            ControllerFixture::controller->resetNode(device(1));
            controller.onNodesChanged(nodeChange(a, before));
        }
        link().take();
        if (row.other != DropoutRow::Spare) {
            Entry now;
            if (row.other == DropoutRow::TakenOver)
                now.owner = kOwnMac;
            const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, b);
            status(2, now);
            controller.onNodesChanged(nodeChange(b, before));
        }
        ticks += row.goneMs;
        controller.onOwnDeviceWaitOver();
        controller.refreshNow();
        EXPECT_EQ(online(f5) && online(f5)->nodeId == uint32_t(b), row.otherTaken);
        std::vector<int> toB;
        for (const auto& sent : link().take())
            if (sent.message.size() > 5 && sent.message[1] == 2 && sent.type() != 6)
                toB.push_back(sent.type());
        if (!row.otherTaken)
            EXPECT_TRUE(toB.empty()) << "message types sent to b: " << ::testing::PrintToString(toB);
        if (!row.ownBack)
            continue;
        // Its own device back (found anew at its address): taken again at once.
        const int again = addDevice(1, 5);
        controller.onNodesChanged(nodeChange(again, Archive::ObjectPtr()));
        controller.refreshNow();
        ASSERT_TRUE(online(f5)) << "its own device was not taken back";
        EXPECT_EQ(online(f5)->nodeId, uint32_t(again));
    }
}

// A flexible run's count goes to the fixture's device alone: a run of another wall answering to
// the number and reporting another count is never told it, even once the fixture's own device
// is gone for good.
TEST_F(AssociationTest, ACountGoesOnlyToTheFixturesOwnDevice)
{
    const int a = discover(1, Entry(), {{0, number(5)}, {22, "\x04"}});
    discover(2, Entry(), {{0, number(5)}, {22, "\x06"}});
    const int32_t f5 = addFixture(5);
    setPixelCount(f5, 4);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    ASSERT_TRUE(online(f5));
    ASSERT_EQ(online(f5)->nodeId, uint32_t(a));
    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
    ControllerFixture::controller->resetNode(device(1));
    controller.onNodesChanged(nodeChange(a, before));
    ticks += NodeController::kOfflineMs;
    controller.onOwnDeviceWaitOver();
    controller.refreshNow();
    EXPECT_FALSE(online(f5));
    for (const auto& write : link().take(18))
        ADD_FAILURE() << "a count was written to device " << int(write.message[1]);
}

// Two walls numbered alike and held by no one, found as a show starts: a fixture that two free
// devices fit takes neither, whichever was read first, and says so once; the operator's word
// (the unit to take) settles it. A live association stays when a further fitting device comes,
// and a fixture that drove a device in this run takes it back though the other wall's fits too.
TEST_F(AssociationTest, TwoFreeWallsFoundTogetherWaitForTheOperatorsWord)
{
    const MacAddress wallA = kUnit;
    const MacAddress wallB{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const MacAddress wallC{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x30};
    // The controller is made anew for each order.
    const auto found = [&](const MacAddress& unit) {
        NodeController& nodes = *ControllerFixture::controller;
        if (!nodes.discoveredNode(NodeAddress::bridge(unit))) {
            Entry bridge;
            bridge.type = kBridgeType;
            receive(statusMessage(0, {bridge}), 0, unit);
            nodes.onSendQueueTimer();
            receive(featureResponse(0, {{0, QByteArray(2, '\0')}}), 0, unit);
        }
        receive(statusMessage(1, {Entry()}), 0, unit);
    };
    const auto read = [&](const MacAddress& unit) {
        NodeController& nodes = *ControllerFixture::controller;
        nodes.onSendQueueTimer();
        receive(featureResponse(1, {{0, number(5)}}), 0, unit);
        const auto record = nodes.discoveredNode(NodeAddress(unit, 1, 1));
        return record ? record->nodeId : -1;
    };
    const auto waitingLines = [&] {
        int n = 0;
        for (const auto& line : logLines)
            n += line.second.find("Fixture 5 waits: devices on units") != std::string::npos;
        return n;
    };
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? "wall B's device read first" : "wall A's device read first");
        TearDown();
        SetUp();
        const int32_t f5 = addFixture(5);
        AssociationController& controller = association();
        controller.associateAll();
        found(wallA);
        found(wallB);
        const int first = read(bFirst ? wallB : wallA);
        controller.onNodesChanged(nodeChange(first, Archive::ObjectPtr()));
        controller.refreshNow();
        EXPECT_FALSE(online(f5)) << "taken while another device was still being read";
        const int second = read(bFirst ? wallA : wallB);
        controller.onNodesChanged(nodeChange(second, Archive::ObjectPtr()));
        controller.onOwnDeviceWaitOver(); // what the timer runs once no device is being read
        controller.refreshNow();
        EXPECT_FALSE(online(f5)) << "one of two free fitting devices taken";
        const auto waiting = controller.waitingForTheOperator();
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(waiting[0].number, 5u);
        EXPECT_EQ(waiting[0].devices.size(), 2u);
        EXPECT_EQ(waitingLines(), 1);
        for (const auto& sent : link().take(5))
            ADD_FAILURE() << "joined " << macText(sent.destination).constData() << " unasked";

        controller.takeUnit(wallA);
        controller.refreshNow();
        const int a = bFirst ? second : first;
        ASSERT_TRUE(online(f5)) << "the unit named was not taken";
        EXPECT_EQ(online(f5)->nodeId, uint32_t(a));
        EXPECT_TRUE(controller.waitingForTheOperator().empty());

        // A third fitting device later leaves the live association alone.
        found(wallC);
        const int c = read(wallC);
        controller.onNodesChanged(nodeChange(c, Archive::ObjectPtr()));
        controller.refreshNow();
        EXPECT_EQ(online(f5)->nodeId, uint32_t(a));

        // Wall A's device restarts (gone, then found anew): the fixture tells it apart.
        const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
        ControllerFixture::controller->resetNode(NodeAddress(wallA, 1, 1));
        controller.onNodesChanged(nodeChange(a, before));
        found(wallA);
        const int again = read(wallA);
        controller.onNodesChanged(nodeChange(again, Archive::ObjectPtr()));
        controller.refreshNow();
        ASSERT_TRUE(online(f5)) << "its own device was not taken back";
        EXPECT_EQ(online(f5)->nodeId, uint32_t(again));
    }
}

// A device that answers its number in a record that cannot be read (one byte of two) is held back,
// unread, and waits alone: fixture 5's device, on its unit or another, is taken as soon as it is
// read, or as soon as the other is found so where that comes after. A device still being read
// holds it up as before, for the offline time at most.
struct UnreadableRow
{
    const char* name;
    bool sameUnit;
    bool unreadableBeforeTheRead; // the other answers before fixture 5's device is read
    bool numberUnreadable;        // false: the other device has not answered yet
    bool takenAtOnce;
};

TEST_F(AssociationTest, ADeviceWhoseNumberCannotBeReadHoldsUpNoOtherFixture)
{
    const MacAddress wallB{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const UnreadableRow rows[] = {
        {"another unit, answered before the fixture's device is read", false, true, true, true},
        {"another unit, answered after the fixture's device is read", false, false, true, true},
        {"the same unit, answered before the fixture's device is read", true, true, true, true},
        {"the same unit, answered after the fixture's device is read", true, false, true, true},
        {"another unit, not answered yet", false, true, false, false},
    };
    for (const UnreadableRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        NodeController& nodes = *ControllerFixture::controller;
        const int32_t f5 = addFixture(5);
        AssociationController& controller = association();
        controller.associateAll();
        const MacAddress otherUnit = row.sameUnit ? kUnit : wallB;
        const uint8_t otherIndex = row.sameUnit ? 2 : 1;
        const NodeAddress other(otherUnit, otherIndex, otherIndex);
        // Found: its status, its read sent.
        if (!nodes.discoveredNode(NodeAddress::bridge(otherUnit))) {
            Entry bridge;
            bridge.type = kBridgeType;
            receive(statusMessage(0, {bridge}), 0, otherUnit);
            nodes.onSendQueueTimer();
            receive(featureResponse(0, {{0, QByteArray(2, '\0')}}), 0, otherUnit);
        }
        receive(statusMessage(otherIndex, {Entry()}), 0, otherUnit);
        nodes.onSendQueueTimer();
        link().take();
        // Each read it is sent, it answers its number in one byte.
        const auto otherAnswers = [&] {
            for (int read = 0; read < 4 && row.numberUnreadable; ++read) {
                receive(featureResponse(otherIndex, {{0, QByteArray(1, '\x05')}}), 0, otherUnit);
                receive(statusMessage(otherIndex, {Entry()}), 0, otherUnit);
                nodes.onSendQueueTimer();
            }
            link().take();
            const auto record = nodes.discoveredNode(other);
            ASSERT_TRUE(record);
            EXPECT_LT(record->nodeId, 0) << "a device whose number was not read was added";
            EXPECT_EQ(bool(record->unreadableSaid & 1), row.numberUnreadable);
        };
        if (row.unreadableBeforeTheRead)
            otherAnswers();
        const int own = addDevice(1, 5);
        ASSERT_GE(own, 0);
        controller.onNodesChanged(nodeChange(own, Archive::ObjectPtr()));
        controller.refreshNow();
        if (!row.unreadableBeforeTheRead) {
            EXPECT_FALSE(online(f5)) << "taken while another device was still being read";
            otherAnswers();
            controller.onOwnDeviceWaitOver(); // what the timer runs, looking again shortly
            controller.refreshNow();
        }
        EXPECT_EQ(bool(online(f5)), row.takenAtOnce);
        if (online(f5))
            EXPECT_EQ(online(f5)->nodeId, uint32_t(own));
        // Whatever held it, nothing holds it past the offline time (the timer looking once a second).
        for (uint64_t waited = 0; waited <= NodeController::kOfflineMs; waited += 1000) {
            ticks += 1000;
            controller.onOwnDeviceWaitOver();
            controller.refreshNow();
        }
        ASSERT_TRUE(online(f5));
        EXPECT_EQ(online(f5)->nodeId, uint32_t(own));
    }
}

// Two free devices of one unit carry the fixture's number (devices a layout numbered alike, a panel
// swapped in under a neighbour's number): naming their unit cannot choose between them and says so,
// taking nothing; naming one device takes that one.
TEST_F(AssociationTest, DevicesOfOneUnitThatFitAlikeAreTakenOnlyWhenOneIsNamed)
{
    const int32_t f5 = addFixture(5);
    discover(1, Entry(), {{0, number(5)}});
    const int second = discover(2, Entry(), {{0, number(5)}});
    AssociationController& controller = association();
    controller.associateAll();
    controller.onOwnDeviceWaitOver();
    controller.refreshNow();
    ASSERT_FALSE(online(f5));
    ASSERT_EQ(controller.waitingForTheOperator().size(), 1u);
    const auto said = [&](const std::string& text) {
        return std::count_if(logLines.begin(), logLines.end(),
                             [&](const auto& line) { return line.second.find(text) != std::string::npos; });
    };
    const std::string unit = macText(kUnit).toStdString();
    EXPECT_EQ(said("devices on unit " + unit + " (addresses 1, 2) fit it alike"), 1) << "the unit is named once";

    controller.takeUnit(kUnit);
    controller.refreshNow();
    EXPECT_FALSE(online(f5)) << "naming the unit took one of its two devices";
    EXPECT_EQ(said("unit " + unit + " holds devices at addresses 1, 2 that fit it alike"), 1);
    EXPECT_EQ(controller.waitingForTheOperator().size(), 1u);

    controller.takeDevice(device(2).value());
    controller.refreshNow();
    ASSERT_TRUE(online(f5)) << "the device named was not taken";
    EXPECT_EQ(online(f5)->nodeId, uint32_t(second));
    EXPECT_TRUE(controller.waitingForTheOperator().empty());
}

// Fixture 5's own device came back held by another controller; two free devices of another unit
// are given number 5 at the unit (their status flags both numbers as changed) and read one after
// the other. Neither is taken while the other's number is still to read, whichever answers first:
// the fixture waits for the device to be named, as it would at the show's open. A lone device given
// the number, also one beside a device of another type or beside one whose read is never
// answered, is offered and not taken: another controller took this controller's device, and the
// fixture's own unit is the show's. One Quick Addressing named for the number is taken at once.
enum class SecondDevice { NotRenumbered, ReadAfter, ReadFirst, NeverAnswers, OfAnotherType };

struct OneUnitRow
{
    const char* name;
    SecondDevice second;
    bool namedForTheNumber;
    int takenAtFirstRead; // the device taken as the first answer is read (1 or 2), or 0
    int taken;            // the device taken once both are read or waited for (before any word), or 0
};

TEST_F(AssociationTest, DevicesOfOneUnitRenumberedWhileRunningAreTakenOnlyWhenOneIsNamed)
{
    const MacAddress wallB{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const OneUnitRow rows[] = {
        {"both renumbered, device 1 read first", SecondDevice::ReadAfter, false, 0, 0},
        {"both renumbered, device 2 read first", SecondDevice::ReadFirst, false, 0, 0},
        {"device 1 alone renumbered", SecondDevice::NotRenumbered, false, 0, 0},
        {"both renumbered, device 2 of another type", SecondDevice::OfAnotherType, false, 0, 0},
        {"both renumbered, device 2's read never answered", SecondDevice::NeverAnswers, false, 0, 0},
        {"both renumbered, device 1 named by Quick Addressing", SecondDevice::ReadAfter, true, 1, 1},
        {"both renumbered, device 1 named, device 2 read first", SecondDevice::ReadFirst, true, 0, 1},
    };
    for (const OneUnitRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        NodeController& nodes = *ControllerFixture::controller;
        const int32_t f5 = addFixture(5);
        AssociationController& controller = association();
        controller.associateAll();
        const int a = addDevice(1, 5);
        controller.onNodesChanged(nodeChange(a, Archive::ObjectPtr()));
        controller.refreshNow();
        ASSERT_TRUE(online(f5));
        // Its own device restarts and comes back held by the other controller.
        const Archive::ObjectPtr aBefore = Archive::getObject(ShowObjects::NODE_ARRAY_ID, a);
        nodes.resetNode(device(1));
        controller.onNodesChanged(nodeChange(a, aBefore));
        Entry held;
        held.owner = kOtherController;
        const int aHeld = addDevice(1, 5, held);
        controller.onNodesChanged(nodeChange(aHeld, Archive::ObjectPtr()));
        controller.refreshNow();
        ASSERT_FALSE(online(f5));

        Entry renumbered[3];
        for (Entry& entry : renumbered)
            entry.mask = 1;
        if (row.second == SecondDevice::OfAnotherType)
            renumbered[2].type = kOtherPanelType;
        int ids[3] = {-1, -1, -1};
        for (uint8_t index : {1, 2}) {
            ids[index] = discoverOn(wallB, index, Entry{renumbered[index].type}, {{0, number(uint16_t(6 + index))}});
            controller.onNodesChanged(nodeChange(ids[index], Archive::ObjectPtr()));
        }
        if (row.namedForTheNumber)
            controller.nameDevice(NodeAddress(wallB, 1, 1).value(), 5);
        receive(row.second == SecondDevice::NotRenumbered ? statusMessage(1, {renumbered[1]})
                                                          : statusMessage(1, {renumbered[1], renumbered[2]}),
                0, wallB);
        nodes.onSendQueueTimer();
        link().take();
        const auto read = [&](uint8_t index) {
            const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, ids[index]);
            receive(featureResponse(index, {{0, number(5)}}), 0, wallB);
            controller.onNodesChanged(nodeChange(ids[index], before));
            controller.refreshNow();
        };
        const auto onlineDevice = [&] {
            if (!online(f5))
                return 0;
            return online(f5)->nodeId == uint32_t(ids[1]) ? 1 : online(f5)->nodeId == uint32_t(ids[2]) ? 2 : -1;
        };
        const bool secondFirst = row.second == SecondDevice::ReadFirst;
        read(secondFirst ? 2 : 1);
        EXPECT_EQ(onlineDevice(), row.takenAtFirstRead) << "after the first answer";
        if (row.second == SecondDevice::NeverAnswers) {
            // What the timer runs, looking again shortly until the offline time has passed.
            for (uint64_t waited = 1000; waited < NodeController::kOfflineMs; waited += 1000) {
                ticks += 1000;
                controller.onOwnDeviceWaitOver();
                controller.refreshNow();
                EXPECT_EQ(onlineDevice(), 0) << "taken after " << waited << " ms";
            }
            ticks += 1000;
        } else if (row.second != SecondDevice::NotRenumbered) {
            read(secondFirst ? 1 : 2);
        }
        controller.onOwnDeviceWaitOver(); // what the timer runs
        controller.refreshNow();
        EXPECT_EQ(onlineDevice(), row.taken);
        if (row.taken != 0)
            continue;
        for (const auto& sent : link().take(5))
            ADD_FAILURE() << "joined " << macText(sent.destination).constData() << " unasked";
        const auto waiting = controller.waitingForTheOperator();
        ASSERT_EQ(waiting.size(), 1u);
        const bool bothFit = row.second == SecondDevice::ReadAfter || row.second == SecondDevice::ReadFirst;
        if (!bothFit) {
            // The one device that fits is offered; the operator's word takes it.
            EXPECT_EQ(waiting[0].devices, std::vector<uint64_t>{NodeAddress(wallB, 1, 1).value()});
            controller.takeUnit(wallB);
            controller.refreshNow();
            EXPECT_EQ(onlineDevice(), 1) << "the unit named was not taken";
            continue;
        }
        EXPECT_EQ(waiting[0].devices.size(), 2u);
        const std::string line = "Fixture 5 waits: devices on unit " + macText(wallB).toStdString()
            + " (addresses 1, 2) fit it alike; Take Over names the device to take\n";
        EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(), [&](const auto& l) { return l.second == line; }), 1);
        controller.takeDevice(NodeAddress(wallB, 2, 2).value());
        controller.refreshNow();
        EXPECT_EQ(onlineDevice(), 2) << "the device named was not taken";
    }
}

// Devices of one unit found while the program runs (one status names both) and read one after the
// other: the fixture their number names waits for both as at the show's open, also long after an
// earlier wait for devices being found ended with nobody looking (the open's two devices of fixture
// 5, settled by the operator's word).
TEST_F(AssociationTest, DevicesOfOneUnitFoundWhileRunningWaitAsAtTheOpen)
{
    const MacAddress wallB{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    NodeController& nodes = *ControllerFixture::controller;
    const auto found = [&](const MacAddress& unit) {
        Entry bridge;
        bridge.type = kBridgeType;
        receive(statusMessage(0, {bridge}), 0, unit);
        nodes.onSendQueueTimer();
        receive(featureResponse(0, {{0, QByteArray(2, '\0')}}), 0, unit);
        receive(statusMessage(1, {Entry(), Entry()}), 0, unit);
        nodes.onSendQueueTimer();
    };
    AssociationController& controller = association();
    const auto read = [&](const MacAddress& unit, uint8_t index, uint16_t n) {
        receive(featureResponse(index, {{0, number(n)}}), 0, unit);
        const auto record = nodes.discoveredNode(NodeAddress(unit, index, index));
        const int id = record ? record->nodeId : -1;
        controller.onNodesChanged(nodeChange(id, Archive::ObjectPtr()));
        controller.refreshNow();
        return id;
    };
    const int32_t f5 = addFixture(5);
    const int32_t f6 = addFixture(6);
    controller.associateAll();
    found(kUnit);
    read(kUnit, 1, 5);
    read(kUnit, 2, 5);
    controller.onOwnDeviceWaitOver(); // what the timer runs
    ASSERT_FALSE(online(f5));
    controller.takeDevice(device(1).value());
    controller.refreshNow();
    ASSERT_TRUE(online(f5));

    ticks += 10 * NodeController::kOfflineMs;
    found(wallB);
    read(wallB, 1, 6);
    EXPECT_FALSE(online(f6)) << "taken while the other device of its unit was still being read";
    read(wallB, 2, 6);
    controller.onOwnDeviceWaitOver();
    controller.refreshNow();
    EXPECT_FALSE(online(f6)) << "one of two devices of one unit taken unnamed";
    const auto waiting = controller.waitingForTheOperator();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].number, 6u);
    EXPECT_EQ(waiting[0].devices.size(), 2u);
}

// A fixture waiting for devices on two units whose candidates change while the program runs: a
// second device of one unit comes, then the other unit's device leaves. Each time it is said anew
// as it would be at the show's open (one unit's devices by address, the device to be named), and
// the operator's view is told; a look that changes nothing says nothing.
TEST_F(AssociationTest, AWaitingFixtureWhoseCandidatesChangeIsSaidAsAtTheOpen)
{
    const MacAddress wallB{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const int32_t f5 = addFixture(5);
    discover(1, Entry(), {{0, number(5)}});
    const int d = discoverOn(wallB, 1, Entry(), {{0, number(5)}});
    AssociationController& controller = association();
    QSignalSpy told(&controller, &AssociationController::waitingChanged);
    controller.associateAll();
    controller.onOwnDeviceWaitOver();
    ASSERT_EQ(controller.waitingForTheOperator().size(), 1u);
    const auto said = [&](const std::string& text) {
        return std::count_if(logLines.begin(), logLines.end(),
                             [&](const auto& line) { return line.second.find(text) != std::string::npos; });
    };
    const std::string unitA = macText(kUnit).toStdString(), unitB = macText(wallB).toStdString();
    EXPECT_EQ(said("devices on units " + unitA + ", " + unitB + " fit it alike"), 1);
    EXPECT_EQ(told.count(), 1);

    const int c = discover(2, Entry(), {{0, number(5)}});
    controller.onNodesChanged(nodeChange(c, Archive::ObjectPtr()));
    controller.onOwnDeviceWaitOver();
    EXPECT_EQ(said("devices on units " + unitA + " (addresses 1, 2), " + unitB + " fit it alike"), 1);
    EXPECT_EQ(told.count(), 2);

    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, d);
    ControllerFixture::controller->resetNode(NodeAddress(wallB, 1, 1));
    controller.onNodesChanged(nodeChange(d, before));
    controller.onOwnDeviceWaitOver();
    controller.refreshNow();
    EXPECT_FALSE(online(f5)) << "one of two devices of one unit taken unnamed";
    EXPECT_EQ(said("devices on unit " + unitA + " (addresses 1, 2) fit it alike; Take Over names the device to take"),
              1);
    EXPECT_EQ(told.count(), 3);
    const auto waiting = controller.waitingForTheOperator();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].devices.size(), 2u);
}

// A flexible fixture of 4 pixels that no device fits, its own not there, and free runs of its
// number and type that run another count: a spare, or another wall's run after a power cut. The
// fixture waits, named once with the units and counts, and nothing is written until the
// operator names a unit; then that device alone is given the count, and it is taken once it
// reports it.
struct OtherCountDevice
{
    uint8_t unitByte; // the unit 00:1b:c5:00:00:<byte>
    uint8_t count;
    bool heldElsewhere;
};

struct OtherCountRow
{
    const char* name;
    std::vector<OtherCountDevice> devices;
    bool ownGone;                  // the fixture drove a device of 4 on unit 0x10 that is gone
    std::vector<size_t> offered;   // the devices the fixture waits for (indexes into devices)
    int takenAtOnce;               // a device taken without a word (index), or -1
    uint8_t namedUnit;             // the unit the operator names, or 0
    int written;                   // the device given the count (index), or -1
};

TEST_F(AssociationTest, ARunOfAnotherCountWaitsForTheOperatorsWord)
{
    const OtherCountRow rows[] = {
        {"a spare of another count", {{0x20, 6, false}}, false, {0}, -1, 0x20, 0},
        {"the own device gone past the offline wait, a spare of another count", {{0x20, 6, false}}, true, {0}, -1,
         0x20, 0},
        {"two spares of other counts", {{0x20, 6, false}, {0x30, 5, false}}, false, {0, 1}, -1, 0x30, 1},
        {"a spare beside a fitting device another controller holds", {{0x20, 4, true}, {0x30, 6, false}}, false, {1},
         -1, 0x30, 1},
        {"a unit named that runs none of them", {{0x20, 6, false}}, false, {0}, -1, 0x40, -1},
        {"a spare beside a free fitting device", {{0x20, 4, false}, {0x30, 6, false}}, false, {}, 0, 0, -1},
        {"another controller's run of another count", {{0x20, 6, true}}, false, {}, -1, 0x20, -1},
    };
    const auto unitOf = [](uint8_t byte) { return MacAddress{0x00, 0x1B, 0xC5, 0x00, 0x00, byte}; };
    for (const OtherCountRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        logLines.clear();
        NodeController& nodes = *ControllerFixture::controller;
        const int32_t f5 = addFixture(5);
        setPixelCount(f5, 4);
        AssociationController& controller = association();
        // As the program runs: nothing leaves for a free device the show does not claim.
        nodes.setClaimTest([&controller](int nodeId) { return controller.claims(nodeId); });
        controller.associateAll();
        if (row.ownGone) {
            const int own = discoverOn(kUnit, 1, Entry(), {{0, number(5)}, {22, "\x04"}});
            controller.onNodesChanged(nodeChange(own, Archive::ObjectPtr()));
            controller.onOwnDeviceWaitOver();
            controller.refreshNow();
            ASSERT_TRUE(online(f5));
            const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, own);
            nodes.resetNode(device(1));
            controller.onNodesChanged(nodeChange(own, before));
        }
        std::vector<int> ids;
        for (const OtherCountDevice& d : row.devices) {
            Entry entry;
            if (d.heldElsewhere)
                entry.owner = kOtherController;
            const QByteArray count(1, char(d.count));
            ids.push_back(discoverOn(unitOf(d.unitByte), 1, entry, {{0, number(5)}, {22, count}}));
            controller.onNodesChanged(nodeChange(ids.back(), Archive::ObjectPtr()));
        }
        ticks += NodeController::kOfflineMs;
        controller.onOwnDeviceWaitOver();
        controller.refreshNow();
        link().take(5);

        if (row.takenAtOnce >= 0) {
            ASSERT_TRUE(online(f5));
            EXPECT_EQ(online(f5)->nodeId, uint32_t(ids[size_t(row.takenAtOnce)]));
        } else {
            EXPECT_FALSE(online(f5));
        }
        const auto waiting = controller.waitingForTheOperator();
        std::vector<uint64_t> offered;
        std::string line;
        for (size_t n : row.offered)
            offered.push_back(node(ids[n])->address);
        std::sort(offered.begin(), offered.end());
        if (offered.empty()) {
            EXPECT_TRUE(waiting.empty()) << "waits for " << waiting.front().devices.size() << " devices";
        } else {
            ASSERT_EQ(waiting.size(), 1u) << "the fixture waits unsaid";
            EXPECT_EQ(waiting[0].number, 5u);
            EXPECT_EQ(waiting[0].devices, offered);
            EXPECT_EQ(waiting[0].pixels, 4u);
            for (size_t n : row.offered)
                EXPECT_EQ(waiting[0].counts.at(node(ids[n])->address), row.devices[n].count);
            QStringList units, counts;
            for (size_t n : row.offered) {
                units << QString::fromLatin1(macText(unitOf(row.devices[n].unitByte)));
                counts << QString::number(row.devices[n].count);
            }
            line = (row.offered.size() == 1 ? QStringLiteral("Fixture 5 waits: the device on unit %1 runs %2 pixels, "
                                                             "the fixture 4; Take Over names the unit to take\n")
                                            : QStringLiteral("Fixture 5 waits: the devices on units %1 run %2 pixels, "
                                                             "the fixture 4; Take Over names the unit to take\n"))
                       .arg(units.join(QStringLiteral(", ")), counts.join(QStringLiteral(", ")))
                       .toStdString();
        }
        // Rounds of association meanwhile write nothing and say it once.
        controller.onOwnDeviceWaitOver();
        controller.onOwnDeviceWaitOver();
        int said = 0;
        for (const auto& logged : logLines)
            said += logged.first == Pylon::LogNetworkWarning && logged.second == line;
        if (!line.empty())
            EXPECT_EQ(said, 1) << "not said once: " << line;
        for (const auto& write : link().take(18))
            ADD_FAILURE() << "a count was written unasked to " << macText(write.destination).constData();
        if (!row.namedUnit)
            continue;

        controller.takeUnit(unitOf(row.namedUnit));
        const auto writes = link().take(18);
        if (row.written < 0) {
            for (const auto& write : writes)
                ADD_FAILURE() << "a count was written to " << macText(write.destination).constData();
            EXPECT_FALSE(online(f5));
            continue;
        }
        const OtherCountDevice& chosen = row.devices[size_t(row.written)];
        ASSERT_EQ(writes.size(), 1u) << "the count did not go to the unit named alone";
        EXPECT_EQ(writes[0].destination, unitOf(chosen.unitByte));
        EXPECT_EQ((std::vector<uint8_t>(writes[0].message.end() - 2, writes[0].message.end())),
                  (std::vector<uint8_t>{22, 4}));
        controller.refreshNow();
        EXPECT_FALSE(online(f5)) << "taken before it runs the fixture's count";
        // Until the device reports the count the fixture waits, named: a count lost on its way
        // is named again by the operator's word.
        EXPECT_EQ(controller.waitingForTheOperator().size(), 1u) << "the fixture went quiet";

        // The device takes the count: it fits and is the fixture's.
        const int taken = ids[size_t(row.written)];
        const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, taken);
        Entry bridge;
        bridge.type = kBridgeType;
        bridge.sequence = nodes.discoveredNode(NodeAddress(unitOf(chosen.unitByte), 1, 1))->writeQueue->sequence;
        receive(statusMessage(0, {bridge}), 0, unitOf(chosen.unitByte));
        ASSERT_EQ(node(taken)->featureInt(22), 4u);
        controller.onNodesChanged(nodeChange(taken, before));
        controller.refreshNow();
        ASSERT_TRUE(online(f5)) << "the device named runs the count and is not taken";
        EXPECT_EQ(online(f5)->nodeId, uint32_t(taken));
        EXPECT_TRUE(controller.waitingForTheOperator().empty());
        for (const auto& write : link().take(18))
            ADD_FAILURE() << "a further count was written to " << macText(write.destination).constData();
    }
}

// The fixture's count changed while it waits for a run of another count: it is said anew with
// the new count, and still nothing is written.
TEST_F(AssociationTest, ARecountedFixtureWaitingForARunIsSaidAnew)
{
    const MacAddress spare{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const int32_t f5 = waitForARunOfSix(spare, 4);
    AssociationController& controller = association();

    const Archive::ObjectPtr before = Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5);
    setPixelCount(f5, 3);
    Archive::ArrayChangeSignal fixtures;
    auto map = std::make_shared<Archive::ObjectChangeMap>();
    (*map)[uint32_t(f5)] = Archive::ObjectChange(uint32_t(f5), Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, f5),
                                                 before);
    fixtures.changes = map;
    controller.onFixturesChanged(fixtures);
    controller.onOwnDeviceWaitOver();
    const auto said = [&](int count) {
        const std::string line = "Fixture 5 waits: the device on unit 00:1b:c5:00:00:20 runs 6 pixels, the fixture "
                                 + std::to_string(count) + "; Take Over names the unit to take\n";
        return std::count_if(logLines.begin(), logLines.end(),
                             [&](const auto& logged) { return logged.second == line; });
    };
    EXPECT_EQ(said(4), 1);
    EXPECT_EQ(said(3), 1);
    const auto waiting = controller.waitingForTheOperator();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].pixels, 3u);
    for (const auto& write : link().take(18))
        ADD_FAILURE() << "a count was written unasked to " << macText(write.destination).constData();
}

// The run named is of a type whose count feature (one byte) cannot carry the fixture's 300: no
// count leaves, and the fixture still waits where the operator sees it instead of going quiet.
TEST_F(AssociationTest, ACountThatCannotLeaveForTheRunNamedKeepsTheFixtureWaiting)
{
    const MacAddress spare{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x20};
    const int32_t f5 = waitForARunOfSix(spare, 300);
    AssociationController& controller = association();
    ASSERT_EQ(controller.waitingForTheOperator().size(), 1u);

    controller.takeUnit(spare);
    for (const auto& write : link().take(18))
        ADD_FAILURE() << "a count was written to " << macText(write.destination).constData();
    controller.refreshNow();
    EXPECT_FALSE(online(f5));
    EXPECT_EQ(controller.waitingForTheOperator().size(), 1u) << "the fixture went quiet";
}

TEST_F(AssociationTest, NumbersThatAreNoNumbers)
{
    addDevice(1, 5);
    addFixture(std::numeric_limits<double>::quiet_NaN());
    addFixture(-3);
    AssociationController& controller = association();
    controller.associateAll();
    controller.refreshNow();
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 0u);
}

} // namespace
} // namespace ControllerTest
