// The control action manager against the device emulator over the shared test network: a
// group's light control goes out to each of its three devices, a setting changed on a device
// comes back as one "Edit Colour Control" step, and the echo of our own writes or a garbled
// value is no step. Skips with the failing command where namespaces cannot be made.
#include "remote_control/control_action_manager.h"
#include "support/hang_deadline.h"

#include "emulated_device_network.h"

#include "archive_commands/archive_commands.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"

#include <QRegularExpression>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;
using namespace ShowObjects;

// The same address as kUnit and as "mac" in kUnits. Node lookups use this form, emulator commands
// the text form, so all three have to change together.
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0D, 0x01};
const char kUnit[] = "02:00:00:00:0d:01";
// The first three numbers of each type key repeat a "typeKey" in kUnits and must agree with it.
const FixtureTypeKey kBridgeType{7, 1, 1, 0};
const FixtureTypeKey kPanelType{7, 4, 1, 0};
// These ids are also the keys under "features" in kUnits.
constexpr uint8_t kAddressFeature = 12;
constexpr uint8_t kUniverseFeature = 13;
constexpr uint8_t kFlipFeature = 14;

// A bridge chaining three panels numbered 5, 6 and 7 (feature 0) that take a DMX start
// address (12), a universe (13) and a pixel flip (14).
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0d:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 4, 1], "port": 21, "linkA": "0x101", "linkB": "0x100",
          "features": { "0": "0005", "12": "0001", "13": "0001", "14": "00" } },
        { "typeKey": [7, 4, 1], "port": 21, "linkA": "0x102", "linkB": "0x101",
          "features": { "0": "0006", "12": "0001", "13": "0001", "14": "00" } },
        { "typeKey": [7, 4, 1], "port": 5, "linkB": "0x102",
          "features": { "0": "0007", "12": "0001", "13": "0001", "14": "00" } }
      ] }
  ]
})";

// The encoded range equals the value range, so the bytes on the wire are the plain number: a start
// address of 40 in two bytes travels as 0028. The maximum has to fit into the given byte count.
FixtureFeature feature(uint8_t id, uint16_t bytes, uint32_t maximum)
{
    FixtureFeature f;
    f.id = id;
    f.name = QStringLiteral("F%1").arg(id);
    f.type = FixtureFeature::Type_RANGE;
    f.access = FixtureFeature::Access_READ_WRITE;
    f.encodeByteCount = bytes;
    f.rangeMin = 0;
    f.rangeMax = maximum;
    f.encodeMin = 0;
    f.encodeMax = maximum;
    return f;
}

// Registers both device types with the fixture library. SetUp calls this before the controller
// starts, and buildShow later fetches the panel template by its key.
void addTypes()
{
    FixtureTemplate bridge;
    bridge.typeKey = kBridgeType;
    bridge.name = QStringLiteral("Bridge");
    bridge.category = FixtureTemplate::Category_BRIDGE;
    bridge.features = {feature(0, 2, 65535)};
    FixtureLibrary::instance().addShowTemplate(bridge, 280);
    FixtureTemplate panel;
    panel.typeKey = kPanelType;
    panel.name = QStringLiteral("Pixel Panel");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 4;
    layer.verticalPixels = 2;
    panel.layers = {layer};
    panel.features = {feature(0, 2, 65535), feature(kAddressFeature, 2, 512), feature(kUniverseFeature, 2, 63999),
                      feature(kFlipFeature, 1, 1)};
    // These ids give the features their roles; the feature list itself holds only neutral names
    // such as F12.
    panel.dmxAddressFeatureId = kAddressFeature;
    panel.dmxUniverseFeatureId = kUniverseFeature;
    panel.dmxModes.pixelFlipFeatureId = kFlipFeature;
    FixtureLibrary::instance().addShowTemplate(panel, 280);
}

