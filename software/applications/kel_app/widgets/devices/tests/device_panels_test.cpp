/*
 * Drives the configured, discovered and device properties panels over a small show and checks them
 * by the rows, texts, selection and service calls they produce. The two tree panels work on one
 * shared tree model and one selection manager, so flags or a selection set in one place can reach
 * the other, and several tests check just that. Objects changed after the tree is built reach it
 * through a flush of the pending changes, which has to come before rows are read. The properties
 * tests put recorders in place of the renumber and reset services, so they need no device network.
 */
#include "tree_show_fixture.h"

#include "configured_devices_widget.h"
#include "device_properties_widget.h"
#include "discovered_devices_widget.h"
#include "node_tree_sort_model.h"
#include "node_tree_views.h"

#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/groups/group.h"
#include "support/scripted_prompts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace NodeTreeTest {
namespace {

// The show behind the tree panel tests: fixture 1 sits in the group, fixture 2 is linked to device
// 1, and fixture 3 and device 2 share a type but start unlinked. The expected row lists name the
// visible rows exactly, so another object added here changes what several tests must expect.
class DevicePanelsTest : public TreeShowTest
{
protected:
    void SetUp() override
    {
        processWideModel = true;
        TreeShowTest::SetUp();
        grouped = addFixture(kBlockKey, 1);
        patched = addFixture(kBlockKey, 2);
        free = addFixture(kPlainKey, 3);
        group = addGroup({grouped}, QStringLiteral("Group"));
        // The values in front are the object id, the address, the device's number and its type.
        // Device 1 has the type of fixture 2, to which it is linked below; device 2 has the type
        // of fixture 3 and stays unpatched until a test links it.
        addDevice({1, addressOf(1, 0, 255), 2, kBlockKey});
        addDevice({2, addressOf(2, 0, 255), 9, kPlainKey});
        link(patched, 1);
        // Rebuilt last, so that the tree starts out with the objects and the link above.
        model->rebuild();
    }

    // Rows of the view below its root, depth first, the hidden ones left out.
    static QStringList visibleRows(QTreeView *view)
    {
        QStringList rows;
        // A std::function rather than auto, because the lambda calls itself through the captured
        // name.
        std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
            for (int row = 0; row < view->model()->rowCount(parent); ++row) {
                // Skipping a hidden row leaves out its whole subtree. Rows below a collapsed
                // parent are still listed, as isRowHidden() tells of hiding and not of expansion.
                if (view->isRowHidden(row, parent))
                    continue;
                const QModelIndex index = view->model()->index(row, 0, parent);
                // One dash for each level below the view's root: a fixture at the top reads "3:
                // Plain Panel", while a block of a grouped fixture, two levels down, reads "--LED
                // Block 1".
                rows << QString(depth, QLatin1Char('-')) + index.data().toString();
                walk(index, depth + 1);
            }
        };
        walk(view->rootIndex(), 0);
        return rows;
    }

    // Opens the context menu at the row and returns the texts of the menu that shows.
    static QStringList contextMenuAt(QAbstractItemView *view, const QModelIndex &index)
    {
        // An invalid index stands for the empty space of the view: a point 5 pixels from the left
        // and from the bottom. The view must be tall enough for its rows to end above that point,
        // which is why the callers resize the panel first.
        const QPoint pos = index.isValid() ? view->visualRect(index).center() : QPoint(5, view->viewport()->height() - 5);
        QStringList texts;
        bool shown = false;
        // Queued before the event is sent: a menu that runs its own event loop holds up
        // sendEvent() until it closes, so it has to be read and closed from inside that loop.
        QTimer::singleShot(0, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                shown = true;
                for (QAction *action : menu->actions())
                    texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
                menu->close();
            }
        });
        // Sent to the viewport, in whose coordinates visualRect() answers.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
        // Without a menu the timer has not fired yet. It runs here, while the locals it captures
        // by reference still exist.
        QApplication::processEvents();
        // "(none)" keeps a menu that did not open apart from one that opened without actions.
        return shown ? texts : QStringList{QStringLiteral("(none)")};
    }

    // Object ids, as returned by the add calls, and not the fixture numbers 1, 2 and 3.
    uint32_t grouped = 0, patched = 0, free = 0, group = 0;
};

