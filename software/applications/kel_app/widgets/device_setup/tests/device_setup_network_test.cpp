// Device set-up against the device emulator over the shared test network: light-all lights
// every panel behind a bridge Red, then Blue, then Green; a quick addressing run gives each
// unlinked panel the number of the fixture clicked, as the emulator receives the writes.
// Skips with the failing command where namespaces cannot be made. Every wait is bounded.
#include "device_actions.h"
#include "quick_addressing_tool.h"
#include "emulated_device_network.h"

#include "highlight/highlight_state.h"
#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/main/services/preferences_manager.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "kel_selection_manager.h"
#include "support/scripted_prompts.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

// Must equal the unit's mac in kUnits and in the status command below, as every node lookup is
// built from it.
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
// The first three numbers match the typeKey entries in kUnits. The key 7, 9, 9 has no constant,
// because that device must stay unknown to the library.
const FixtureTypeKey kBridgeType{7, 1, 1, 0};
const FixtureTypeKey kPanelType{7, 3, 1, 0};
const FixtureTypeKey kOtherPanelType{7, 3, 2, 0};

// A bridge chaining two panels that take test patterns (feature 10 the pattern, 11 its
// intensity), a panel of a type the library does not know and one of a type no fixture has.
// The unit is cabled as a chain: the bridge, then each panel's upstream port B on the link
// of the device before it.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 3, 1], "port": 21, "linkA": "0x101", "linkB": "0x100",
          "features": { "0": "0001", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 1], "port": 21, "linkA": "0x102", "linkB": "0x101",
          "features": { "0": "0002", "10": "00", "11": "00" } },
        { "typeKey": [7, 9, 9], "port": 21, "linkA": "0x103", "linkB": "0x102",
          "features": { "0": "0003", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 2], "port": 5, "linkB": "0x103", "features": { "0": "0004", "10": "00", "11": "00" } }
      ] }
  ]
})";

// A readable and writable range feature whose 0 to 100 maps onto 0 to 255, so a full intensity of
// 100 goes out as ff. The byte count sets the width on the wire: two bytes for feature 0, one for
// the pattern and its intensity.
FixtureFeature feature(uint8_t id, uint16_t bytes)
{
    FixtureFeature f;
    f.id = id;
    f.name = QStringLiteral("F%1").arg(id);
    f.type = FixtureFeature::Type_RANGE;
    f.access = FixtureFeature::Access_READ_WRITE;
    f.encodeByteCount = bytes;
    f.rangeMin = 0;
    f.rangeMax = 100;
    f.encodeMin = 0;
    f.encodeMax = 255;
    return f;
}

