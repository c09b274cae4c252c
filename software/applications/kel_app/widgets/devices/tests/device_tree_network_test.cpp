// The device tree and its panels against the device emulator on the shared test network:
// discovered devices hang under their port and carrier, a device dropped on an unpatched
// fixture of its type takes the fixture's number and, once it confirms it, moves under the
// fixture; renumbering, Reset and a feature edit in the properties panel reach the device.
// Every wait is bounded.

#include "controller_fixture.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

#include "device_properties_widget.h"
#include "node_tree_feed.h"
#include "node_tree_model.h"

#include "kel_app/appengine/fixture_feature_model.h"
#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_selection_manager.h"
#include "network_comms/controller/association_controller.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>

namespace {

using namespace ControllerTest;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;

// The first unit's address twice over, as text for emulator commands and as a value for the
// controller. Both must match the first "mac" in kUnits.
const char kUnitA[] = "02:00:00:00:0a:01";
const MacAddress kUnitAMac{0x02, 0, 0, 0, 0x0A, 0x01};

// A carrier with three chained devices, and two units of one device each.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0a:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000", "1": "42524431" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0001", "1": "50414e31", "10": "10" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0002", "1": "50414e32", "10": "20" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0003", "10": "30" } }
      ] },
    { "mac": "02:00:00:00:0b:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [ { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0004" } } ] },
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [ { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0005" } } ] }
  ]
})";