// Holds the emulated network, the controller and the undo stack for one test. A test first waits
// until the panels have reported, then builds the show, associates fixtures with devices and
// creates the manager. After that it changes values on the emulator and looks at the control, the
// writes and the stack.
class ManagerNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        // The emulator starts before the process enters the controller's namespace, and the
        // adapter is looked up only after that.
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addTypes();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
        // Edits made through the archive commands land on this stack, which lets a test count them
        // as undo steps.
        ArchiveCommands::setUndoStack(&stack);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp has skipped or failed, so this may meet a network
        // that was only half built. The stack is detached first because it dies with the fixture.
        ArchiveCommands::setUndoStack(nullptr);
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    Archive::TypedObjectPtr<Node> node(uint8_t index)
    {
        const int id = controller->nodeObjectId(NodeAddress(kUnitMac, index, index));
        // A negative id means the controller does not know the device; callers get an empty
        // pointer and have to test it.
        if (id < 0)
            return {};
        return Archive::getObject<Node>(NODE_ARRAY_ID, id);
    }
    bool reported(uint8_t index)
    {
        const auto n = node(index);
        // Both values must have been read, as the tests compare later changes with what the device
        // first reported.
        return n && n->currentFeatureValues.count(kAddressFeature) && n->currentFeatureValues.count(kFlipFeature);
    }
    // Three panel fixtures numbered 5 to 7 in one group, and the group's light control.
    void buildShow(uint8_t kind = Control::Colour::PixelMap)
    {
        // All objects are added under one change context and committed together at the end.
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        auto directory = std::make_unique<FixtureDirectory>();
        const FixtureTemplate* panel = FixtureLibrary::instance().findTemplate(kPanelType);
        Group group;
        group.name = QStringLiteral("Row");
        for (uint32_t id = 0; id < 3; ++id) {
            auto fixture = std::make_unique<Fixture>(*panel, QVector<QSize>{QSize(4, 2)}, QUuid::createUuid());
            fixture->groupId = 0;
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            // The two maps mirror each other: ids 0, 1, 2 have the numbers 5, 6, 7. These equal
            // feature 0 of the panels in kUnits, which is how each device finds its fixture.
            directory->map[5.0 + id] = int32_t(id);
            directory->reverseMap[int32_t(id)] = 5.0 + id;
            group.addFixture(id);
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Group>(group)));
        // Here 3 is the universe and 40 the start address, which the first test expects on the
        // wire as 0003 and 0028.
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::ArtNet), 3, 40, GROUP_ARRAY_ID,
                                                                              0, kind, 0, 1, 2, false)));
        context.commit();
    }
    // The values of one feature the emulator received for one device, in order.
    QStringList writesReceived(int device, uint8_t featureId)
    {
        // The pattern can never match and the timeout is 0, so this call finds nothing itself; it
        // only lets output that has already arrived be taken in before the lines are read.
        emulator.waitForLine(QRegularExpression(QStringLiteral("(?!)")), emulator.lineCount(), 0);
        QStringList values;
        // Counts only writes addressed to this one device, as the range must begin and end with
        // it. The id has to follow "records=" or a comma, so feature 2 is not found inside "12:".
        // The captured value is lower-case hex.
        const QRegularExpression write(
            QStringLiteral("rx FeatureWrite .*range=%1-%1 .*records=(?:.*,)?%2:([0-9a-f]+)").arg(device).arg(featureId));
        for (const QString& line : emulator.lines()) {
            const auto match = write.match(line);
            if (match.hasMatch())
                values << match.captured(1);
        }
        return values;
    }
    Archive::TypedObjectPtr<ColourControl> control()
    {
        return Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0);
    }
    // Lets the device report and the controller read until `done` holds.
    bool settle(const std::function<bool()>& done)
    {
        // Each round waits up to 100 ms for the condition, then asks the emulator for a status and
        // polls once, until the deadline is used up. A condition that already holds causes no
        // extra traffic.
        for (int round = 0; round < KelTest::kHangDeadlineMs / 100; ++round) {
            if (waitFor(done, 100))
                return true;
            emulator.command(QStringLiteral("status %1").arg(kUnit));
            controller->onPollTimer();
        }
        // The last poll may have brought the value, so the condition is tried once more.
        return done();
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    NodeController* controller = nullptr;
    int adapter = -1;
    QUndoStack stack;
};

}  // namespace

TEST_F(ManagerNetwork, GroupControlReachesEachDeviceAndDeviceChangesComeBackOnce)
{
    // Without the first reports there would be no nodes to associate.
    ASSERT_TRUE(waitFor([&] { return reported(1) && reported(2) && reported(3); }));
    buildShow();
    AssociationController* association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder nodes(NODE_ARRAY_ID);
    // Connected before associateAll, so that node changes arriving from here on reach the
    // association as well.
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, association,
                     &AssociationController::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    // The result is ignored on purpose: on a timeout the assertion below fails and shows the
    // actual count.
    waitFor([] { return Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) >= 3u; });
    ASSERT_EQ(Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID), 3u) << "each panel carries its fixture's number";

    // The manager is wired by hand in both directions: changed controls go to
    // onColourControlsChanged, changed nodes to syncColourControlsFromDevices.
    ControlActionManager manager(nullptr);
    Archive::ArrayTransponder controls(COLOUR_CONTROL_ARRAY_ID);
    QObject::connect(&controls, &Archive::ArrayTransponder::arrayChanged,
                     [&](const Archive::ArrayChangeSignal& change) { manager.onColourControlsChanged(*change.changes); });
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged,
                     [&](const Archive::ArrayChangeSignal& change) { manager.syncColourControlsFromDevices(*change.changes); });
    // The control was committed before the manager existed, so it is indexed by this call and not
    // through a change signal.
    manager.rebuildControlIndex();

    // One write of the control's start address (40) to each of the three devices.
    ASSERT_TRUE(waitFor([&] {
        // Exactly one write per device is wanted. The list only grows, so a duplicate seen here
        // would keep the condition false until it times out.
        return writesReceived(1, kAddressFeature).size() == 1 && writesReceived(2, kAddressFeature).size() == 1
            && writesReceived(3, kAddressFeature).size() == 1;
    })) << qPrintable(emulator.lines().filter(QStringLiteral("Feature")).join('\n'));
    for (int device = 1; device <= 3; ++device) {
        EXPECT_EQ(writesReceived(device, kAddressFeature), QStringList{QStringLiteral("0028")}) << device;
        EXPECT_EQ(writesReceived(device, kUniverseFeature), QStringList{QStringLiteral("0003")}) << device;
    }
    // The echo of those writes, read back from the devices, is no edit.
    ASSERT_TRUE(settle([&] {
        // The length is given because the value starts with a zero byte; read as a C string it
        // would be empty.
        return node(3) && node(3)->featureValue(kAddressFeature, false) == QByteArray("\x00\x28", 2);
    }));
    EXPECT_EQ(stack.count(), 0) << "our own writes came back as an edit";

    // A start address changed on the second device becomes one step.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 2 %2 0064").arg(kUnit).arg(kAddressFeature)));
    // The emulator takes the value in hex: 0064 is 100.
    ASSERT_TRUE(settle([&] { return control()->startAddress == 100; }))
        << qPrintable(emulator.lines().filter(QStringLiteral("Feature")).join('\n'));
    // One step for the control, though its group covers three devices.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Edit Colour Control"));

    // A universe outside the protocol's range is no step.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 1 %2 0000").arg(kUnit).arg(kUniverseFeature)));
    // Waits until the controller has really read the zero universe; otherwise the two checks below
    // could pass only because nothing had arrived yet.
    ASSERT_TRUE(settle([&] { return node(1) && node(1)->featureValue(kUniverseFeature, false) == QByteArray(2, '\0'); }));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(control()->inputUniverse, 3);
}

