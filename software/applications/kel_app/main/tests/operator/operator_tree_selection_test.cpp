// Rows picked in the device trees with the mouse, as the operator picks them: click,
// Shift+click and Ctrl+click. What a tree highlights is the program's selection, and the
// controls that Add Controls makes on the Remote Controls page are made for exactly those
// fixtures.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/appengine/remote_control/light_control_wizard.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"

#include "kel_selection_manager.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "node_tree_sort_model.h"
#include "pylon_core/archive/archive.h"
#include "selection_keys.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <set>
#include <vector>
#include "support/hang_deadline.h"

namespace Operator {
namespace {

using namespace ShowObjects;
using Ids = std::set<uint32_t>;

uint32_t fixtureOfNumber(double number)
{
    return uint32_t(fixtureNumbered(number)); // ~0 for none
}

Ids fixturesOfNumbers(std::initializer_list<int> numbers)
{
    Ids ids;
    for (int number : numbers)
        ids.insert(fixtureOfNumber(number));
    return ids;
}

Ids idsOf(const Pylon::bitvector &bits)
{
    Ids ids;
    for (uint64_t id : bits)
        ids.insert(uint32_t(id));
    return ids;
}

// The archive objects of one array whose rows the view highlights.
Ids highlighted(QTreeView *view, QAbstractProxyModel *proxy, uint32_t array)
{
    Ids ids;
    for (QModelIndex row : view->selectionModel()->selectedRows()) {
        if (proxy)
            row = proxy->mapToSource(row);
        uint32_t rowArray = 0, id = 0;
        if (program().nodeTree()->archiveKeyForIndex(row, rowArray, id) && rowArray == array)
            ids.insert(id);
    }
    return ids;
}

Ids programSelection(uint32_t array)
{
    return idsOf(KELSelectionManager::instance()->ids(array));
}

struct Click
{
    int number;
    Qt::KeyboardModifiers modifiers;
};

struct PickCase
{
    const char *name;
    std::vector<Click> clicks;
    std::initializer_list<int> expected;
};

// The operator's picks of the wall's fixtures by number.
const PickCase kPicks[] = {
    {"click 1, Shift+click 4", {{1, Qt::NoModifier}, {4, Qt::ShiftModifier}}, {1, 2, 3, 4}},
    {"Ctrl+click 1, 2 and 3", {{1, Qt::ControlModifier}, {2, Qt::ControlModifier}, {3, Qt::ControlModifier}}, {1, 2, 3}},
    {"click 5, Ctrl+click 7", {{5, Qt::NoModifier}, {7, Qt::ControlModifier}}, {5, 7}},
    {"click 1, Shift+click 4, Ctrl+click 2 takes it out",
     {{1, Qt::NoModifier}, {4, Qt::ShiftModifier}, {2, Qt::ControlModifier}},
     {1, 3, 4}},
};

class OperatorTreeSelectionTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        window()->show();
    }


    // Each pick, from an empty selection: the tree highlights the fixtures picked, and the
    // program holds the same ones.
    void pickFixtures(ConfiguredDevicesWidget *tree)
    {
        for (const PickCase &pick : kPicks) {
            SCOPED_TRACE(pick.name);
            KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
            QCoreApplication::processEvents();
            for (const Click &click : pick.clicks) {
                const QModelIndex row = tree->sortModel()->mapFromSource(
                    program().nodeTree()->indexForArchiveKey(FIXTURE_ARRAY_ID, fixtureOfNumber(click.number)));
                ASSERT_TRUE(row.isValid()) << "fixture " << click.number << " has no row";
                clickRow(tree->view(), row, click.modifiers);
            }
            const Ids expected = fixturesOfNumbers(pick.expected);
            EXPECT_EQ(highlighted(tree->view(), tree->sortModel(), FIXTURE_ARRAY_ID), expected) << "highlighted";
            EXPECT_EQ(programSelection(FIXTURE_ARRAY_ID), expected) << "the program's selection";
        }
    }
};