// Registers the bridge and both panel types as show templates. It runs before the controller
// starts, so the types are known when the first devices are found.
void addTypes()
{
    FixtureTemplate bridge;
    bridge.typeKey = kBridgeType;
    bridge.name = QStringLiteral("Bridge");
    bridge.category = FixtureTemplate::Category_BRIDGE;
    bridge.features = {feature(0, 2)};
    FixtureLibrary::instance().addShowTemplate(bridge, 280);

    FixtureTemplate panel;
    panel.typeKey = kPanelType;
    panel.name = QStringLiteral("Panel");
    panel.features = {feature(0, 2), feature(10, 1), feature(11, 1)};
    // Pattern feature 10, intensity feature 11, then the bytes for the patterns. The tests below
    // expect 20 for none, 21 for highlight, 22 for outline, 23 for Red, 24 for Green and 25 for
    // Blue, so changing one here means changing the expectations.
    panel.configurationOptions.testPattern = {10, 11, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    FixtureLibrary::instance().addShowTemplate(panel, 280);
    // A second panel type that no fixture of the show has.
    panel.typeKey = kOtherPanelType;
    FixtureLibrary::instance().addShowTemplate(panel, 280);
}

// Runs a node controller in this process against an emulated unit in a test network. A network
// that cannot be made skips the test, while a failure of the emulator, the adapter or the
// controller fails it.
class DeviceSetupNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, so
        // the clean-up there also meets a network that was only partly set up.
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        // The emulator is started before this process enters the controller's side of the network,
        // and the adapter is looked up only after that.
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        // The controller starts last: the show database it reports nodes into and the fixture
        // types must both exist by then.
        NetworkCommsTest::createEmptyShowDatabase();
        addTypes();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
    }
    void TearDown() override
    {
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // True once a device has a node and the values of both its pattern and its intensity have been
    // read. Index 0 is the bridge, which has neither feature, so this is meant for the devices
    // behind it, 1 to 4. Before discovery the id is negative and the answer is plain false, which
    // lets waitFor ask repeatedly.
    bool reported(uint8_t index)
    {
        const int id = controller->nodeObjectId(NodeAddress(kUnitMac, index, index));
        if (id < 0)
            return false;
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
        return node && node->currentFeatureValues.count(10) && node->currentFeatureValues.count(11);
    }

    // Text for failed waits: a negative node id means the device was not found, and an empty
    // feature list that it was found but its values have not arrived.
    QString describeDevices()
    {
        QString text;
        for (uint8_t index = 0; index < 4; ++index) {
            const int id = controller->nodeObjectId(NodeAddress(kUnitMac, index, index));
            text += QStringLiteral("device %1: node %2 features").arg(index).arg(id);
            if (id >= 0) {
                const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
                for (const auto& entry : node->currentFeatureValues)
                    text += QStringLiteral(" %1").arg(entry.first);
            }
            text += QLatin1Char('\n');
        }
        return text;
    }

    // Adds a fixture and gives it its number within one change context. The directory is created
    // on the first call only.
    void addFixture(double number, const FixtureTypeKey& type)
    {
        Archive::ChangeContext context;
        if (!Archive::getContextObject(0, ShowObjects::FixtureDirectoryId))
            Archive::addObject(0, ShowObjects::FixtureDirectoryId,
                               Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = type;
        // The archive chooses the id when given -1, and the directory entries below need the id it
        // returns.
        const uint32_t id = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
        // Both directions must be written together, since number to id and id to number are
        // separate maps.
        directory->map[number] = int32_t(id);
        directory->reverseMap[int32_t(id)] = number;
        context.commit();
    }

    // The distinct values of one feature the emulator received for one device, in order.
    std::vector<QString> patternsReceived(int device, int featureId = 10)
    {
        // Takes in what the emulator printed so far.
        emulator.waitForLine(QRegularExpression(QStringLiteral("(?!)")), emulator.lineCount(), 0);
        std::vector<QString> values;
        // For device 2 and feature 10, a line with range=2-2 and records=10:23 yields "23". The
        // optional part before the feature id lets the record stand later in a comma-separated
        // list, yet 110 is not taken for 10, as the id must follow "=" or a comma. Writes
        // addressed to a range of several devices do not match.
        const QRegularExpression write(
            QStringLiteral("rx FeatureWrite .*range=%1-%1 .*records=(?:.*,)?%2:([0-9a-f]+)").arg(device).arg(featureId));
        for (const QString& line : emulator.lines()) {
            const auto match = write.match(line);
            // Only neighbouring repeats are dropped, so a write that is sent again does not
            // lengthen the list while a value that returns later does: 23, 23, 25, 23 becomes 23,
            // 25, 23.
            if (match.hasMatch() && (values.empty() || values.back() != match.captured(1)))
                values.push_back(match.captured(1));
        }
        return values;
    }

    // Declared before the emulator, so it is destroyed after it.
    NetworkNamespaces net;
    EmulatorPeer emulator;
    // Set by SetUp and not deleted by this class.
    NodeController* controller = nullptr;
    int adapter = -1;
};

TEST_F(DeviceSetupNetwork, LightAllCyclesRedBlueGreenOverTheBridge)
{
    // Device 3 has a type the library does not know, so the wait asks only for its node and not
    // for feature values. Its presence matters: otherwise the later check that it got no pattern
    // would prove nothing.
    ASSERT_TRUE(waitFor([&] {
        return reported(1) && reported(2) && controller->nodeObjectId(NodeAddress(kUnitMac, 3, 3)) >= 0;
    }))
        << qPrintable(describeDevices());

    PreferencesManager preferences(nullptr);
    auto patterns = std::make_shared<DeviceTestPatterns>(controller, &FixtureLibrary::instance(), &preferences);
    DeviceActions actions(patterns, std::make_shared<HighlightState>(), &preferences);
    actions.setLightAllDevices(true);
    // Each colour must have arrived before the next timeout is raised, so the list grows by one
    // per step: 1, 2, 3, and 4 after switching off.
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 1; }))
        << qPrintable(emulator.lines().filter(QStringLiteral("Feature")).join(QLatin1Char('\n')));
    // Raises the timer's signal directly instead of waiting for its interval.
    QMetaObject::invokeMethod(actions.relightTimer(), "timeout");
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 2; }));
    QMetaObject::invokeMethod(actions.relightTimer(), "timeout");
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 3; }));

    const std::vector<QString> redBlueGreen{QStringLiteral("23"), QStringLiteral("25"), QStringLiteral("24")};
    EXPECT_EQ(patternsReceived(1), redBlueGreen);
    EXPECT_EQ(patternsReceived(2), redBlueGreen);
    EXPECT_TRUE(patternsReceived(3).empty()) << "a type the library does not know is left alone";
    // Called only to take in the emulator's latest output; the search below reads the stored
    // lines.
    patternsReceived(1);
    // The word boundary before 11 keeps a record such as 111:ff from counting.
    EXPECT_TRUE(emulator.lines().filter(QRegularExpression(QStringLiteral("range=1-1 .*records=.*\\b11:ff"))).size() >= 1)
        << "the first colour goes out at full intensity";

    actions.setLightAllDevices(false);
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 4; }));
    EXPECT_EQ(patternsReceived(2).back(), QStringLiteral("20")) << "switching off returns the panels to None";
}

