// The node and association controllers against the device emulator over the shared test
// network: discovery at the first poll, association, an acknowledged write and a
// renumbered fixture taking its device along. Every wait is bounded.
#include "controller_fixture.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/firmware_reload_controller.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"
#include "fixture_features/firmware/firmware_library.h"
#include "network_comms/controller/node_text.h"

#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

using namespace ControllerTest;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;
using ShowObjects::Node;

// Both forms name the same address and must change together with the mac in kUnits: the text goes
// into emulator commands, the bytes into the NodeAddress keys the controller is asked for.
const char kUnitA[] = "02:00:00:00:0a:01";
const MacAddress kUnitAMac{0x02, 0, 0, 0, 0x0A, 0x01};
const MacAddress kUnitBMac{0x02, 0, 0, 0, 0x0B, 0x01};

// Unit A: a bridge and four panels numbered 1 to 4; unit B: a panel without a bridge.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0a:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000", "1": "42524431", "10": "00" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0001", "1": "50414e31", "10": "10" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0002", "1": "50414e32", "10": "20" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0003", "10": "30" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0004", "10": "40" } }
      ] },
    { "mac": "02:00:00:00:0b:01", "statusVersion": "1.0",
      "devices": [ { "typeKey": [7, 2, 1], "features": { "0": "0005" } } ] }
  ]
})";