TEST_F(OperatorTreeSelectionTest, ConfiguredDevicesSelectsTheFixturesItHighlights)
{
    auto *tree = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(tree);
    tree->view()->expandAll();
    pickFixtures(tree);

    // Fixtures 1 and 2 grouped, then click 5 and Shift+click the group: a pick of two kinds
    // that the program does not take, and the tree goes back to what it holds.
    KELSelectionManager *selection = KELSelectionManager::instance();
    Pylon::bitvector pair(SelectionKeys::fixtureCount);
    for (uint32_t id : fixturesOfNumbers({1, 2}))
        pair.set(id);
    selection->selectFixtures(pair, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
    const Ids groups = programSelection(GROUP_ARRAY_ID);
    ASSERT_EQ(groups.size(), 1u) << "no group was made";
    settle(100);
    const QModelIndex group =
        tree->sortModel()->mapFromSource(program().nodeTree()->indexForArchiveKey(GROUP_ARRAY_ID, *groups.begin()));
    ASSERT_TRUE(group.isValid()) << "the group has no row";
    clickRow(tree->view(), tree->sortModel()->mapFromSource(
                               program().nodeTree()->indexForArchiveKey(FIXTURE_ARRAY_ID, fixtureOfNumber(5))));
    clickRow(tree->view(), group, Qt::ShiftModifier);
    for (uint32_t array : {FIXTURE_ARRAY_ID, GROUP_ARRAY_ID})
        EXPECT_EQ(highlighted(tree->view(), tree->sortModel(), array), programSelection(array)) << "array " << array;
}

// Remote Controls, fixtures 1 to 4 picked in the page's tree, Add Controls, OK: four controls,
// one for each fixture highlighted.
TEST_F(OperatorTreeSelectionTest, AddControlsMakesAControlForEachFixtureHighlighted)
{
    window()->setView(MainWindow::RemoteControls);
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page);
    auto *tree = page->findChild<ConfiguredDevicesWidget *>();
    ASSERT_TRUE(tree);
    tree->view()->expandAll();
    pickFixtures(tree);
    KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
    for (const Click &click : {Click{1, Qt::NoModifier}, Click{4, Qt::ShiftModifier}})
        clickRow(tree->view(), tree->sortModel()->mapFromSource(program().nodeTree()->indexForArchiveKey(
                                   FIXTURE_ARRAY_ID, fixtureOfNumber(click.number))),
                 click.modifiers);
    const Ids picked = fixturesOfNumbers({1, 2, 3, 4});
    ASSERT_EQ(highlighted(tree->view(), tree->sortModel(), FIXTURE_ARRAY_ID), picked);

    QString refusal;
    ModalScript script;
    script.when<RemoteControl::LightControlWizard>([&refusal](RemoteControl::LightControlWizard *wizard) {
        if (wizard->hasError())
            refusal = wizard->errorNotice()->text();
        wizard->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(page->addControlsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "no colour control wizard opened";
    settle(100);
    EXPECT_TRUE(refusal.isEmpty()) << qPrintable(refusal);

    Ids controlled;
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();) {
        EXPECT_EQ(it.current()->controlledArray, FIXTURE_ARRAY_ID);
        controlled.insert(it.current()->controlledObject);
    }
    EXPECT_EQ(controlled, picked);
}

// Discovered Devices picks devices with the same rule: what it highlights is what the program
// holds, and a Ctrl+click on a port row, which stands for nothing selectable, keeps the
// devices picked.
TEST_F(OperatorTreeSelectionTest, DiscoveredDevicesSelectsTheDevicesItHighlights)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(fourUnpatchedTiles("02:00:00:00:0c:01"))) << qPrintable(devices.error());
    NodeController *nodes = program().nodeController();
    const MacAddress unit{0x02, 0, 0, 0, 0x0c, 0x01};
    const auto nodeOf = [&](uint8_t device) { return nodes->nodeObjectId(NodeAddress(unit, device, device)); };
    NodeTreeModel *model = program().nodeTree();
    const auto rowOf = [&](uint8_t device) {
        return nodeOf(device) < 0 ? QModelIndex() : model->indexForArchiveKey(NODE_ARRAY_ID, uint32_t(nodeOf(device)));
    };
    ASSERT_TRUE(waitFor([&] { return rowOf(1).isValid() && rowOf(4).isValid(); }, KelTest::kHangDeadlineMs))
        << "the devices have no rows";
    auto *tree = showSetupPanel<DiscoveredDevicesWidget>();
    ASSERT_TRUE(tree);
    QTreeView *view = tree->view();
    view->expandAll();
    settle(50);

    const auto expectPicked = [&](std::initializer_list<uint8_t> picked, const char *step) {
        Ids expected;
        for (uint8_t device : picked)
            expected.insert(uint32_t(nodeOf(device)));
        EXPECT_EQ(highlighted(view, nullptr, NODE_ARRAY_ID), expected) << step << ": highlighted";
        EXPECT_EQ(programSelection(NODE_ARRAY_ID), expected) << step << ": the program's selection";
    };
    clickRow(view, rowOf(1));
    clickRow(view, rowOf(3), Qt::ShiftModifier);
    expectPicked({1, 2, 3}, "click 1, Shift+click 3");
    clickRow(view, rowOf(2), Qt::ControlModifier);
    expectPicked({1, 3}, "Ctrl+click 2");
    clickRow(view, rowOf(4), Qt::ControlModifier);
    expectPicked({1, 3, 4}, "Ctrl+click 4");
    QModelIndex port = rowOf(1).parent();
    while (port.isValid() && port.data(NodeTree::ItemTypeRole).value<NodeTree::ItemType>() != NodeTree::ItemType::Port)
        port = port.parent();
    ASSERT_TRUE(port.isValid()) << "the devices hang on no port row";
    clickRow(view, port, Qt::ControlModifier);
    expectPicked({1, 3, 4}, "Ctrl+click the port");
}

