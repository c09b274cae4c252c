// Opening the Layout Wizard while a device reports a looped cable: the program walks the device
// tree it asks for, shows the chain cut at the loop and logs the loop once.

#include "composed_program.h"
#include "support/hang_deadline.h"

#include "fixture_type_page.h"
#include "fixture_types_view.h"
#include "layout_wizard.h"

#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>

#include <string>
#include <vector>

namespace Operator {
// Named, as another file of the test program has a chain of its own under the same names.
namespace TopologyCases {
namespace {

const char kUnit[] = "02:00:00:00:0c:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
const FixtureTypeKey kTile{1, 10, 1, 0};

// A bridge cabled to a chain of three "Tile 500" panels (each panel's upstream port B on the
// link of the device before it), with topology blocks; numbers no fixture of the show has.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.1",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x101", "linkB": "0x100", "features": { "0": "0021" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x102", "linkB": "0x101", "features": { "0": "0022" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x102", "features": { "0": "0023" } }
      ] }
  ]
})";

std::vector<std::string> g_loopLines;

void keepLoopLines(uint32_t priority, int64_t, const char *text, void *)
{
    if (priority == Pylon::LogNetworkWarning && std::string(text).find("loop") != std::string::npos)
        g_loopLines.emplace_back(text);
}

NodeAddress panel(uint8_t index)
{
    return NodeAddress(kUnitMac, index, index);
}

// What the Layout Wizard showed after the operator chose the discovered panels and went on.
struct WizardSeen
{
    bool opened = false;
    int page = -1;
    std::vector<std::vector<uint64_t>> chains;
    bool forks = false;
};

using OperatorTopologyTest = OperatorTest;

TEST_F(OperatorTopologyTest, LayoutWizardShowsTheChainCutAtALoopedCable)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnits)) << qPrintable(devices.error());
    NodeController *controller = program().nodeController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitFor(
        [&] {
            return controller->nodeObjectId(panel(1)) >= 0 && controller->nodeObjectId(panel(2)) >= 0
                && controller->nodeObjectId(panel(3)) >= 0;
        }, KelTest::kHangDeadlineMs))
        << "the panels were not found";

    // The last panel reports its cable leaving it again.
    g_loopLines.clear();
    Pylon::logAddSink(&keepLoopLines, nullptr);
    ASSERT_TRUE(devices.command(QStringLiteral("loop %1 3 on").arg(kUnit)));
    ASSERT_TRUE(waitFor([&] {
        devices.command(QStringLiteral("status %1").arg(kUnit));
        const auto record = controller->discoveredNode(panel(3));
        const auto node = record && record->nodeId >= 0
            ? Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(record->nodeId))
            : Archive::TypedObjectPtr<ShowObjects::Node>();
        return node && record->linkA == 0x102 && node->topologyFlags.size() == 1;
    })) << "the looped status did not arrive";

    // The operator opens the Layout Wizard, takes the discovered "Tile 500" panels and goes on
    // to the layout page, which asks for the device tree.
    QAction *open = findAction(window(), QStringLiteral("Layout Wizard"));
    ASSERT_TRUE(open);
    WizardSeen seen;
    QTimer::singleShot(0, [&seen] {
        LayoutWizard *wizard = nullptr;
        waitFor([&] { return (wizard = dynamic_cast<LayoutWizard *>(QApplication::activeModalWidget())) != nullptr; });
        if (!wizard)
            return;
        seen.opened = true;
        Layout::FixtureTypePage *types = wizard->fixtureTypePage();
        types->sourceButton(::DiscoveredDevices)->click();
        types->typesView()->selectFixtureType(kTile);
        wizard->button(QWizard::NextButton)->click();
        settle();
        seen.page = wizard->currentId();
        for (int i = 0; i < wizard->chains().chainCount(); ++i)
            seen.chains.push_back(wizard->chains().chain(i));
        seen.forks = wizard->chains().hasForks();
        wizard->button(QWizard::CancelButton)->click();
    });
    ASSERT_TRUE(trigger(open));
    Pylon::logRemoveSink(&keepLoopLines, nullptr);
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);

    ASSERT_TRUE(seen.opened) << "no Layout Wizard";
    EXPECT_EQ(seen.page, int(LayoutWizard::LayoutPageId));
    EXPECT_EQ(seen.chains, (std::vector<std::vector<uint64_t>>{{panel(1).value(), panel(2).value(), panel(3).value()}}))
        << "one chain, each panel once, cut at the loop";
    EXPECT_FALSE(seen.forks);
    EXPECT_EQ(g_loopLines, std::vector<std::string>{"Device 35 (S/N ???) reports links in a loop: device tree cut there\n"});
}

} // namespace
} // namespace TopologyCases
} // namespace Operator
