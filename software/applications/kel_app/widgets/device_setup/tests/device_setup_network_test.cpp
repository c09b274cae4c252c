// Light-all against the device emulator over the shared test network: every panel behind a
// bridge is lit Red, then Blue, then Green, as the emulator receives the feature writes.
// Skips with the failing command where namespaces cannot be made. Every wait is bounded.
#include "device_actions.h"
#include "emulator_peer.h"

#include "highlight/highlight_state.h"
#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/main/services/preferences_manager.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;

const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
const FixtureTypeKey kBridgeType{7, 1, 1, 0};
const FixtureTypeKey kPanelType{7, 3, 1, 0};

// A bridge with two panels that take test patterns (feature 10 the pattern, 11 its
// intensity) and one panel of a type the library does not know.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 3, 1], "features": { "0": "0001", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 1], "features": { "0": "0002", "10": "00", "11": "00" } },
        { "typeKey": [7, 9, 9], "features": { "0": "0003", "10": "00", "11": "00" } }
      ] }
  ]
})";

bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        QThread::msleep(1);
    }
    return done();
}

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
    panel.configurationOptions.testPattern = {10, 11, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    FixtureLibrary::instance().addShowTemplate(panel, 280);
}

class DeviceSetupNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        const int adapter = NetworkAdapters::indexOfName(net.controllerLink().toStdString());
        ASSERT_GE(adapter, 0);

        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        addTypes();
        controller = NodeController::createInstance(nullptr);
        controller->createRawInterfaces({adapter});
        ASSERT_EQ(controller->openedAdapters().size(), 1u) << "the raw interface did not open";
        ASSERT_TRUE(controller->start());
    }
    void TearDown() override
    {
        if (controller)
            controller->stop();
        NodeController::destroyInstance();
        FixtureLibrary::instance().removeShowTemplates();
        emulator.command("quit", nullptr, 200);
        net.tearDown();
        NetworkAdapters::cleanup();
        Archive::resetDatabasesForTest();
    }

    bool reported(uint8_t index)
    {
        const int id = controller->nodeObjectId(NodeAddress(kUnitMac, index, index));
        if (id < 0)
            return false;
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
        return node && node->currentFeatureValues.count(10) && node->currentFeatureValues.count(11);
    }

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

    // The distinct pattern values the emulator received for one device, in order.
    std::vector<QString> patternsReceived(int device)
    {
        // Takes in what the emulator printed so far.
        emulator.waitForLine(QRegularExpression(QStringLiteral("(?!)")), emulator.lineCount(), 0);
        std::vector<QString> values;
        const QRegularExpression write(QStringLiteral("rx FeatureWrite .*range=%1-%1 .*records=.*\\b10:([0-9a-f]{2})")
                                           .arg(device));
        for (const QString& line : emulator.lines()) {
            const auto match = write.match(line);
            if (match.hasMatch() && (values.empty() || values.back() != match.captured(1)))
                values.push_back(match.captured(1));
        }
        return values;
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    NodeController* controller = nullptr;
};

TEST_F(DeviceSetupNetwork, LightAllCyclesRedBlueGreenOverTheBridge)
{
    ASSERT_TRUE(waitFor([&] {
        return reported(1) && reported(2) && controller->nodeObjectId(NodeAddress(kUnitMac, 3, 3)) >= 0;
    }))
        << qPrintable(describeDevices());

    PreferencesManager preferences(nullptr);
    auto patterns = std::make_shared<DeviceTestPatterns>(controller, &FixtureLibrary::instance(), &preferences);
    DeviceActions actions(patterns, std::make_shared<HighlightState>(), &preferences);
    actions.setLightAllDevices(true);
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 1; }))
        << qPrintable(emulator.lines().filter(QStringLiteral("Feature")).join(QLatin1Char('\n')));
    QMetaObject::invokeMethod(actions.relightTimer(), "timeout");
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 2; }));
    QMetaObject::invokeMethod(actions.relightTimer(), "timeout");
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 3; }));

    const std::vector<QString> redBlueGreen{QStringLiteral("23"), QStringLiteral("25"), QStringLiteral("24")};
    EXPECT_EQ(patternsReceived(1), redBlueGreen);
    EXPECT_EQ(patternsReceived(2), redBlueGreen);
    EXPECT_TRUE(patternsReceived(3).empty()) << "a type the library does not know is left alone";
    patternsReceived(1);
    EXPECT_TRUE(emulator.lines().filter(QRegularExpression(QStringLiteral("range=1-1 .*records=.*\\b11:ff"))).size() >= 1)
        << "the first colour goes out at full intensity";

    actions.setLightAllDevices(false);
    ASSERT_TRUE(waitFor([&] { return patternsReceived(2).size() == 4; }));
    EXPECT_EQ(patternsReceived(2).back(), QStringLiteral("20")) << "switching off returns the panels to None";
}

} // namespace