TEST_F(DevicePanelsTest, DisplayFlagsShowBlocksAndHideDevicesPerPanel)
{
    model->setDisplayFlags(NodeTree::ShowModules);
    ConfiguredDevicesWidget panel({});
    QAbstractItemModelTester proxyTester(panel.sortModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A new panel hides the blocks whatever the model's flags say: its rows follow its own flags,
    // not those another panel left in the shared model. Asked for, the blocks show.
    const QStringList fresh = {"2: Block Panel", "-Block Panel S/N: SN", "3: Plain Panel", "Group",
                               "-1: Block Panel"};
    EXPECT_EQ(visibleRows(panel.view()), fresh);
    panel.setDisplayFlags(NodeTree::ShowModules);
    EXPECT_EQ(visibleRows(panel.view()),
              QStringList({"2: Block Panel", "-Block Panel S/N: SN", "-LED Block 1", "-LED Block 2", "3: Plain Panel",
                           "Group", "-1: Block Panel", "--LED Block 1", "--LED Block 2"}));

    DiscoveredDevicesWidget discovered(nullptr, nullptr, nullptr);
    // Shown first, because isVisible() is false for a window not yet shown and the loop below
    // reads it.
    discovered.show();
    panel.setDisplayFlags({});
    // The expectations are worked out from each value's own bits, so a further combination can be
    // added freely. 0 has to stay last, since the check after the loop compares with the rows of a
    // new panel.
    for (const int flags : {15, 69, 0}) {
        SCOPED_TRACE(flags);
        panel.setDisplayFlags(NodeTree::DisplayFlags(flags));
        discovered.setDisplayFlags(NodeTree::DisplayFlags(flags));
        const QStringList rows = visibleRows(panel.view());
        const bool blocks = flags & NodeTree::ShowModules;
        const bool devices = !(flags & NodeTree::HideDevices);
        EXPECT_EQ(rows.contains("-LED Block 1"), blocks);
        EXPECT_EQ(rows.contains("-Block Panel S/N: SN"), devices);
        // Hiding devices hides the discovered panel as a whole, while the configured panel drops
        // just its device rows.
        EXPECT_EQ(discovered.isVisible(), devices);
    }
    EXPECT_EQ(visibleRows(panel.view()), fresh);

    // A device linked while devices are hidden is hidden at once.
    panel.setDisplayFlags(NodeTree::HideDevices);
    // The device row arrives below fixture 3 after the flags were set, so the hiding has to cover
    // rows inserted later as well as those present when the flag changed.
    link(free, 2);
    model->flushPendingChanges();
    EXPECT_FALSE(visibleRows(panel.view()).contains("-Plain Panel S/N: SN"));
}

TEST_F(DevicePanelsTest, SelectionIsMirroredBothWaysWithoutEcho)
{
    ConfiguredDevicesWidget panel({});
    QAbstractItemModelTester proxyTester(panel.sortModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    panel.resize(400, 400);
    panel.show();
    KELSelectionManager *shared = KELSelectionManager::instance();
    // Counts the changes of the view's own selection. One click must give one change; if the
    // shared selection sent it back to the view as a new change, the count would be 2.
    QSignalSpy viewChanges(panel.view()->selectionModel(), &QItemSelectionModel::selectionChanged);

    // rowOf() answers with an index of the tree model, and the view shows the sort model, so the
    // index is mapped before the view can use it.
    const QModelIndex fixtureRow = panel.sortModel()->mapFromSource(rowOf(1, free));
    QTest::mouseClick(panel.view()->viewport(), Qt::LeftButton, {}, panel.view()->visualRect(fixtureRow).center());
    EXPECT_TRUE(shared->isSelected(1, free));
    EXPECT_EQ(shared->kind(), KELSelectionManager::FixtureKind);
    EXPECT_EQ(viewChanges.count(), 1);

    // A change made elsewhere shows in the view.
    viewChanges.clear();
    // ClearAndSelect drops the fixture clicked above, which leaves the group as the one index
    // expected in the view.
    shared->selectGroup(group, SelectionManager::ClearAndSelect);
    const QModelIndexList selected = panel.view()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), "Group");
}