// Edits read from one device in one reply: a pixel flip the RGB control cannot take is refused
// and the device set back, the universe read with it still reaches the control.
TEST_F(ManagerNetwork, AnEditTheControlRefusesIsSetBackAndTheRestOfTheReplyStillCounts)
{
    ASSERT_TRUE(waitFor([&] { return reported(1) && reported(2) && reported(3); }));
    // An RGB control has no pixel order to flip, which makes the flip an edit it has to refuse.
    buildShow(Control::Colour::Rgb);
    AssociationController* association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder nodes(NODE_ARRAY_ID);
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, association,
                     &AssociationController::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    waitFor([] { return Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) >= 3u; });
    ASSERT_EQ(Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID), 3u);

    ControlActionManager manager(nullptr);
    Archive::ArrayTransponder controls(COLOUR_CONTROL_ARRAY_ID);
    QObject::connect(&controls, &Archive::ArrayTransponder::arrayChanged,
                     [&](const Archive::ArrayChangeSignal& change) { manager.onColourControlsChanged(*change.changes); });
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged,
                     [&](const Archive::ArrayChangeSignal& change) { manager.syncColourControlsFromDevices(*change.changes); });
    manager.rebuildControlIndex();
    // The flip the control holds (off) is what the device holds: it is not written.
    ASSERT_TRUE(waitFor([&] { return writesReceived(2, kUniverseFeature).size() == 1; }));
    ASSERT_TRUE(writesReceived(2, kFlipFeature).isEmpty());
    // The universe must have been read back first, so that the edits below start from a settled
    // state and are not mixed with the echo of the initial write.
    ASSERT_TRUE(settle([&] { return node(2) && node(2)->featureValue(kUniverseFeature, false) == QByteArray("\x00\x03", 2); }));

    // The flip alone: no step, and the device is set back.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 2 %2 01").arg(kUnit).arg(kFlipFeature)));
    // The control itself does not change, so the only visible sign of the refusal is a write of 00
    // to the device.
    ASSERT_TRUE(settle([&] { return writesReceived(2, kFlipFeature).size() == 1; }))
        << "the device that took a flip the control refuses was not set back";
    EXPECT_EQ(writesReceived(2, kFlipFeature).last(), QStringLiteral("00"));
    EXPECT_EQ(stack.count(), 0);

    // The flip and a universe read together: the universe is one step, the flip set back again.
    ASSERT_TRUE(settle([&] { return node(2) && node(2)->featureValue(kFlipFeature, false) == QByteArray(1, '\0'); }));
    // The device's flip has been read back as 00 by now, so this 01 counts as a new change.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 2 %2 01").arg(kUnit).arg(kFlipFeature)));
    // Sent directly after the flip, with no poll by the test in between, so that one reply can
    // carry both values.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 2 %2 0007").arg(kUnit).arg(kUniverseFeature)));
    ASSERT_TRUE(settle([&] { return control()->inputUniverse == 7; }))
        << "the universe read beside a refused flip was lost";
    EXPECT_FALSE(control()->pixelFlip);
    // Only the universe counts; the refused flip adds no step of its own.
    EXPECT_EQ(stack.count(), 1);
    // The list covers the whole test, so 2 means the earlier reset plus one more.
    ASSERT_TRUE(settle([&] { return writesReceived(2, kFlipFeature).size() == 2; }));
    EXPECT_EQ(writesReceived(2, kFlipFeature).last(), QStringLiteral("00"));
}