// Each test runs against its own emulator, show database and node controller. GoogleTest calls
// TearDown even when SetUp skips or fails part-way, so the teardown has to cope with a controller
// that was never created.
class DeviceNetworkController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        // Device 4 gets a foreign owner before any controller polls, so the first answer already
        // shows it as taken. The tests rely on it: the node carries Flag_JOINED_ELSEWHERE and only
        // three of four fixtures find a device.
        ASSERT_TRUE(emulator.command(QStringLiteral("owner %1 4 02:00:00:00:00:99").arg(kUnitA)));
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        // Discovered devices are registered as archive nodes, so the database and the fixture
        // types are in place before the controller starts polling.
        NetworkCommsTest::createEmptyShowDatabase();
        addTestFixtureTypes();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
    }
    void TearDown() override
    {
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // Addresses a panel by its place in unit A, not by its number: panel(1) still finds the device
    // after it is renumbered to 9.
    static NodeAddress panel(uint8_t index) { return NodeAddress(kUnitAMac, index, index); }
    Archive::TypedObjectPtr<Node> node(uint8_t index) const
    {
        // Looked up afresh on each call, so a wait sees the node as it is now. Until the device is
        // registered the id is negative and the result is an empty pointer, which a wait's
        // condition can test.
        const int id = controller->nodeObjectId(panel(index));
        return id < 0 ? Archive::TypedObjectPtr<Node>() : Archive::getObject<Node>(ShowObjects::NODE_ARRAY_ID, id);
    }
    // The emulator's view of one device: "owner=... seq=... features=..."
    QString deviceState(int index)
    {
        QStringList output;
        // The command's result is ignored: with no output the string is empty, the contains() in a
        // wait is false and the state is asked for again.
        emulator.command(QStringLiteral("state %1 %2").arg(kUnitA).arg(index), &output);
        return output.join(QLatin1Char('\n'));
    }
    int32_t addFixture(double number)
    {
        Archive::ChangeContext context;
        if (!Archive::getContextObject(0, ShowObjects::FixtureDirectoryId))
            Archive::addObject(0, ShowObjects::FixtureDirectoryId,
                               Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = kPanelType;
        const uint32_t id = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
        // The two maps mirror each other, number to id and id to number, and are changed in the
        // same context as the fixture so that one commit covers it all.
        directory->map[number] = int32_t(id);
        directory->reverseMap[int32_t(id)] = number;
        context.commit();
        return int32_t(id);
    }

    QTemporaryDir bundleDir;

    NetworkNamespaces net;
    EmulatorPeer emulator;
    int adapter = -1;
    NodeController* controller = nullptr;
};

TEST_F(DeviceNetworkController, DevicesAreFoundAssociatedWrittenAndRenumbered)
{
    // Found at the first poll and registered with the emulator's values.
    ASSERT_TRUE(waitFor([&] { return node(1) && node(2) && node(3) && node(4); }))
        << "registered: " << Archive::objectCount(ShowObjects::NODE_ARRAY_ID);
    // Feature values are hex in kUnits and raw bytes in the node: 0001 in feature 0 of the first
    // panel reads as 1, 50414e32 in feature 1 of the second as PAN2.
    EXPECT_EQ(node(1)->featureUInt16(false), 1u);
    EXPECT_EQ(node(2)->featureValue(1, false), QByteArray("PAN2"));
    EXPECT_EQ(node(3)->featureValue(10, false), QByteArray("\x30"));
    EXPECT_TRUE(node(4)->statusFlags & Node::Flag_JOINED_ELSEWHERE);
    EXPECT_FALSE(controller->discoveredNode(NodeAddress(kUnitBMac, 1, 1))) << "no bridge heard for unit B";

    // Association over the archive's change notifications, as the application wires it.
    std::vector<int32_t> fixtures;
    for (int n = 1; n <= 4; ++n)
        fixtures.push_back(addFixture(n));
    AssociationController* association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder nodes(ShowObjects::NODE_ARRAY_ID);
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, association,
                     &AssociationController::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    // A fixture takes its device once the devices found are read.
    waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) >= 3u; });
    // The wait above drops its result because this check judges the count; waiting for at least
    // three also ends it early when a fourth fixture has come online.
    EXPECT_EQ(Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID), 3u) << "device 4 belongs elsewhere";
    const QString ownMac = QString::fromLatin1(macText(NetworkAdapters::macAddress(adapter)));
    ASSERT_TRUE(waitFor([&] { return deviceState(1).contains("owner=" + ownMac); })) << qPrintable(deviceState(1));
    EXPECT_TRUE(deviceState(3).contains("owner=" + ownMac));
    EXPECT_TRUE(deviceState(4).contains("owner=02:00:00:00:00:99")) << "the foreign owner keeps its device";

    // A write to a device behind the bridge, acknowledged into the node through the unit's
    // own entry, which reports the unit's write queue.
    ASSERT_TRUE(controller->writeFeature(panel(1), 10, "\x42", true, false, true));
    // The written value is held as pending under feature 10 until the acknowledgement; after that
    // the entry is gone and featureValue returns 0x42 instead of the configured 0x10.
    EXPECT_EQ(node(1)->pendingFeatureValues.count(10), 1u);
    ASSERT_TRUE(waitFor([&] { return deviceState(1).contains("10:42"); })) << qPrintable(deviceState(1));
    // The status is asked for after the device shows 10:42, so the unit's report covers a write it
    // has already carried out.
    ASSERT_TRUE(emulator.command(QStringLiteral("status %1").arg(kUnitA)));
    ASSERT_TRUE(waitFor([&] { return node(1)->pendingFeatureValues.count(10) == 0; }));
    EXPECT_EQ(node(1)->featureValue(10, false), QByteArray("\x42"));

    // A renumbered fixture takes its device along.
    auto changes = std::make_shared<Archive::DirectoryChanges>();
    {
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
            Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
        directory->map.erase(1.0);
        directory->map[9.0] = fixtures[0];
        directory->reverseMap[fixtures[0]] = 9.0;
        // Committed before the signal is handed over, so the directory already holds 9.0; the
        // change entry then gives the new number first and the old one second.
        context.commit();
        (*changes)[fixtures[0]] = {9.0, 1.0};
    }
    Archive::DirectoryChangeSignal renumbered;
    renumbered.changes = changes;
    association->onFixtureDirectoryChanged(renumbered);
    ASSERT_TRUE(waitFor([&] { return deviceState(1).contains("0:0009"); }));
    // The new number is confirmed through the unit's acknowledgement.
    ASSERT_TRUE(emulator.command(QStringLiteral("status %1").arg(kUnitA)));
    ASSERT_TRUE(waitFor([&] { return node(1) && node(1)->featureUInt16(false) == 9u; }));
    ASSERT_TRUE(waitFor([&] { return association->fixtureForNode(controller->nodeObjectId(panel(1))) == fixtures[0]; }))
        << "device 1 follows its fixture to number 9";
}