TEST_F(DevicePanelsTest, ContextMenusOfferTheActionsOfTheRow)
{
    ConfiguredDevicesWidget panel({});
    QAbstractItemModelTester proxyTester(panel.sortModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAction sameType(QStringLiteral("Select All Fixtures of Same Type"));
    QAction toggle(QStringLiteral("Toggle Fixture/Device Selection"));
    QAction copy(QStringLiteral("Copy Adjustment Data"));
    QAction paste(QStringLiteral("Paste Adjustment Data"));
    bool adjuster = false;
    // The last entry is a predicate reading a local by reference. Setting adjuster further down
    // changes the next menu without the actions being set again.
    panel.setContextActions({&sameType, &toggle, &copy, &paste, [&] { return adjuster; }});
    panel.resize(400, 400);
    panel.show();
    QTreeView *view = panel.view();
    // Device 1 hangs below fixture 2, and visualRect() gives no usable rectangle for a row inside
    // a collapsed parent.
    view->expandAll();
    const auto row = [&](uint32_t array, uint32_t id) { return panel.sortModel()->mapFromSource(rowOf(array, id)); };

    EXPECT_EQ(contextMenuAt(view, row(1, free)),
              (QStringList{"Select All Fixtures of Same Type", "Toggle Fixture/Device Selection"}));
    EXPECT_EQ(contextMenuAt(view, row(8, 1)),
              (QStringList{"Select All Fixtures of Same Type", "Toggle Fixture/Device Selection"}));
    // A group row offers none of the actions, so no menu opens at all, and neither does one on
    // empty space until there is an adjuster.
    EXPECT_EQ(contextMenuAt(view, row(6, group)), QStringList{"(none)"});
    EXPECT_EQ(contextMenuAt(view, QModelIndex()), QStringList{"(none)"});
    adjuster = true;
    EXPECT_EQ(contextMenuAt(view, QModelIndex()),
              (QStringList{"Copy Adjustment Data", "Paste Adjustment Data", "--"}));
}

TEST_F(DevicePanelsTest, QuickAddressingTakesFixtureClicksOnly)
{
    ConfiguredDevicesWidget panel({});
    QAbstractItemModelTester proxyTester(panel.sortModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    panel.resize(400, 400);
    panel.show();
    // The view reports just the position of a left press; this signal of the panel is what turns
    // it into a fixture number.
    QSignalSpy numbers(&panel, &ConfiguredDevicesWidget::fixtureNumberClicked);
    panel.startQuickAddressing();
    QTreeView *view = panel.view();
    const QModelIndex fixtureRow = panel.sortModel()->mapFromSource(rowOf(1, free));
    const QModelIndex groupRow = panel.sortModel()->mapFromSource(rowOf(6, group));
    // Three clicks, of which one counts: the left click on the fixture gives its number 3, the
    // right click is swallowed by the view, and the left click on the group names no fixture.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(fixtureRow).center());
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(fixtureRow).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(groupRow).center());
    ASSERT_EQ(numbers.count(), 1);
    EXPECT_EQ(numbers.first().at(0).toInt(), 3);
    // The view accepts the press without handing it to QTreeView, so the selection stays as it
    // was.
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(view->isExpanded(groupRow));
    // Clicks on the expander do not collapse while addressing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(groupRow).topLeft() + QPoint(-8, 4));
    // An item's rectangle starts to the right of its indentation, so 8 pixels to the left of it
    // lies the expander, which QTreeView would toggle on a press.
    EXPECT_TRUE(view->isExpanded(groupRow));

    panel.stopQuickAddressing();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(fixtureRow).center());
    // After addressing stops, the same click selects the row again and adds no number to the one
    // counted before.
    EXPECT_EQ(numbers.count(), 1);
    EXPECT_FALSE(view->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(DevicePanelsTest, DiscoveredPanelDragsDeviceRowsOnly)
{
    // Index 0 in the address makes device 3 a carrier, which the model does not let drag.
    addDevice({3, addressOf(3, 0, 0), 5});
    model->flushPendingChanges();
    DiscoveredDevicesWidget panel(nullptr, nullptr, nullptr);
    panel.show();
    EXPECT_FALSE(panel.prompt()->isVisible());
    DiscoveredDevicesTreeView *view = panel.view();
    // The view uses the shared selection manager as its selection model, without a sort model
    // between, so indexes of the tree model can be compared with the dragged ones unmapped.
    EXPECT_EQ(view->selectionModel(), KELSelectionManager::instance());
    // Starts from a selected row that is no device; the ClearAndSelect that follows replaces it
    // with devices 2 and 3.
    KELSelectionManager::instance()->select(QItemSelection(model->index(0, 0, model->index(1, 0)),
                                                           model->index(0, 0, model->index(1, 0))),
                                            QItemSelectionModel::Select);
    KELSelectionManager::instance()->selectNodes(
        [] {
            // The bit positions are node object ids.
            Pylon::bitvector nodes(8192);
            nodes.set(2);
            nodes.set(3);
            return nodes;
        }(),
        SelectionManager::ClearAndSelect);
    const QModelIndexList dragged = view->dragIndexes();
    // Two devices are selected and one is dragged: dragIndexes() drops the carrier for its missing
    // drag flag and keeps device 2.
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged.first(), rowOf(8, 2));
    // Only the carrier index 0 alone is selected: nothing to drag.
    KELSelectionManager::instance()->selectNode(3, SelectionManager::ClearAndSelect);
    EXPECT_TRUE(view->dragIndexes().isEmpty());
}

// ---- device properties

class DevicePropertiesTest : public TreeShowTest
{
protected:
    // The renumber recorder returns an empty string, which stands for success. The reset recorder
    // returns resetRefusal, so a test makes resets fail by filling that in.
    void SetUp() override
    {
        TreeShowTest::SetUp();
        panel = std::make_unique<DevicePropertiesWidget>(nullptr, nullptr);
        DevicePropertiesWidget::Services services;
        services.renumberNode = [this](NodeAddress address, uint16_t number) {
            renumbered.push_back({address.value(), number});
            return QString();
        };
        services.resetNode = [this](NodeAddress address) {
            reset.push_back(address.value());
            return resetRefusal;
        };
        panel->setServices(services);
    }
    void TearDown() override
    {
        // The panel goes before the base class takes down the show and the selection it reads.
        panel.reset();
        TreeShowTest::TearDown();
    }
    // Selects exactly these devices, or none for an empty list, and then calls the panel's slot by
    // hand, since the fixture connects no selection signal to it.
    void select(std::initializer_list<uint32_t> ids)
    {
        Pylon::bitvector nodes(8192);
        for (uint32_t id : ids)
            nodes.set(id);
        KELSelectionManager::instance()->selectNodes(nodes, SelectionManager::ClearAndSelect);
        panel->onSelectionChanged();
    }
    // Writes the port fields straight into the node object; the change takes effect with the
    // commit.
    static void setPorts(uint32_t id, uint8_t ports, QVector<uint8_t> branches = {})
    {
        Archive::ChangeContext context;
        auto node = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, id));
        node->portByte = ports;
        node->topologyFlags = branches;
        context.commit();
    }

    std::unique_ptr<DevicePropertiesWidget> panel;
    std::vector<std::pair<uint64_t, uint16_t>> renumbered;
    std::vector<uint64_t> reset;
    QString resetRefusal; // what the device network keeps a reset from
};