// Runs the emulator, a real controller and the tree in one process's event loop, with a show that
// holds one unpatched fixture, number 7. Nothing advances by itself while a test blocks, so tests
// wait through waitFor() or received(), which keep processing events.
class DeviceTreeNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A machine that cannot provide the test network skips the test instead of failing it.
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addTestFixtureTypes();
        {
            // The panels' brightness gets a range, so that the feature table can write it.
            FixtureLibrary &library = FixtureLibrary::instance();
            // Holds copies, not pointers into the library, because removeShowTemplates() below
            // clears what the templates were read from.
            std::vector<FixtureTemplate> types;
            for (const FixtureTypeKey &key : {kBridgeType, kPanelType, kOtherPanelType})
                types.push_back(*library.findTemplate(key));
            // Index 1 is kPanelType, by the order of the list above. With the shown and the
            // encoded range both 0 to 255, a value goes to the device unchanged, which the
            // brightness check in the test relies on.
            for (FixtureFeature &feature : types[1].features) {
                if (feature.id == 10) {
                    feature.rangeMin = feature.encodeMin = 0;
                    feature.rangeMax = feature.encodeMax = 255;
                }
            }
            library.removeShowTemplates();
            for (const FixtureTemplate &type : types)
                library.addShowTemplate(type, 280);
        }
        {
            Archive::ChangeContext context;
            // The directory has to exist before modifyObject() can fetch it below; the one commit
            // at the end covers it and the fixture.
            Archive::addObject(0, ShowObjects::FixtureDirectoryId,
                               Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
            auto fixture = std::make_unique<ShowObjects::Fixture>();
            fixture->fixTypeKey = kPanelType;
            fixture->name = QStringLiteral("Target");
            // -1 leaves the choice of id to the archive, so the id is taken from the return value.
            fixtureId = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
            auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
                Archive::modifyObject(0, ShowObjects::FixtureDirectoryId));
            // The two maps are each other's inverse, number to fixture and fixture to number, and
            // must be written together. This 7 is the number the dropped device takes.
            directory->map[7.0] = int32_t(fixtureId);
            directory->reverseMap[int32_t(fixtureId)] = 7.0;
            context.commit();
        }

        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";

        Platform::initDeviceType(Platform::R6_UD);
        NodeTreeModel::createInstance();
        model = NodeTreeModel::instance();
        feed = std::make_unique<NodeTreeFeed>(*model);
        // Built on the tree model, so it comes after the model and goes before it in TearDown().
        KELSelectionManager::createInstance(model, model);
        association = AssociationController::createInstance(1, 520000, 2000);
        nodes = std::make_unique<Archive::ArrayTransponder>(ShowObjects::NODE_ARRAY_ID);
        // From here on a change of any node reaches the association; the associateAll() that
        // follows covers the nodes already present.
        QObject::connect(nodes.get(), &Archive::ArrayTransponder::arrayChanged, association,
                         &AssociationController::onNodesChanged);
        association->associateAll();
        model->rebuild();
    }
    // Takes things down in the reverse of their dependence: the transponder first, so that no node
    // change reaches a destroyed association, then the selection manager and the feed, which both
    // use the model, then the model, and the network last. GoogleTest also calls this after a
    // SetUp() that skipped or failed, when some members are still null.
    void TearDown() override
    {
        nodes.reset();
        AssociationController::destroyInstance();
        KELSelectionManager::destroyInstance();
        feed.reset();
        NodeTreeModel::destroyInstance();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // Polls until the condition holds or the time is up. Each round handles network and timer
    // events and flushes the model, so the condition sees the tree as it now stands.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = KelTest::kHangDeadlineMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (model)
                model->flushPendingChanges();
            if (done())
                return true;
            QThread::msleep(1);
        }
        // One last look, for a condition met during the final round.
        return done();
    }
    static NodeAddress panel(uint8_t index) { return NodeAddress(kUnitAMac, index, index); }
    // Null while the controller has no object for the address, which makes it usable as a wait
    // condition. Look the item up again after a change instead of keeping the pointer.
    NodeTreeDeviceItem *item(NodeAddress address) const
    {
        const int id = controller->nodeObjectId(address);
        return id < 0 ? nullptr : model->deviceItem(uint32_t(id));
    }
    // Asks the emulator what the device itself holds, so a check on it proves that a write arrived
    // and not merely that the controller sent it.
    QString deviceState(int index)
    {
        QStringList output;
        emulator.command(QStringLiteral("state %1 %2").arg(kUnitA).arg(index), &output);
        return output.join(QLatin1Char('\n'));
    }
    // Waits for a received message of the type addressed to just this device: for FeatureWrite and
    // index 1 the pattern ends in range=1-1. Take fromLine from lineCount() before the action, or
    // an older message could match.
    bool received(const char *type, int index, int fromLine)
    {
        const QRegularExpression pattern(
            QStringLiteral("^rx %1 .*range=%2-%2").arg(QLatin1String(type)).arg(index));
        // The callback keeps the controller's events running during the wait, without which the
        // message might not be sent.
        return emulator.waitForLine(pattern, fromLine, KelTest::kHangDeadlineMs, nullptr, [this] { QCoreApplication::processEvents(); });
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    int adapter = -1;
    uint32_t fixtureId = 0;
    NodeController *controller = nullptr;
    NodeTreeModel *model = nullptr;
    std::unique_ptr<NodeTreeFeed> feed;
    AssociationController *association = nullptr;
    std::unique_ptr<Archive::ArrayTransponder> nodes;
};