// A bundle built with the command-line tools: srec_cat writes the S-records of `binary`
// at 0x1000, bsdtar packs them with the description. Empty when a tool is missing.
QString buildBundle(const QTemporaryDir& dir, const QByteArray& binary)
{
    // A failure at any later step returns the same empty string as a missing tool, and the caller
    // skips its test on it. The pack folder has to exist already.
    if (QStandardPaths::findExecutable("srec_cat").isEmpty() || QStandardPaths::findExecutable("bsdtar").isEmpty())
        return {};
    QFile bin(dir.filePath("app.bin"));
    if (!bin.open(QIODevice::WriteOnly))
        return {};
    bin.write(binary);
    bin.close();
    // The offset places the image at 0x1000, which is 4096, the address of the sectors in the
    // description. Four sectors of 1024 bytes end at 8192, and 3000 bytes end at 7096, so the
    // image fits.
    const auto srec = KelTest::runCommand("srec_cat", {dir.filePath("app.bin"), "-binary", "-offset", "0x1000", "-o",
                                                       dir.filePath("pack/app.srec"), "-Motorola"});
    QFile xml(dir.filePath("pack/bundle.xml"));
    if (srec.code != 0 || !xml.open(QIODevice::WriteOnly))
        return {};
    // The type 7, 2, 1 has to equal the panels' typeKey in kUnits, and SrecFile the name packed
    // below, or the bundle would not apply to the device.
    xml.write(QByteArray("<?xml version=\"1.0\"?><FirmwareBundle xmlns=\"") + kFirmwareBundleNamespace
              + "\"><FixtureType><ManufacturerId>7</ManufacturerId><SeriesId>2</SeriesId><ProductId>1</ProductId>"
                "</FixtureType><Version>2.0.0</Version>"
                "<FlashSectors><Count>4</Count><Size>1024</Size><Address>4096</Address></FlashSectors>"
                "<ReloadStep><Operation>erase+program</Operation><SrecFile>app.srec</SrecFile></ReloadStep>"
                "</FirmwareBundle>");
    xml.close();
    const auto tar = KelTest::runCommand("bsdtar", {"-czf", dir.filePath("app.t6fw"), "-C", dir.filePath("pack"),
                                                    "bundle.xml", "app.srec"});
    return tar.code == 0 ? dir.filePath("app.t6fw") : QString();
}