// The device rows a tree shows, of the devices of the show.
int shownDeviceRows(ConfiguredDevicesWidget *tree)
{
    int shown = 0;
    for (Archive::ArrayIterator<> nodes(Archive::iterate(NODE_ARRAY_ID)); nodes.next();) {
        const QModelIndex row = tree->sortModel()->mapFromSource(
            program().nodeTree()->indexForArchiveKey(NODE_ARRAY_ID, nodes.current()->objectId()));
        if (row.isValid() && !tree->view()->isRowHidden(row.row(), row.parent()))
            ++shown;
    }
    return shown;
}

// Each view's device tree shows the rows its own view asks for, whichever view the operator
// visited before: the calibration views and DMX & Motion Control (both of its tabs looked at)
// hide the device rows, of the bridges and the panels; Setup shows them.
TEST_F(OperatorTreeSelectionTest, EachViewsDeviceTreeShowsItsOwnRowsAfterAnotherView)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    constexpr int kDevices = 10; // two units' bridges and their eight panels

    using View = MainWindow::View;
    using NodeTree::DisplayFlag;
    // The operator visits a view; on DMX & Motion Control they look at both tabs.
    const auto visit = [this](View view, bool lookAtTabs) {
        ASSERT_TRUE(trigger(window()->viewAction(view))) << "view " << int(view);
        ASSERT_EQ(window()->currentView(), view);
        if (view != View::RemoteControls || !lookAtTabs)
            return;
        QTabBar *tabs = window()->remoteControlsPage()->tabBar();
        for (int tab : {1, 0})
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
        ASSERT_EQ(tabs->currentIndex(), 0);
    };
    struct Visits
    {
        const char *name;
        View before;
        View after;
        int shownDevices;
        // How the tree's fixture rows are marked (disabled, control icons).
        NodeTree::DisplayFlags rowMarks;
        // The show closed and opened again between the visits: its devices come back with it.
        bool reopened = false;
    };
    const NodeTree::DisplayFlags adjuster(DisplayFlag::HideDevices | DisplayFlag::ShowModules |
                                          DisplayFlag::DisableOfflineFixtures | DisplayFlag::DisableUntweakableFixtures);
    const NodeTree::DisplayFlags edges(DisplayFlag::HideDevices | DisplayFlag::DisableOfflineFixtures |
                                       DisplayFlag::DisableNoEdgeCompFixtures);
    const NodeTree::DisplayFlags lightControls(DisplayFlag::HideDevices | DisplayFlag::ShowColourControls);
    const Visits cases[] = {
        {"Fixture Adjuster after DMX & Motion Control", View::RemoteControls, View::CalibTweaker, 0, adjuster},
        {"Edge Compensation after DMX & Motion Control", View::RemoteControls, View::EdgeCompensation, 0, edges},
        {"DMX & Motion Control after Fixture Adjuster", View::CalibTweaker, View::RemoteControls, 0, lightControls},
        {"DMX & Motion Control after Edge Compensation", View::EdgeCompensation, View::RemoteControls, 0, lightControls},
        {"Setup after DMX & Motion Control", View::RemoteControls, View::Setup, kDevices, {}},
        {"DMX & Motion Control in the show opened again", View::RemoteControls, View::RemoteControls, 0, lightControls,
         true},
    };
    for (const Visits &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh show, its devices found while Setup shows.
        const auto devicesListed = [] {
            int rows = 0;
            for (Archive::ArrayIterator<> nodes(Archive::iterate(NODE_ARRAY_ID)); nodes.next();)
                rows += program().nodeTree()->indexForArchiveKey(NODE_ARRAY_ID, nodes.current()->objectId()).isValid();
            return rows == kDevices;
        };
        ASSERT_TRUE(program().openFreshShow());
        window()->setView(View::Setup);
        ASSERT_TRUE(waitFor(devicesListed, KelTest::kHangDeadlineMs)) << "the devices have no rows";
        ASSERT_NO_FATAL_FAILURE(visit(c.before, true));
        if (c.reopened) {
            const QString path = program().application()->showPath();
            program().closeShow();
            ASSERT_TRUE(program().openShow(path));
            ASSERT_TRUE(waitFor(devicesListed, KelTest::kHangDeadlineMs)) << "the devices have no rows again";
        }
        ASSERT_NO_FATAL_FAILURE(visit(c.after, false));
        QWidget *page = c.after == View::RemoteControls ? static_cast<QWidget *>(window()->remoteControlsPage())
                                                         : setupPage();
        auto *tree = page ? page->findChild<ConfiguredDevicesWidget *>() : nullptr;
        ASSERT_TRUE(tree && tree->isVisible());
        EXPECT_EQ(shownDeviceRows(tree), c.shownDevices);
        const QModelIndex fixture = tree->sortModel()->mapFromSource(
            program().nodeTree()->indexForArchiveKey(FIXTURE_ARRAY_ID, fixtureOfNumber(1)));
        ASSERT_TRUE(fixture.isValid());
        EXPECT_EQ(fixture.data(NodeTree::DisplayFlagsRole).value<NodeTree::DisplayFlags>(), c.rowMarks);
    }
}

} // namespace
} // namespace Operator