TEST_F(DevicePropertiesTest, NothingSelectedDisablesAndBlanks)
{
    select({});
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(panel->numberField()->isBlank());
    EXPECT_EQ(panel->portLabel(0)->shownText(), QString());
    EXPECT_EQ(panel->connectedOutputsText(), QString());
}

TEST_F(DevicePropertiesTest, OneDeviceShowsWhatItReports)
{
    struct Case
    {
        int8_t celsius;
        const char *text;
    };
    // The Fahrenheit value is a whole number cut toward zero before 32 is added: for -7, -63 / 5
    // gives -12 and so 20, where rounding the exact 19.4 would give 19.
    for (const Case &c : {Case{25, "25\u00B0C (77\u00B0F)"}, Case{-7, "-7\u00B0C (20\u00B0F)"}, Case{0, "0\u00B0C (32\u00B0F)"}}) {
        addDevice({4, addressOf(0xA0B0C, 3, 3), 17, kPlainKey, 2, 0, 0, c.celsius, QStringLiteral("X-1")});
        select({4});
        EXPECT_EQ(panel->temperatureText(), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(panel->isEnabled());
    // The address index follows the MAC after a comma. Device 5 below, with index 255, shows the
    // MAC alone.
    EXPECT_EQ(panel->macText(), "02:6b:00:0a:0b:0c, 3");
    EXPECT_EQ(panel->serialText(), "X-1");
    EXPECT_EQ(panel->numberField()->value(), 17);
    // The device was added with output 2, counted from 0, and the panel counts from 1.
    EXPECT_EQ(panel->connectedOutputsText(), "3");
    addDevice({5, addressOf(5, 0, 255), 1});
    select({5});
    EXPECT_EQ(panel->macText(), "02:6b:00:00:00:05");
}

TEST_F(DevicePropertiesTest, PortsAndBranchPortsByLinkAndDirection)
{
    addDevice({1, addressOf(1, 0, 255), 1, kPlainKey, 0});
    addDevice({2, addressOf(2, 0, 255), 1, kPlainKey, 2});
    setPorts(1, 0x72, {3, 1});
    setPorts(2, 0x60, {3, 1, 2});
    select({1});
    EXPECT_EQ(panel->portLabel(0)->shownText(), "1000Mbit In");
    EXPECT_EQ(panel->portLabel(1)->shownText(), "100Mbit Out");
    EXPECT_EQ(panel->branchPortLabel(0)->shownText(), "1000Mbit Out");
    // Device 1 reports two branch entries, so the first two labels show and the third stays
    // hidden.
    EXPECT_TRUE(panel->branchPortShown(1));
    EXPECT_FALSE(panel->branchPortShown(2));
    select({1, 2});
    EXPECT_EQ(panel->portLabel(0)->shownText(), QString()); // 1000 In against 100 In
    EXPECT_EQ(panel->portLabel(1)->shownText(), QString());
    // Both devices have 3 as their first branch entry, so the merged text survives. Branch port 3
    // stays hidden, because device 1 lacks it.
    EXPECT_EQ(panel->branchPortLabel(0)->shownText(), "1000Mbit Out");
    EXPECT_FALSE(panel->branchPortShown(2));
    EXPECT_EQ(panel->connectedOutputsText(), "1, 3");
}

TEST_F(DevicePropertiesTest, SeveralDevicesMergeAndTheRefreshLeavesTheNumberAlone)
{
    addDevice({1, addressOf(1, 0, 255), 7, kPlainKey, 0, 0, 0, 30});
    addDevice({2, addressOf(2, 0, 255), 7, kPlainKey, 0, 0, 0, 30});
    addDevice({3, addressOf(3, 0, 255), 8, kBlockKey, 0, 0, 0, 31});
    select({1, 2});
    EXPECT_EQ(panel->numberField()->value(), 7);
    EXPECT_FALSE(panel->numberField()->isBlank());
    // MAC and serial belong to one device and are blank for several, whereas number and type stay
    // as long as the devices agree.
    EXPECT_EQ(panel->macText(), QString());
    EXPECT_EQ(panel->serialText(), QString());
    EXPECT_FALSE(panel->typeText().isEmpty());
    // Device 3 differs in number, type and temperature, and one differing device is enough to
    // blank a field.
    select({1, 2, 3});
    EXPECT_TRUE(panel->numberField()->isBlank());
    EXPECT_EQ(panel->typeText(), QString());
    EXPECT_EQ(panel->temperatureText(), QString());

    // The operator types into the field; the periodic refresh does not touch it.
    select({1, 2});
    {
        // Signals are blocked so that setting the value stands for typing that is not yet
        // committed.
        const QSignalBlocker blocker(panel->numberField());
        panel->numberField()->setValue(123);
    }
    // Device 1 now reports 9 against device 2's 7. A refresh that wrote to the field would replace
    // the 123.
    addDevice({1, addressOf(1, 0, 255), 9, kPlainKey, 0, 0, 0, 30});
    panel->onRefreshTimer();
    EXPECT_EQ(panel->numberField()->value(), 123);
    EXPECT_TRUE(renumbered.empty());
}

TEST_F(DevicePropertiesTest, ANumberCommittedRenumbersEverySelectedDeviceAndKeepsFocus)
{
    addDevice({1, addressOf(1, 0, 255), 7});
    addDevice({2, addressOf(2, 0, 255), 8});
    addDevice({3, addressOf(3, 0, 255), 9});
    select({1, 2, 3});
    panel->show();
    // A widget has keyboard focus just while its window is the active one, and hasFocus() is
    // checked below.
    QApplication::setActiveWindow(panel.get());
    panel->numberField()->setFocus();
    // The typed digits replace whatever the field holds, so the result is 44 whatever stood there.
    panel->numberField()->selectAll();
    QTest::keyClicks(panel->numberField(), QStringLiteral("44"));
    QTest::keyClick(panel->numberField(), Qt::Key_Return);
    ASSERT_EQ(renumbered.size(), 3u);
    for (const auto &entry : renumbered)
        EXPECT_EQ(entry.second, 44);
    EXPECT_TRUE(panel->numberField()->hasFocus());

    QTest::mouseClick(panel->resetButton(), Qt::LeftButton);
    EXPECT_EQ(reset.size(), 3u);
}

// A Reset the device network keeps from the device (a panel of the bridge's unit held by another
// controller) is said in a box over the panel, each time the operator presses it.
TEST_F(DevicePropertiesTest, ARefusedResetIsSaidEachTime)
{
    addDevice({1, addressOf(1, 0, 0), 0});
    select({1});
    resetRefusal = QStringLiteral("Device 8 (device 4 of unit 02:00:00:00:0a:02) is held elsewhere.");
    KelTest::ScriptedPrompts prompts;
    // One scripted answer for each box expected, as the button is pressed twice.
    prompts.press(QMessageBox::Ok).press(QMessageBox::Ok);
    for (int press = 0; press < 2; ++press)
        QTest::mouseClick(panel->resetButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.messages().size(), 2u) << "the refusal was not said each time";
    // The box carries the service's own text behind a fixed prefix.
    for (const Pylon::MessagePrompt &said : prompts.messages())
        EXPECT_EQ(said.text, QStringLiteral("Not reset: ") + resetRefusal);
    EXPECT_EQ(prompts.messageParents().front(), panel.get());
}

} // namespace
} // namespace NodeTreeTest
