// The edge compensation panel against emulated devices over the shared test network: what
// it shows is what the devices report, and an edit reaches every device as a feature write
// once the gate opens, or at once when the panel closes with an edit pending.
#include "controller_fixture.h"
#include "device_type_file.h"
#include "emulated_device_network.h"
#include "edge_compensation_widget.h"
#include "edge_panel_type.h"
#include "support/hang_deadline.h"

#include "network_comms/controller/node_controller.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;
using Slot = EdgeCompensationWidget::Slot;

const char kUnitText[] = "02:00:00:00:0e:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0E, 0x01};
constexpr uint8_t kLeft = 30, kRight = 31;


class EdgeCompensationOnDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(dir.isValid());
        // Left 20 % and 26 %, right 50 % on both.
        const QByteArray units = QStringLiteral(R"({ "units": [ { "mac": "%1", "statusVersion": "1.0",
            "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
            "devices": [
              { "typeKey": [9, 4, 2], "features": { "0": "0001", "30": "0064", "31": "00fa" } },
              { "typeKey": [9, 4, 2], "features": { "0": "0002", "30": "0082", "31": "00fa" } } ] } ] })")
                                     .arg(kUnitText)
                                     .toUtf8();
        ASSERT_TRUE(emulator.start(net, units)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        const int adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        ControllerTest::addTestFixtureTypes();
        QFile type(dir.filePath("edge.xml"));
        ASSERT_TRUE(type.open(QIODevice::WriteOnly));
        type.write(kEdgePanelType);
        type.close();
        ASSERT_TRUE(CalibrationTest::addDeviceTypeFile(type.fileName()));
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
        for (uint8_t device : {1, 2}) {
            const NodeAddress address(kUnitMac, device, device);
            ASSERT_TRUE(waitFor([&] { return deviceValue(address, kLeft) == (device == 1 ? 100 : 130); }, KelTest::kHangDeadlineMs))
                << "device " << int(device) << " is found and its edges read";
            ASSERT_TRUE(controller->joinNode(address));
        }
        Archive::ChangeContext context;
        for (uint32_t id : {5u, 6u}) {
            auto fixture = std::make_unique<ShowObjects::Fixture>();
            fixture->fixTypeKey = FixtureTypeKey{9, 4, 2, 0};
            Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            auto link = std::make_unique<ShowObjects::OnlineFixture>();
            link->nodeId = uint32_t(controller->nodeObjectId(NodeAddress(kUnitMac, uint8_t(id - 4), uint8_t(id - 4))));
            Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(link)));
        }
        context.commit();
    }

    void TearDown() override
    {
        panel.reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    int deviceValue(NodeAddress address, uint8_t feature) const
    {
        const int id = controller->nodeObjectId(address);
        if (id < 0)
            return -1;
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(id));
        const QByteArray value = node ? node->featureValue(feature, false) : QByteArray();
        return value.size() == 2 ? uint8_t(value[0]) << 8 | uint8_t(value[1]) : -1;
    }

    // Waits for a feature write of `records` to each device; the time it took.
    qint64 waitForWrites(const QString& records, int from, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (const char* range : {"1-1", "2-2"}) {
            const QRegularExpression write(QStringLiteral("^rx FeatureWrite .*range=%1 .*records=%2$").arg(range, records));
            if (!emulator.waitForLine(write, from, timeoutMs, nullptr, [] { QCoreApplication::processEvents(); })) {
                ADD_FAILURE() << "no write of " << qPrintable(records) << " to " << range << "\n"
                              << qPrintable(emulator.lines().mid(from).join('\n'));
                return -1;
            }
        }
        return timer.elapsed();
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    QTemporaryDir dir;
    NodeController* controller = nullptr;
    std::unique_ptr<EdgeCompensationWidget> panel;
};

} // namespace

TEST_F(EdgeCompensationOnDevices, EditsReachEachDeviceEncodedOnceTheGateOpensOrThePanelCloses)
{
    panel = std::make_unique<EdgeCompensationWidget>();
    Pylon::bitvector fixtures(7);
    fixtures.set(5);
    fixtures.set(6);
    panel->setFixtures(fixtures);
    ASSERT_TRUE(panel->spinBox(Slot::Left)->isEnabled());
    EXPECT_TRUE(panel->spinBox(Slot::Left)->cleanText().isEmpty()) << "the devices report 20 % and 26 %";
    EXPECT_EQ(panel->spinBox(Slot::Right)->value(), 50);

    // A drag: 30 %, then 40 % within the gate (no events run between the two, so on any
    // machine); only the latest goes out, 200 in two bytes, and not before the gate.
    int from = emulator.lineCount();
    QElapsedTimer sinceFirstChange;
    sinceFirstChange.start();
    panel->slider(Slot::Left)->setValue(30);
    panel->slider(Slot::Left)->setValue(40);
    // Judged by what the devices received while the gate was surely closed: its timer is a
    // coarse one, which may open up to 5 % early, and it started after this clock did, so
    // nothing can go out within 90 % of the gate however the machine schedules it.
    const int gateSurelyClosedMs = EdgeCompensationWidget::kGateMs * 9 / 10;
    const QRegularExpression leftEdgeWrite(QStringLiteral("^rx FeatureWrite .*records=([^ ]*,)?30:"));
    QString early;
    EXPECT_FALSE(emulator.waitForLine(leftEdgeWrite, from, int(gateSurelyClosedMs - sinceFirstChange.elapsed()), &early,
                                      [] { QCoreApplication::processEvents(); }))
        << "written before the gate could open: " << qPrintable(early);
    ASSERT_GE(waitForWrites(QStringLiteral("30:00c8"), from, KelTest::kHangDeadlineMs), 0);
    EXPECT_TRUE(emulator.lines().mid(from).filter(QRegularExpression("records=30:0096")).isEmpty())
        << "30 % was overtaken within the gate";

    // Closed within the gate: the pending right edge goes out with the panel, not a gate later.
    from = emulator.lineCount();
    panel->spinBox(Slot::Right)->setValue(60);
    panel.reset();
    // The panel and its gate are gone, so a write that arrives was sent by the closing.
    ASSERT_GE(waitForWrites(QStringLiteral("31:012c"), from, KelTest::kHangDeadlineMs), 0);

    QStringList state;
    for (int device : {1, 2}) {
        ASSERT_TRUE(emulator.command(QStringLiteral("state %1 %2").arg(kUnitText).arg(device), &state));
        EXPECT_TRUE(state.last().contains("30:00c8,31:012c")) << qPrintable(state.last());
    }
}