TEST_F(DeviceSetupNetwork, QuickAddressingGivesEachPanelTheClickedNumber)
{
    // Device 4 is waited for as well, so that its absence from the queue below comes from its type
    // and not from late discovery.
    ASSERT_TRUE(waitFor([&] { return reported(1) && reported(2) && reported(4); })) << qPrintable(describeDevices());
    // Both fixtures are of the panel type of devices 1 and 2. Neither has the type of device 4,
    // which is therefore left out of the run.
    addFixture(5, kPanelType);
    addFixture(6, kPanelType);
    AssociationController* association = AssociationController::createInstance(1, 520000, 2000);
    // Passes node changes on to the association controller, so that a number confirmed by the unit
    // can link the node to its fixture. It is connected before the first association, so later
    // changes are not missed.
    Archive::ArrayTransponder nodes(ShowObjects::NODE_ARRAY_ID);
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, association,
                     &AssociationController::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    // The devices start with numbers 1 to 4 and the fixtures are 5 and 6, so nothing can match
    // yet. Quick addressing needs this, as it goes through unlinked devices.
    ASSERT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 0u) << "no panel carries a fixture's number";

    KELSelectionManager::createInstance();
    PreferencesManager preferences(nullptr);
    DeviceTestPatterns patterns(controller, &FixtureLibrary::instance(), &preferences);
    const int output = adapter;
    // The network part asks for its outputs through this function and gets just the test adapter.
    // The index is copied into a local because a lambda cannot capture a class member by value by
    // its name.
    QuickAddressingTool tool(nullptr, &patterns, makeProgramQuickAddressingNetwork([output] { return QVector<int>{output}; }));
    // The unit confirms its new numbers in its status, asked for while the tool waits.
    QTimer acknowledge;
    QObject::connect(&acknowledge, &QTimer::timeout, [&] { emulator.command(QStringLiteral("status 02:00:00:00:0c:01")); });
    acknowledge.start(100);

    // The topology is read only for the message of the assertion on start().
    std::shared_ptr<TopologyNode> topology;
    controller->buildTopology(topology);
    // A std::function and not a plain auto lambda, since it calls itself for each child. A device
    // with address a and one child b prints as "a(b() )", addresses in hexadecimal.
    std::function<QString(const TopologyNode&)> text = [&](const TopologyNode& n) {
        QString t = QString::number(n.address, 16) + QLatin1Char('(');
        for (const auto& c : n.children)
            t += text(*c) + QLatin1Char(' ');
        return t + QLatin1Char(')');
    };
    KelTest::ScriptedPrompts prompts;
    ASSERT_TRUE(tool.start()) << qPrintable(text(*topology)) << " fixture of node 1: "
                              << association->fixtureForNode(controller->nodeObjectId(NodeAddress(kUnitMac, 1, 1)));
    // The run takes the devices in chain order: device 1 is current at once, and the pending list
    // holds only those after it.
    EXPECT_EQ(tool.currentDevice(), NodeAddress(kUnitMac, 1, 1));
    EXPECT_EQ(tool.pendingDevices(), (QList<uint64_t>{NodeAddress(kUnitMac, 2, 2).value()}))
        << "the unknown type and the type without fixtures are not queued";
    // True means another device is now current; the assignment to the last device returns false
    // and raises finished once.
    EXPECT_TRUE(tool.assignFixtureNumber(5));
    EXPECT_EQ(tool.currentDevice(), NodeAddress(kUnitMac, 2, 2));
    // Connected before the last assignment, because finished is raised within that call.
    QSignalSpy finished(&tool, &QuickAddressingTool::finished);
    EXPECT_FALSE(tool.assignFixtureNumber(6));
    EXPECT_EQ(finished.count(), 1);
    acknowledge.stop();
    // The fixture id is only checked to be valid: a negative one would mean that device 2 is still
    // not linked.
    EXPECT_EQ(association->fixtureForNode(controller->nodeObjectId(NodeAddress(kUnitMac, 2, 2))) >= 0, true);

    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 3; })) << qPrintable(describeDevices());
    // Each panel passes through three patterns: outline while it waits, highlight while it is
    // current, and none once it has its number.
    const std::vector<QString> outlineHighlightNone{QStringLiteral("22"), QStringLiteral("21"), QStringLiteral("20")};
    EXPECT_EQ(patternsReceived(1), outlineHighlightNone);
    EXPECT_EQ(patternsReceived(2), outlineHighlightNone);
    // Feature 0 carries the number in two bytes, high byte first: fixture 5 arrives as 0005. Only
    // one value may appear, so an intermediate number would fail here.
    EXPECT_EQ(patternsReceived(1, 0), std::vector<QString>{QStringLiteral("0005")});
    EXPECT_EQ(patternsReceived(2, 0), std::vector<QString>{QStringLiteral("0006")});
    EXPECT_TRUE(patternsReceived(4).empty());
    KELSelectionManager::destroyInstance();
}

} // namespace