TEST_F(DeviceTreeNetwork, DevicesAppearArePatchedByADropAndReachedFromThePanel)
{
    // Found: the carrier and its three chained devices under Port 1, the other units there too.
    ASSERT_TRUE(waitFor([&] { return item(NodeAddress::bridge(kUnitAMac)) && item(panel(3)); }));
    NodeTreeDeviceItem *carrier = item(NodeAddress::bridge(kUnitAMac));
    EXPECT_EQ(carrier->parent(), model->portItem(0));
    EXPECT_EQ(carrier->parent()->name(), "Port 1");
    // The last device's item does not prove that the other two have arrived, so the count is
    // waited for before their parents are checked.
    ASSERT_TRUE(waitFor([&] { return carrier->childCount() == 3; }));
    for (uint8_t index = 1; index <= 3; ++index)
        EXPECT_EQ(item(panel(index))->parent(), carrier) << int(index);
    ASSERT_TRUE(waitFor([&] {
        return item(NodeAddress(MacAddress{2, 0, 0, 0, 0x0B, 1}, 1, 1)) && item(NodeAddress(MacAddress{2, 0, 0, 0, 0x0C, 1}, 1, 1));
    }));
    // isInside() and not parent(), because this device hangs under its own unit's carrier, one
    // level below the port.
    EXPECT_TRUE(item(NodeAddress(MacAddress{2, 0, 0, 0, 0x0B, 1}, 1, 1))->isInside(model->portItem(0)));

    // Dropped on the unpatched fixture of its type: the device takes number 7 ...
    std::unique_ptr<QMimeData> data(model->mimeData({model->indexForItem(item(panel(2)))}));
    ASSERT_TRUE(data);
    const QModelIndex target = model->indexForArchiveKey(ShowObjects::FIXTURE_ARRAY_ID, fixtureId);
    // Row and column -1 mean a drop on the target itself and not between its children.
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, target));
    // Feature 0 holds the number. Device 2 starts with 0002, so 0007 can come just from the drop.
    ASSERT_TRUE(waitFor([&] { return deviceState(2).contains("0:0007"); })) << qPrintable(deviceState(2));
    // ... and once it confirms it, hangs under the fixture.
    ASSERT_TRUE(emulator.command(QStringLiteral("status %1").arg(kUnitA)));
    // The association is refreshed in each round, so the test does not depend on when it would
    // next run by itself. The item is looked up anew and checked for null, as the move may replace
    // it.
    ASSERT_TRUE(waitFor([&] {
        association->refreshNow();
        return item(panel(2)) && item(panel(2))->parent() == model->fixtureItem(fixtureId);
    })) << "device 2 under " << qPrintable(item(panel(2))->parent()->name()) << ", number "
        << controller->discoveredNode(panel(2)).has_value() << " links "
        << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << " "
        << Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, controller->nodeObjectId(panel(2)))
               ->featureUInt16(false);
    // The link is checked from the fixture's side too.
    EXPECT_EQ(model->fixtureItem(fixtureId)->deviceChild(), item(panel(2)));

    // The properties panel renumbers, resets and edits a feature of the selected device.
    DevicePropertiesWidget properties(nullptr, nullptr);
    // No services are set here, so the panel's edits take its own way to the running controller.
    properties.show();
    KELSelectionManager::instance()->selectNode(uint32_t(controller->nodeObjectId(panel(1))),
                                                SelectionManager::ClearAndSelect);
    // Called by hand, as nothing in this test connects the selection to the panel.
    properties.onSelectionChanged();
    int from = emulator.lineCount();
    QApplication::setActiveWindow(&properties);
    properties.numberField()->setFocus();
    properties.numberField()->selectAll();
    QTest::keyClicks(properties.numberField(), QStringLiteral("9"));
    QTest::keyClick(properties.numberField(), Qt::Key_Return);
    // First the message on the wire, then the device's stored number, which goes from 0001 to
    // 0009.
    EXPECT_TRUE(received("FeatureWrite", 1, from));
    EXPECT_TRUE(waitFor([&] { return deviceState(1).contains("0:0009"); })) << qPrintable(deviceState(1));

    from = emulator.lineCount();
    QAbstractItemModel *features = properties.featureTable()->model();
    int brightness = -1;
    // The row is found by its name, so the test does not hang on the order of the features.
    for (int row = 0; row < features->rowCount(); ++row) {
        if (features->index(row, 0).data().toString() == QStringLiteral("Brightness"))
            brightness = row;
    }
    ASSERT_GE(brightness, 0) << "rows: " << features->rowCount();
    // 66 is hexadecimal 42, and the state lists feature values in hexadecimal: feature 10 goes
    // from 10:10 to 10:42.
    ASSERT_TRUE(features->setData(features->index(brightness, 1), 66));
    EXPECT_TRUE(received("FeatureWrite", 1, from));
    EXPECT_TRUE(waitFor([&] { return deviceState(1).contains("10:42"); })) << qPrintable(deviceState(1));

    // Reset last: it takes the device offline until it is heard again.
    from = emulator.lineCount();
    QTest::mouseClick(properties.resetButton(), Qt::LeftButton);
    EXPECT_TRUE(received("Reset", 1, from));
}

} // namespace