TEST_F(DeviceNetworkController, BundleIsFlashedAndTheDeviceReturnsWithItsNewVersion)
{
    QDir().mkpath(bundleDir.filePath("pack"));
    QByteArray binary(3000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 13 + 1) & 0xFF);
    const QString bundle = buildBundle(bundleDir, binary);
    if (bundle.isEmpty())
        GTEST_SKIP() << "srec_cat or bsdtar missing";
    FirmwareLibrary library;
    ASSERT_TRUE(library.clearExtractionFolder());
    QStringList errors;
    library.scanFolder(QFileInfo(bundle).path(), &errors, true, true);
    ASSERT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
    ASSERT_TRUE(waitFor([&] { return bool(node(1)); }));
    // No association controller runs in this test, so the device is joined by hand, and the reload
    // waits until the emulator confirms the new owner.
    ASSERT_TRUE(controller->joinNode(panel(1)));
    const QString ownMac = QString::fromLatin1(macText(NetworkAdapters::macAddress(adapter)));
    ASSERT_TRUE(waitFor([&] { return deviceState(1).contains("owner=" + ownMac); }));

    FirmwareReloadController reload(&library);
    // The spies are attached first because the signals are emitted while reloadNode is still
    // running; it returns only with the final result.
    QSignalSpy maximum(&reload, &FirmwareReloadController::maxReloadProgress);
    QSignalSpy progress(&reload, &FirmwareReloadController::currentReloadProgress);
    ASSERT_EQ(reload.reloadNode(panel(1)), FirmwareReloadController::Completed);
    ASSERT_EQ(maximum.count(), 1);
    EXPECT_EQ(progress.last()[0].toInt(), maximum[0][0].toInt()) << "progress reaches its maximum";

    // The device's flash equals what srec_cat makes of the S-records.
    const auto back = KelTest::runCommand("srec_cat", {bundleDir.filePath("pack/app.srec"), "-Motorola", "-offset",
                                                       "-0x1000", "-o", bundleDir.filePath("back.bin"), "-binary"});
    ASSERT_EQ(back.code, 0) << qPrintable(back.output);
    // The negative offset moved the image back to address 0, so the file begins with the image's
    // first byte rather than with a gap of 4096 bytes.
    QFile expected(bundleDir.filePath("back.bin"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    QStringList dump;
    ASSERT_TRUE(emulator.command(QStringLiteral("dump-flash %1 1 4096 3000").arg(kUnitA), &dump));
    ASSERT_FALSE(dump.isEmpty());
    // The hex data starts at the fifth space-separated field of the dump's last line; the four
    // before it are skipped.
    EXPECT_EQ(QByteArray::fromHex(dump.last().section(' ', 4).toLatin1()), expected.readAll());

    // The device starts the new firmware at its reset and comes back with its version.
    ASSERT_TRUE(emulator.command(QStringLiteral("feature %1 1 2 02000000").arg(kUnitA)));
    reload.restartDevice(panel(1));
    EXPECT_FALSE(controller->discoveredNode(panel(1))) << "a reset device is forgotten until it answers";
    // Polled by hand instead of waiting for the timer's next turn, so the forgotten device is
    // asked at once.
    controller->onPollTimer();
    // The length 4 is needed because the value holds zero bytes: without it QByteArray would stop
    // at the first zero and keep one byte.
    ASSERT_TRUE(waitFor([&] { return node(1) && node(1)->featureValue(2, false) == QByteArray("\x02\x00\x00\x00", 4); }));
    EXPECT_EQ(node(1)->statusFlags & (Node::Flag_FIRMWARE_OLDER | Node::Flag_FIRMWARE_NEWER), 0u);
}

TEST_F(DeviceNetworkController, ToolPrintsDevicesAndRenumbersThem)
{
    controller->stop(); // the tool brings its own controller
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(KEL_DEVICE_NETWORK_TOOL), {"--adapter", net.controllerLink()});
    ASSERT_TRUE(tool.waitForStarted(KelTest::kHangDeadlineMs));
    // The first wait leaves time for discovery before list, and the second for the renumber to
    // reach the device before quit.
    tool.write("wait 1500\nlist\nrenumber 02:00:00:00:0a:01 2 12\nwait 300\nquit\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
    const QString output = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QRegularExpression("added 02:00:00:00:0a:01 1 id=\\d+ number=1 type=7\\.2\\.1\\.0")))
        << qPrintable(output);
    // kUnits gives the device flags 3; the remaining 0x800 comes from its foreign owner. The id is
    // matched as any number, being the archive's choice.
    EXPECT_TRUE(output.contains(QRegularExpression("device 02:00:00:00:0a:01 4 id=\\d+ number=4 type=7\\.2\\.1\\.0 flags=0x803")))
        << "listed with the foreign owner's flag: " << qPrintable(output);
    EXPECT_TRUE(output.contains("ok renumber"));
    // Number 12 appears in the device's feature 0 as hexadecimal 000c.
    EXPECT_TRUE(waitFor([&] { return deviceState(2).contains("0:000c"); })) << qPrintable(deviceState(2));
}

} // namespace
