/*
 * Drives a node tree model over a small show kept in the archive and checks rows, names, icons,
 * flags, drops and selection. Most tests change archive objects through the base fixture's helpers
 * or an Archive::ChangeContext, call flushPendingChanges() so that the queued changes reach the
 * tree, and then read the items or the model indexes. A few skip the queue and call rebuild(), a
 * handler or an apply method directly. DeviceDropTest swaps the network's renumbering call for a
 * recorder, so a drop can be judged by what it would have sent. The selection tests also go
 * through the one KELSelectionManager instance that the model shares with the rest of the process.
 */
#include "tree_show_fixture.h"
#include "support/hang_deadline.h"

#include "node_tree_feed.h"
#include "node_tree_sort_model.h"
#include "panel_drag_payload.h"

#include "icon_registry.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include <QDataStream>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace NodeTreeTest {
namespace {

using Type = NodeTreeItem::Type;
constexpr uint32_t kNone = ShowObjects::NO_OBJECT_ID;

// Turns the icon under a role back into a file name by comparing QIcon cache keys with the
// registry icons 60 to 94. This works only while the model hands out the registry's own icon or a
// copy of it, since an icon built anew from the same file has another key.
QString iconName(const QModelIndex &index, int role = Qt::DecorationRole)
{
    const QIcon icon = index.data(role).value<QIcon>();
    for (int id = 60; id < 95; ++id) {
        if (!icon.isNull() && Icons::icon(id).cacheKey() == icon.cacheKey())
            return QString::fromLatin1(Icons::fileName(id));
    }
    // Reached for a role without an icon and also for an icon outside the searched ids, so an
    // expected empty name does not tell the two apart.
    return QString();
}

// Adds nothing to TreeShowTest; it gives the tests on the plain show a suite name apart from the
// drop tests, which need more set up.
class NodeTreeModelTest : public TreeShowTest
{
};

// The skeleton is two top rows, the first leading to the controller and the second holding two
// ports. The second half fills the controller and a port, then shows that clear() empties both
// with one model reset while the two port rows remain.
TEST_F(NodeTreeModelTest, FreshModelHasTheSkeletonAndClearKeepsIt)
{
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QString());
    EXPECT_EQ(model->index(1, 0).data().toString(), QString());
    EXPECT_EQ(model->controllerIndex().data().toString(), QStringLiteral("T6 System Controller"));
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 2);
    EXPECT_EQ(model->index(1, 0, model->index(1, 0)).data().toString(), QStringLiteral("Port 2"));
    EXPECT_FALSE(model->parent(model->index(0, 0)).isValid());

    // Both kinds of content are needed here: the fixture adds a row under the controller, the
    // device one under the first port. Without the flush they would still be queued and clear()
    // would have no rows to remove.
    addFixture(kPlainKey, 1);
    addDevice({5, addressOf(1, 0, 255), 7});
    model->flushPendingChanges();
    // Attached after the flush so that only resets made by clear() are counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    model->clear();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(model->controllerIndex()), 0);
    EXPECT_EQ(model->rowCount(model->index(0, 0, model->index(1, 0))), 0);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 2);
}

// What a device row shows, by where it hangs and what the device reports.
TEST_F(NodeTreeModelTest, DeviceRowsNameThemselvesByPlaceAndType)
{
    // The values of a device run id, address, number and type, optionally followed by output port,
    // upstream address, flags and temperature. An address is built from a unit and the first and
    // last index it covers, so 0 to 255 is the whole unit.
    addDevice({1, addressOf(1, 0, 255), 5, kStripKey});
    addDevice({2, addressOf(2, 0, 255), 6, kPlainKey});
    // Number -1 is shown as an unsigned 32-bit value, 4294967295, and therefore sorts behind every
    // real number in the port's list.
    addDevice({3, addressOf(3, 0, 255), -1, kPlainKey});
    // A type key that matches no known fixture type must still give a row, named "Unknown
    // fixture".
    addDevice({4, addressOf(4, 0, 255), 2, FixtureTypeKey{1, 2, 3, 0}});
    addDevice({6, addressOf(6, 0, 255), 1, kBridgeKey});
    const uint32_t fixture = addFixture(kStripKey, 12);
    // Shares number 12 with the fixture it is linked to, and so is absent from the port's list
    // below. Under the fixture its row drops the "12: " prefix, because the parent row already
    // carries the number.
    addDevice({7, addressOf(7, 0, 255), 12, kStripKey});
    link(fixture, 7);
    model->flushPendingChanges();

    EXPECT_EQ(childNames(model->portItem(0)),
              (QStringList{"1: Bridge S/N: SN", "2: Unknown fixture S/N: SN", "5: Strip 24x3 S/N: SN",
                           "6: Plain Panel S/N: SN", "4294967295: Plain Panel S/N: SN"}));
    EXPECT_EQ(childNames(model->fixtureItem(fixture)), (QStringList{"Strip 24x3 S/N: SN"}));
    // rowOf takes an archive array id and an object id: 8 stands for devices, 1 for fixtures and,
    // further down, 6 for groups.
    EXPECT_EQ(iconName(rowOf(8, 7)), "node_physical_associated.svg");
    EXPECT_EQ(iconName(rowOf(8, 2)), "node_physical_unused.svg");
    EXPECT_EQ(iconName(rowOf(1, fixture)), "node_logical_associated.svg");
}

// Each table row is one device with the icon, tool tip and drag flag it must show. The cases share
// one model and are all added before the single flush, so ids and units must differ between them.
TEST_F(NodeTreeModelTest, DeviceWarningsAndDragFlags)
{
    struct Case
    {
        const char *name;
        DeviceSpec spec;
        QString icon;
        QString toolTip;
        bool draggable;
    };
    // The temperature cases 59 and 61 enclose the limit, and -20 makes sure that a reading below
    // zero is not taken for a large unsigned one. In the last case both flag bits are set, 0x1000
    // for the unconfirmed write and 0x100 for the firmware, and the unconfirmed write must win for
    // icon and tool tip alike.
    const Case cases[] = {
        {"index 0 alone", {1, addressOf(1, 0, 0), 1}, "node_physical_unused.svg", "", false},
        {"range 0..7", {2, addressOf(2, 0, 7), 2}, "node_physical_unused.svg", "", true},
        {"whole unit", {3, addressOf(3, 0, 255), 3}, "node_physical_unused.svg", "", true},
        {"older firmware", {4, addressOf(4, 0, 255), 4, kPlainKey, 0, 0, 0x100}, "node_physical_wrong_firmware.svg",
         "Node has non matching firmware", true},
        {"too hot", {5, addressOf(5, 0, 255), 5, kPlainKey, 0, 0, 0, 61}, "node_physical_overtemp.svg",
         QStringLiteral("Node is over heating (61\u00B0C)"), true},
        {"hot below the limit", {6, addressOf(6, 0, 255), 6, kPlainKey, 0, 0, 0, 59}, "node_physical_unused.svg", "",
         true},
        {"freezing", {7, addressOf(7, 0, 255), 7, kPlainKey, 0, 0, 0, -20}, "node_physical_unused.svg", "", true},
        {"a write it did not confirm, and older firmware", {9, addressOf(9, 0, 255), 9, kPlainKey, 0, 0, 0x1000 | 0x100},
         "node_logical_error.svg", "Node did not confirm a value written to it; it was read again", true},
    };
    for (const Case &c : cases)
        addDevice(c.spec);
    // Sits at index 3 of unit 1, whose index 0 is the first case's device, so that device is its
    // carrier. It stays out of the table because its parent is checked as well.
    addDevice({8, addressOf(1, 3, 3), 8});
    model->flushPendingChanges();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex index = rowOf(8, c.spec.id);
        // Fatal on purpose: the lines below would read from an invalid index if the device had no
        // row.
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(iconName(index), c.icon);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), c.toolTip);
        // The flag test yields a QFlags value, so it is turned into a bool before it can be
        // compared with the expected one.
        EXPECT_EQ(bool(model->flags(index) & Qt::ItemIsDragEnabled), c.draggable);
    }
    // Index 3 alone hangs under its carrier and can be dragged.
    EXPECT_EQ(model->deviceItem(8)->parent(), model->deviceItem(1));
    EXPECT_TRUE(model->flags(rowOf(8, 8)) & Qt::ItemIsDragEnabled);
}

// Uses three fixtures: one with LED blocks inside a group, one with blocks and a device, and one
// with neither. Between them they cover child order, the mapping between block rows and archive
// keys, the row range of the blocks, and when a row takes drops.
TEST_F(NodeTreeModelTest, FixtureRowsWithBlocksKeysAndDropFlags)
{
    const uint32_t first = addFixture(kBlockKey, 2);
    const uint32_t group = addGroup({first}, QStringLiteral("Left"));
    // The last argument, 7, is the number from which the archive keys of this fixture's LED blocks
    // are worked out further down.
    const uint32_t second = addFixture(kBlockKey, 1, kNone, 7);
    const uint32_t plain = addFixture(kPlainKey, 3);
    addDevice({4, addressOf(4, 0, 255), 1, kBlockKey});
    link(second, 4);
    model->flushPendingChanges();

    // Fixtures by number first, then groups; under a fixture its device before its blocks.
    EXPECT_EQ(childNames(model->controllerItem()), (QStringList{"1: Block Panel", "3: Plain Panel", "Left"}));
    // The list is written with the plain panel's name and then patched, so the expected device row
    // reads "Block Panel S/N: SN", matching the device's kBlockKey type.
    EXPECT_EQ(childNames(model->fixtureItem(second)), (QStringList{"Plain Panel S/N: SN", "LED Block 1", "LED Block 2"})
                                                           .replaceInStrings("Plain Panel S/N", "Block Panel S/N"));
    EXPECT_EQ(model->fixtureItem(first)->parent(), model->groupItem(group));
    EXPECT_EQ(childNames(model->fixtureItem(plain)), QStringList());

    uint32_t array = 0, key = 0;
    // Row 0 under the fixture is its device, so row 2 is the second block, which has block index
    // 1.
    const QModelIndex block = model->index(2, 0, rowOf(1, second));
    ASSERT_TRUE(model->archiveKeyForIndex(block, array, key));
    EXPECT_EQ(array, 9u);
    // A block's key is the fixture's block number times 20 plus the zero-based block index: 7 * 20
    // + 1 = 141. The reverse lookup on the next line must lead from 141 back to the same row.
    EXPECT_EQ(key, 7u * 20 + 1);
    EXPECT_EQ(model->indexForArchiveKey(9, 141), block);
    // The controller can be found by key 0 of array 15, yet gives no key itself, so the two
    // lookups are not inverses for this row.
    EXPECT_EQ(model->indexForArchiveKey(15, 0), model->controllerIndex());
    EXPECT_FALSE(model->indexForArchiveKey(15, 1).isValid());
    EXPECT_FALSE(model->archiveKeyForIndex(model->controllerIndex(), array, key));

    QModelIndex fixtureIndex;
    int firstRow = 0, lastRow = 0;
    ASSERT_TRUE(model->moduleRowsOfFixture(second, fixtureIndex, firstRow, lastRow));
    // Both ends are inclusive and count the device row in front of the blocks: device at 0, blocks
    // at 1 and 2. Without a device the same blocks would begin one row earlier.
    EXPECT_EQ(std::make_pair(firstRow, lastRow), std::make_pair(1, 2));
    EXPECT_FALSE(model->moduleRowsOfFixture(plain, fixtureIndex, firstRow, lastRow));

    // A fixture accepts a drop only while it has no device, so the linked one refuses and the
    // grouped one without a device accepts.
    EXPECT_FALSE(model->flags(rowOf(1, second)) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(model->flags(rowOf(1, first)) & Qt::ItemIsDropEnabled);
    EXPECT_EQ(model->groupItem(group)->data(0, Qt::ToolTipRole).toString(), QStringLiteral("All devices offline"));
}

// A device under a group's fixture that did not confirm a write: the group's row says so (it is
// collapsed after every opening), and no longer once the device takes its writes again. The
// device still answers: the overlay still shows the group online.
TEST_F(NodeTreeModelTest, AGroupRowSaysWhichWritesItsDevicesDidNotConfirm)
{
    // Two members are needed so that the count in the tool tip, 1 out of 2, differs from the
    // total.
    const uint32_t first = addFixture(kPlainKey, 1);
    const uint32_t second = addFixture(kPlainKey, 2);
    const uint32_t group = addGroup({first, second}, QStringLiteral("Wall"));
    const DeviceSpec one{4, addressOf(4, 0, 255), 1};
    const DeviceSpec two{5, addressOf(5, 0, 255), 2};
    addDevice(one);
    addDevice(two);
    link(first, one.id);
    link(second, two.id);
    model->flushPendingChanges();
    // The group's row number is read from its item because the index must be taken under the
    // controller, whose children hold fixtures and groups alike.
    const QModelIndex row = model->index(model->groupItem(group)->row(), 0, model->controllerIndex());
    ASSERT_EQ(row.data().toString(), QStringLiteral("Wall"));
    // The overlay expected for a group whose devices are all online, kept by name so that it can
    // be compared before, during and after the refused write.
    const QString online = QString::fromLatin1(Icons::fileName(70));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("All devices online"));
    EXPECT_EQ(iconName(row, NodeTree::OnlineOverlayRole), online);

    // Started only after the first flush, so what it records comes from the refused write and not
    // from building the rows.
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    // Adding a device under an id already in use acts as an update of that device. Only the flags
    // differ from the first version, so a changed tool tip can come from nothing else.
    DeviceSpec refused = two;
    refused.flags = 0x1000;
    addDevice(refused);
    model->flushPendingChanges();
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              QStringLiteral("1 out of 2 devices did not confirm a value written to them; they were read again"));
    EXPECT_EQ(iconName(row, NodeTree::OnlineOverlayRole), online) << "every device is online";
    // One flush may emit dataChanged for several rows, so the whole list is searched. The
    // comparison uses the first argument, the top left index, which means the group row has to be
    // the start of a reported range.
    bool groupRowChanged = false;
    for (const QList<QVariant> &change : changes)
        groupRowChanged = groupRowChanged || change.at(0).toModelIndex() == row;
    EXPECT_TRUE(groupRowChanged) << "a view of the group row is not told";

    // The first version without the flag goes in again, which must bring the old tool tip back
    // without a rebuild.
    addDevice(two);
    model->flushPendingChanges();
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("All devices online"));
    EXPECT_EQ(iconName(row, NodeTree::OnlineOverlayRole), online);
}

// The flags belong to the model as a whole, but are readable from each row through
// DisplayFlagsRole, so a change has to be announced to views for that role. A second call with
// equal flags must stay silent.
TEST_F(NodeTreeModelTest, DisplayFlagsReachEveryRowAndTheSameFlagsEmitNothing)
{
    const uint32_t patched = addFixture(kBlockKey, 1);
    const uint32_t offline = addFixture(kPlainKey, 2);
    addDevice({4, addressOf(4, 0, 255), 1, kBlockKey});
    link(patched, 4);
    model->flushPendingChanges();

    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    model->setDisplayFlags(NodeTree::DisableOfflineFixtures | NodeTree::DisableUntweakableFixtures);
    EXPECT_GT(changes.count(), 0);
    // The third argument of dataChanged lists the changed roles. Only DisplayFlagsRole is named,
    // so views need not fetch names or icons through other roles on its account.
    EXPECT_EQ(changes.first().at(2).value<QVector<int>>(), QVector<int>{NodeTree::DisplayFlagsRole});
    EXPECT_EQ(iconName(rowOf(1, offline)), "node_logical_disabled.svg");
    // With offline fixtures disabled, the fixture without a device loses its selectable flag,
    // while the linked one keeps it.
    EXPECT_FALSE(model->flags(rowOf(1, offline)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(rowOf(1, patched)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model->data(rowOf(8, 4), NodeTree::DisplayFlagsRole).value<NodeTree::DisplayFlags>(),
              NodeTree::DisableOfflineFixtures | NodeTree::DisableUntweakableFixtures);
    changes.clear();
    model->setDisplayFlags(model->displayFlags());
    EXPECT_EQ(changes.count(), 0);
}

// Device placement: carriers, upstream devices, ports, and what cannot be placed.
TEST_F(NodeTreeModelTest, DevicesHangWhereTheNetworkPutsThem)
{
    // Index 0 of unit 1 makes this the carrier for other indexes of the same unit, and its full
    // address is also what device 4 names as its upstream.
    addDevice({1, addressOf(1, 0, 0), 10});
    addDevice({2, addressOf(1, 2, 2), 12});
    addDevice({3, addressOf(9, 2, 2), 13});                         // carrier missing
    // Names both output 1 and a known upstream device. The upstream wins, so it hangs under device
    // 1 until that device is removed.
    addDevice({4, addressOf(4, 0, 255), 14, kPlainKey, 1, addressOf(1, 0, 0)});
    addDevice({5, addressOf(5, 0, 255), 15, kPlainKey, 7});         // output beyond the ports
    addDevice({6, addressOf(6, 0, 255), 16, kPlainKey, 1, addressOf(77, 0, 0)}); // upstream unknown
    model->flushPendingChanges();

    // Port items count from zero, so portItem(0) is the first port and the output value 1 means
    // the second.
    EXPECT_EQ(model->deviceItem(1)->parent(), model->portItem(0));
    EXPECT_EQ(model->deviceItem(2)->parent(), model->deviceItem(1));
    EXPECT_EQ(model->deviceItem(3), nullptr);
    EXPECT_EQ(model->deviceItem(4)->parent(), model->deviceItem(1));
    EXPECT_EQ(model->deviceItem(5), nullptr);
    EXPECT_EQ(model->deviceItem(6)->parent(), model->portItem(1));

    // Removing the carrier takes its chained device away and sends the other to its port.
    removeObject(ShowObjects::NODE_ARRAY_ID, 1);
    // Device 2 can only be placed through its carrier and leaves the tree. Device 4 still has a
    // valid output, 1, and so falls back to that port.
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(2), nullptr);
    EXPECT_EQ(model->deviceItem(4)->parent(), model->portItem(1));
}

// Placement follows upstream addresses, so a loop between devices could hang items beneath
// themselves. The test first builds a plain chain of three, then closes it, then adds a device
// that names itself.
TEST_F(NodeTreeModelTest, AnUpstreamCycleLeavesTheDeviceUnderItsPort)
{
    addDevice({1, addressOf(1, 0, 255), 1});
    addDevice({2, addressOf(2, 0, 255), 2, kPlainKey, 0, addressOf(1, 0, 255)});
    addDevice({3, addressOf(3, 0, 255), 3, kPlainKey, 0, addressOf(2, 0, 255)});
    model->flushPendingChanges();
    // Makes sure that the chain 1, 2, 3 really stands before it is closed; otherwise the next step
    // would not form a loop.
    ASSERT_EQ(model->deviceItem(3)->parent(), model->deviceItem(2));

    // The first device now names the last as its upstream: the chain leads back to itself.
    addDevice({1, addressOf(1, 0, 255), 1, kPlainKey, 1, addressOf(3, 0, 255)});
    model->flushPendingChanges();
    // The device whose report closes the loop gives way: it takes its own port, here output 1, and
    // the rest of the chain stays below it unchanged.
    EXPECT_EQ(model->deviceItem(1)->parent(), model->portItem(1));
    EXPECT_EQ(model->deviceItem(3)->parent(), model->deviceItem(2));
    // A self-reference alone, and the rebuild of the cycle.
    addDevice({4, addressOf(4, 0, 255), 4, kPlainKey, 1, addressOf(4, 0, 255)});
    model->rebuild();
    EXPECT_EQ(model->deviceItem(4)->parent(), model->portItem(1));
    // After a rebuild only the presence of both devices is required. Where the loop is cut is left
    // open, as it may depend on the order in which the devices are met.
    EXPECT_NE(model->deviceItem(1), nullptr);
    EXPECT_NE(model->deviceItem(3), nullptr);
    // A move below the moved item itself is refused.
    EXPECT_FALSE(model->moveItem(model->deviceItem(2), model->deviceItem(3)));
}

// A device without a place on the network shows only while it drives a fixture.
TEST_F(NodeTreeModelTest, AnUnlinkedDeviceWithoutAPortLeavesTheTree)
{
    const uint32_t fixture = addFixture(kPlainKey, 1);
    const uint32_t group = addGroup({fixture});
    // Output 5 lies beyond the two ports and no upstream is named, so the link to the fixture is
    // this device's only way into the tree.
    addDevice({3, addressOf(3, 0, 255), 1, kPlainKey, 5});
    link(fixture, 3);
    model->flushPendingChanges();
    ASSERT_EQ(model->deviceItem(3)->parent(), model->fixtureItem(fixture));
    ASSERT_EQ(model->groupItem(group)->onlineCount, 1u);
    // Removing the link alone, with the fixture and the device still in the archive, must take the
    // row away and lower the group's online count from 1 to 0.
    removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture);
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(3), nullptr);
    EXPECT_EQ(model->groupItem(group)->onlineCount, 0u);
    EXPECT_EQ(iconName(rowOf(1, fixture)), "node_logical_unpatched.svg");

    // An upstream change that leaves the device nowhere takes it out as well.
    addDevice({4, addressOf(4, 0, 255), 4, kPlainKey, 0});
    model->flushPendingChanges();
    // Port 0 held the device a moment ago, but the new report has an output beyond the ports and
    // an upstream address no device has. It must leave and not linger at its old place.
    addDevice({4, addressOf(4, 0, 255), 4, kPlainKey, 5, addressOf(99, 0, 255)});
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(4), nullptr);
}

// Changes are queued and applied in batches, either by an explicit flush or later from the event
// loop. Both ways are covered, along with a flush of an empty queue.
TEST_F(NodeTreeModelTest, ChangesWaitForTheBatchOrAFlush)
{
    addFixture(kPlainKey, 1);
    EXPECT_TRUE(model->hasPendingChanges());
    EXPECT_EQ(model->rowCount(model->controllerIndex()), 0);
    model->flushPendingChanges();
    EXPECT_FALSE(model->hasPendingChanges());
    EXPECT_EQ(model->rowCount(model->controllerIndex()), 1);
    model->flushPendingChanges(); // nothing queued: nothing happens

    // A fixture created and deleted within one burst comes and goes again, in order.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    const uint32_t brief = addFixture(kPlainKey, 2);
    {
        // The fixture is taken from the archive and from the directory in one commit; the number
        // -1 means it is no longer listed.
        Archive::ChangeContext context;
        Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, Archive::getContextObject(1, brief));
        setDirectoryNumber(brief, -1);
        context.commit();
    }
    // Lets the event loop run the model's own batch rather than flushing by hand. The deadline
    // turns a batch that does not come into a failed expectation instead of an endless wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->hasPendingChanges(); }, KelTest::kHangDeadlineMs));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model->fixtureItem(brief), nullptr);
}

// A deleted fixture must not take its device along when that device has a port to return to. The
// group's online count has to follow both this deletion and a later change of group.
TEST_F(NodeTreeModelTest, DeletingAPatchedFixtureSendsItsDeviceBackAndLowersTheGroupCount)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t b = addFixture(kPlainKey, 2);
    const uint32_t group = addGroup({a, b});
    addDevice({3, addressOf(3, 0, 255), 1});
    link(a, 3);
    model->flushPendingChanges();
    ASSERT_EQ(model->groupItem(group)->onlineCount, 1u);
    EXPECT_EQ(model->groupItem(group)->data(0, Qt::ToolTipRole).toString(), "1 out of 2 devices offline");

    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    {
        // Fixture, link, group membership and directory entry go in a single commit, so the model
        // meets them as one change and not as half-removed states.
        Archive::ChangeContext context;
        Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, Archive::getContextObject(1, a));
        // The literal 13 is the online fixture array, the same one that ONLINE_FIXTURE_ARRAY_ID
        // names beside it.
        Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, Archive::getContextObject(13, a));
        auto g = Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, group));
        g->removeFixture(a);
        setDirectoryNumber(a, -1);
        context.commit();
    }
    model->flushPendingChanges();
    // One move signal means that the device's item travelled from the fixture to the port as it
    // was. A removal followed by an insertion would have lost the persistent indexes of the views.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model->deviceItem(3)->parent(), model->portItem(0));
    // Back under a port the row carries its number again, which it does not show beneath a
    // fixture.
    EXPECT_EQ(model->deviceItem(3)->name(), "1: Plain Panel S/N: SN");
    EXPECT_EQ(model->groupItem(group)->onlineCount, 0u);
    EXPECT_EQ(model->groupItem(group)->data(0, Qt::ToolTipRole).toString(), "All devices offline");

    // Regrouping a patched fixture moves the count with it.
    link(b, 3);
    const uint32_t other = addGroup({});
    {
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(1, b));
        // Only the fixture's groupId changes here; the member lists of both groups stay as they
        // were. The online count must therefore follow groupId, going from 1 to 0 in the old group
        // and from 0 to 1 in the new one.
        f->groupId = other;
        context.commit();
    }
    model->flushPendingChanges();
    EXPECT_EQ(model->groupItem(group)->onlineCount, 0u);
    EXPECT_EQ(model->groupItem(other)->onlineCount, 1u);
}

// A patched device with no port of its own goes with its deleted fixture: the group counts
// only what is still online.
TEST_F(NodeTreeModelTest, DeletingAFixtureWhoseDeviceHasNoPlaceLowersTheGroupCount)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t b = addFixture(kPlainKey, 2);
    const uint32_t group = addGroup({a, b});
    // Output 5 has no port, so this device cannot return to one when its fixture goes; the other
    // device keeps the group partly online.
    addDevice({3, addressOf(3, 0, 255), 1, kPlainKey, 5});
    addDevice({4, addressOf(4, 0, 255), 2});
    link(a, 3);
    link(b, 4);
    model->flushPendingChanges();
    ASSERT_EQ(model->groupItem(group)->onlineCount, 2u);
    {
        Archive::ChangeContext context;
        Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, Archive::getContextObject(1, a));
        Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, Archive::getContextObject(13, a));
        auto g = Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, group));
        g->removeFixture(a);
        setDirectoryNumber(a, -1);
        context.commit();
    }
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(3), nullptr);
    // One member is left and its device is online, so the count drops from 2 to 1 and the tool tip
    // still speaks of all devices.
    EXPECT_EQ(model->groupItem(group)->onlineCount, 1u);
    EXPECT_EQ(model->groupItem(group)->data(0, Qt::ToolTipRole).toString(), "All devices online");
}

TEST_F(NodeTreeModelTest, ALinkMovedBetweenFixturesInOneCommitEndsAtTheNewFixture)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t b = addFixture(kPlainKey, 2);
    addDevice({3, addressOf(3, 0, 255), 1});
    link(a, 3);
    model->flushPendingChanges();
    // Collects one set of devices for each nodesAssociated signal, which shows both how often the
    // model reports and for which device.
    std::vector<Pylon::bitvector> associated;
    QObject::connect(model, &NodeTreeModel::nodesAssociated,
                     [&](const Pylon::bitvector &nodes) { associated.push_back(nodes); });
    // Runs the move from a to b and then back from b to a, so the result cannot depend on which
    // fixture comes first. The flag picks the direction only; within each commit the old link is
    // removed before the new one is added.
    for (const bool removeFirst : {true, false}) {
        const uint32_t from = removeFirst ? a : b;
        const uint32_t to = removeFirst ? b : a;
        Archive::ChangeContext context;
        Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, Archive::getContextObject(13, from));
        auto online = std::make_unique<ShowObjects::OnlineFixture>();
        online->nodeId = 3;
        // The archive takes over the link object here, so it must not be used after this call.
        Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, to, Archive::ObjectPtr(std::move(online)));
        context.commit();
        model->flushPendingChanges();
        EXPECT_EQ(model->deviceItem(3)->parent(), model->fixtureItem(to));
    }
    // Two moves give exactly two reports: moving a link is announced once, not once for the
    // removal and again for the addition.
    ASSERT_EQ(associated.size(), 2u);
    EXPECT_TRUE(associated.front().test(3));
}

TEST_F(NodeTreeModelTest, RenumberingAFixtureRenamesAndResortsKeepingSelections)
{
    const uint32_t five = addFixture(kPlainKey, 5);
    addFixture(kPlainKey, 7);
    addFixture(kPlainKey, 20);
    model->flushPendingChanges();
    // A persistent index stands in for a view's selection. It must follow the fixture through the
    // sort, from row 0 to row 2, which works only if the model moves the row.
    const QPersistentModelIndex kept = rowOf(1, five);
    ASSERT_EQ(kept.row(), 0);
    {
        Archive::ChangeContext context;
        setDirectoryNumber(five, 50);
        context.commit();
    }
    model->flushPendingChanges();
    // The order is by number and not by text, since as text "20" and "50" would come before "7".
    EXPECT_EQ(childNames(model->controllerItem()), (QStringList{"7: Plain Panel", "20: Plain Panel", "50: Plain Panel"}));
    EXPECT_EQ(kept.row(), 2);
    EXPECT_EQ(kept.data().toString(), "50: Plain Panel");
}

TEST_F(NodeTreeModelTest, ADeviceFollowsItsUpstreamButNotItsPortAlone)
{
    addDevice({1, addressOf(1, 0, 255), 1});
    addDevice({2, addressOf(2, 0, 255), 2});
    model->flushPendingChanges();
    // Only the output changes, from 0 to 1. The device stays under its old port until its upstream
    // address changes too.
    addDevice({2, addressOf(2, 0, 255), 2, kPlainKey, 1});
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(2)->parent(), model->portItem(0));
    addDevice({2, addressOf(2, 0, 255), 2, kPlainKey, 1, addressOf(1, 0, 255)});
    model->flushPendingChanges();
    EXPECT_EQ(model->deviceItem(2)->parent(), model->deviceItem(1));
    // A new number resorts the siblings.
    addDevice({3, addressOf(3, 0, 255), 3});
    addDevice({1, addressOf(1, 0, 255), 9});
    model->flushPendingChanges();
    // Device 2 is missing from this list because it now hangs under device 1. That device went
    // from number 1 to 9 and so moved behind number 3.
    EXPECT_EQ(childNames(model->portItem(0)), (QStringList{"3: Plain Panel S/N: SN", "9: Plain Panel S/N: SN"}));
}

// The model selects new groups by itself once the batch with them is applied, so nothing in this
// test touches the selection except to read it.
TEST_F(NodeTreeModelTest, GroupsCreatedInOneCommitBecomeTheSelection)
{
    {
        Archive::ChangeContext context;
        // Both groups are added with id -1, and the count of two below shows that they receive
        // different ids.
        Archive::addObject(6, -1, Archive::ObjectPtr(std::make_unique<ShowObjects::Group>()));
        Archive::addObject(6, -1, Archive::ObjectPtr(std::make_unique<ShowObjects::Group>()));
        context.commit();
    }
    model->flushPendingChanges();
    const Pylon::bitvector &groups = KELSelectionManager::instance()->ids(ShowObjects::GROUP_ARRAY_ID);
    EXPECT_EQ(groups.count(), 2u);
    EXPECT_EQ(KELSelectionManager::instance()->kind(), KELSelectionManager::GroupKind);
}

// Marks of the colour and motion controls, and the history they depend on.
TEST_F(NodeTreeModelTest, PatchMarksFollowTheOrderOfControls)
{
    struct Case
    {
        const char *name;
        bool fixtureFirst;
        uint32_t fixtureBits;
        uint32_t groupBits;
        QString fixtureTip;
        QString groupTip;
    };
    const Case cases[] = {
        {"fixture's control first", true, 0x1, 0x5, "Fixture already patched",
         "Group cannot be patched as one of its child fixtures has already been patched"},
        {"group's control first", false, 0x5, 0x1,
         "Fixture cannot be patched as its part of a group which has already been patched", "Group already patched"},
    };
    // Both rounds share one archive and one model, so each ends by resetting the display flags,
    // removing its objects and clearing the tree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t fixture = addFixture(kPlainKey, 1);
        const uint32_t group = addGroup({fixture});
        model->rebuild();
        model->setDisplayFlags(NodeTree::ShowColourControls);
        // The controls are passed straight to the model and not added to the archive, which keeps
        // the order in which they are applied wholly in the test's hands.
        ShowObjects::ColourControl onFixture(1, 0, 1, ShowObjects::FIXTURE_ARRAY_ID, fixture, 0, 0, 0, 0, false);
        ShowObjects::ColourControl onGroup(2, 0, 1, ShowObjects::GROUP_ARRAY_ID, group, 0, 0, 0, 0, false);
        model->applyColourControl(c.fixtureFirst ? onFixture : onGroup, true);
        model->applyColourControl(c.fixtureFirst ? onGroup : onFixture, true);
        // Whichever is patched first holds 0x1 alone. The other ends at 0x5, where the extra bit
        // 0x4 says that a relative was patched, and its tool tip then explains why it cannot be
        // patched.
        EXPECT_EQ(model->fixtureItem(fixture)->patchFlags, c.fixtureBits);
        EXPECT_EQ(model->groupItem(group)->patchFlags, c.groupBits);
        EXPECT_EQ(rowOf(1, fixture).data(Qt::ToolTipRole).toString(), c.fixtureTip);
        EXPECT_EQ(rowOf(6, group).data(Qt::ToolTipRole).toString(), c.groupTip);
        // A control through the group never shows an icon on the fixture.
        EXPECT_EQ(iconName(rowOf(1, fixture), NodeTree::PatchIconRole),
                  c.fixtureFirst ? "node_dmx_patched.svg" : "");
        // Only the motion kind shown: the colour marks show nothing.
        model->setDisplayFlags(NodeTree::ShowMotionControls);
        EXPECT_EQ(rowOf(1, fixture).data(Qt::ToolTipRole).toString(), QString());
        EXPECT_EQ(iconName(rowOf(1, fixture), NodeTree::PatchIconRole), QString());
        model->setDisplayFlags({});
        removeObject(1, fixture);
        removeObject(6, group);
        model->clear();
    }
}

// A member's control marks its group with 0x5. The mark may go only when no member has a control
// left, so the group has to take the remaining members into account when one is withdrawn.
TEST_F(NodeTreeModelTest, WithdrawingMemberControlsClearsTheGroupOnlyAtTheLast)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t b = addFixture(kPlainKey, 2);
    const uint32_t group = addGroup({a, b});
    const uint32_t onA = addColourControl(1, a, 2);
    const uint32_t onB = addColourControl(1, b, 8);
    model->flushPendingChanges();
    EXPECT_EQ(model->groupItem(group)->patchFlags, 0x5u);
    removeObject(ShowObjects::COLOUR_CONTROL_ARRAY_ID, onA);
    model->flushPendingChanges();
    EXPECT_EQ(model->groupItem(group)->patchFlags, 0x5u);
    removeObject(ShowObjects::COLOUR_CONTROL_ARRAY_ID, onB);
    model->flushPendingChanges();
    EXPECT_EQ(model->groupItem(group)->patchFlags, 0u);
}

// The group's own control stays marked when its last member goes.
TEST_F(NodeTreeModelTest, DeletingTheLastMemberKeepsTheGroupsOwnMark)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t group = addGroup({a});
    // The control belongs to the group, so the member is marked through it with 0x5 while the
    // group itself holds 0x1.
    addColourControl(6, group, 1);
    model->flushPendingChanges();
    model->setDisplayFlags(NodeTree::ShowColourControls);
    ASSERT_EQ(model->fixtureItem(a)->patchFlags, 0x5u);
    {
        Archive::ChangeContext context;
        Archive::removeObject(1, Archive::getContextObject(1, a));
        auto g = Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, group));
        g->removeFixture(a);
        setDirectoryNumber(a, -1);
        context.commit();
    }
    model->flushPendingChanges();
    // Losing the last member recomputes what the members contribute, and this must not wipe the
    // group's own bit 0x1.
    EXPECT_EQ(model->groupItem(group)->patchFlags, 0x1u);
    EXPECT_EQ(rowOf(6, group).data(Qt::ToolTipRole).toString(), "Group already patched");
}

TEST_F(NodeTreeModelTest, GlobalControlMarksTheControllerOnlyWhilePatched)
{
    model->setDisplayFlags(NodeTree::ShowColourControls);
    // These two objects are handed to the handler directly and are not in the archive; they differ
    // only in protocol.
    ShowObjects::ProjectProperties before, after;
    before.globalControl = ShowObjects::Control::Universe::sacn(1);
    after.globalControl = ShowObjects::Control::Universe::dmx();
    // Start address 0: a new protocol leaves the controller unmarked.
    model->onProjectPropertiesChanged(&before, &after);
    EXPECT_FALSE(model->controllerIndex().data(NodeTree::PatchIconRole).isValid());

    {
        Archive::ChangeContext context;
        auto properties = std::make_unique<ShowObjects::ProjectProperties>();
        // The change of start address further down carries no protocol, so the model has to find
        // it in the project properties, which must be in the archive by then.
        properties->globalControl = ShowObjects::Control::Universe::artNet(3);
        Archive::addObject(0, ShowObjects::ProjectPropertiesId, Archive::ObjectPtr(std::move(properties)));
        context.commit();
    }
    ShowObjects::GlobalControl unpatched, patched;
    // A start address other than 0 is what counts as patched. The mark appears when it goes from 0
    // to 10 and is gone again on the way back, leaving the protocol at -1.
    patched.startAddress = 10;
    model->onGlobalControlChanged(&unpatched, &patched);
    // Protocol 2 is the value for Art-Net here; the feed test further down expects 1 for DMX.
    EXPECT_EQ(model->controllerItem()->globalControlProtocol, 2);
    EXPECT_EQ(iconName(model->controllerIndex(), NodeTree::PatchIconRole), "node_edmx_patched.svg");
    EXPECT_EQ(model->controllerIndex().data(Qt::ToolTipRole).toString(), "Global control already patched");
    model->onGlobalControlChanged(&patched, &unpatched);
    EXPECT_EQ(model->controllerItem()->globalControlProtocol, -1);
}

// What the application connects: commits and selection changes reach the tree.
TEST_F(NodeTreeModelTest, TheFeedCarriesCommitsAndTheSelection)
{
    auto fed = makeModel();
    // Takes the model by reference and is declared after it, so it is destroyed first.
    NodeTreeFeed feed(*fed);
    feed.followSelection(*KELSelectionManager::instance());
    const uint32_t fixture = addFixture(kPlainKey, 1);
    addDevice({1, addressOf(1, 0, 0), 100});
    addDevice({2, addressOf(1, 3, 3), 1});
    link(fixture, 2);
    {
        Archive::ChangeContext context;
        auto properties = std::make_unique<ShowObjects::ProjectProperties>();
        properties->globalControl = ShowObjects::Control::Universe::dmx();
        Archive::addObject(0, ShowObjects::ProjectPropertiesId, Archive::ObjectPtr(std::move(properties)));
        Archive::addObject(0, ShowObjects::GlobalControlId, Archive::ObjectPtr(std::make_unique<ShowObjects::GlobalControl>()));
        context.commit();
    }
    {
        // The global control is added first and changed in a commit of its own, so the feed has an
        // old and a new state to pass on.
        Archive::ChangeContext context;
        Archive::objectCast<ShowObjects::GlobalControl>(Archive::modifyObject(0, ShowObjects::GlobalControlId))->startAddress = 5;
        context.commit();
    }
    // Checked without a flush or a wait: unlike rows, the controller's mark must be in place as
    // soon as the commit returns.
    EXPECT_EQ(fed->controllerItem()->globalControlProtocol, 1);
    // No flush here, because the feed and the event loop alone have to bring the device into the
    // tree.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fed->deviceItem(2) != nullptr; }, KelTest::kHangDeadlineMs));
    // The chain is device, fixture, controller, so a right grandparent also shows that the link to
    // the fixture was followed.
    EXPECT_EQ(fed->deviceItem(2)->parent()->parent(), fed->controllerItem());
    KELSelectionManager::instance()->selectFixture(fixture, SelectionManager::ClearAndSelect);
    // The fixture's device sits at index 3 of unit 1, so selecting the fixture must highlight the
    // carrier at index 0.
    EXPECT_TRUE(fed->deviceItem(1)->highlighted);
}

// Listeners may wait for fixturesAdded after a rebuild, so it has to come even with an empty set,
// and exactly once.
TEST_F(NodeTreeModelTest, RebuildOfAnEmptyShowStillAnnouncesAndResets)
{
    std::vector<Pylon::bitvector> added;
    QObject::connect(model, &NodeTreeModel::fixturesAdded,
                     [&](const Pylon::bitvector &fixtures) { added.push_back(fixtures); });
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    model->rebuild();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front().count(), 0u);
    EXPECT_EQ(resets.count(), 1);
}

// A show whose run-time links name a fixture the directory does not list: the check's line
// is printed and the link skipped.
TEST_F(NodeTreeModelTest, AShowThatDisagreesWithTheTreeSkipsTheRecord)
{
    // Static so that the handler can reach it without capturing anything. It is emptied first
    // because it outlives a single run of the test.
    static QStringList lines;
    lines.clear();
    // The handler is global to the process. The previous one is kept and put back before the
    // expectations, so that later output does not end up in this list.
    const auto previous = Pylon::setDebugOutputHandler([](const char *text) { lines << QString::fromUtf8(text); });
    const uint32_t listed = addFixture(kPlainKey, 1);
    // Number -1 leaves the fixture out of the directory while its object is in the archive, which
    // is the disagreement under test.
    const uint32_t unlisted = addFixture(kPlainKey, -1);
    addDevice({3, addressOf(3, 0, 255), 1});
    addDevice({4, addressOf(4, 0, 255), 2});
    link(unlisted, 3);
    link(listed, 4);
    // First way into the check: a full rebuild meets a link to a fixture that has no row.
    model->rebuild();
    // A batch about a fixture the tree does not have.
    const uint32_t group = addGroup({});
    model->flushPendingChanges();
    {
        Archive::ChangeContext context;
        auto f = Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(1, unlisted));
        f->groupId = group;
        context.commit();
    }
    model->flushPendingChanges();
    Pylon::setDebugOutputHandler(previous);
    // Compares with the source text of the condition, so renaming either variable in the model
    // breaks this expectation.
    EXPECT_TRUE(lines.join(QString()).contains("iLookup != m_fixtureLookup.end()")) << lines.join('\n').toStdString();
    // The device whose link was skipped is still shown, at its port, and the valid link beside it
    // is kept.
    EXPECT_EQ(model->deviceItem(3)->parent(), model->portItem(0));
    EXPECT_EQ(model->deviceItem(4)->parent(), model->fixtureItem(listed));
}

// ---- drag and drop

class DeviceDropTest : public TreeShowTest
{
protected:
    // Sets up three drop targets: a free fixture, one that already has a device, and one of
    // another type. The base set up must run first, as the lines after it use the model.
    void SetUp() override
    {
        TreeShowTest::SetUp();
        NodeTreeModel::Network network = showNetwork();
        // Stands in for the call that would renumber a device on the network and records its
        // arguments, so an empty list proves that a drop sent nothing.
        network.renumberNode = [this](NodeAddress address, uint16_t number) {
            renumbered.push_back({address.value(), number});
        };
        model->setNetwork(network);
        target = addFixture(kPlainKey, 42);
        patched = addFixture(kPlainKey, 43);
        block = addFixture(kBlockKey, 44);
        addDevice({1, addressOf(1, 0, 255), 7, kPlainKey});
        addDevice({2, addressOf(2, 0, 255), 8, kBlockKey});
        addDevice({3, addressOf(3, 0, 255), 9, kPlainKey});
        link(patched, 3);
        model->flushPendingChanges();
    }

    // The caller owns the returned object, and gets nullptr when none of the rows is a device.
    QMimeData *payloadOf(const QModelIndexList &rows) { return model->mimeData(rows); }
    // Wraps arbitrary bytes in the model's own mime type, so that malformed payloads get past the
    // type check and reach the parser. The caller owns the result.
    static QMimeData *raw(const QByteArray &bytes)
    {
        auto *data = new QMimeData;
        data->setData(NodeTreeModel::kMimeType, bytes);
        return data;
    }

    uint32_t target = 0, patched = 0, block = 0;
    std::vector<std::pair<uint64_t, uint16_t>> renumbered;
};

TEST_F(DeviceDropTest, TheDragPayloadHoldsTheDeviceRowsOnly)
{
    EXPECT_EQ(payloadOf({rowOf(1, target), model->controllerIndex()}), nullptr);
    // The fixture row in the middle must be skipped without disturbing the others: device 2 comes
    // first, in the order of the list.
    std::unique_ptr<QMimeData> data(payloadOf({rowOf(8, 2), rowOf(1, target), rowOf(8, 1)}));
    ASSERT_TRUE(data);
    const QByteArray bytes = data->data(NodeTreeModel::kMimeType);
    // Each of the two records takes 40 bytes: 32 fixed ones and 8 for its single layer size, which
    // is two 32-bit integers.
    EXPECT_EQ(bytes.size(), 2 * (32 + 8));
    QDataStream stream(bytes);
    qint64 type = 0, address = 0;
    qint32 number = 0, layers = 0;
    stream >> type >> number >> address >> layers;
    EXPECT_EQ(quint64(type), kBlockKey.toUInt64());
    EXPECT_EQ(number, 8);
    EXPECT_EQ(quint64(address), addressOf(2, 0, 255));
    EXPECT_EQ(layers, 1);
}

TEST_F(DeviceDropTest, ADroppedDeviceTakesTheFixturesNumber)
{
    // Copy and move must act alike, so each round starts with an empty record and expects one
    // entry.
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction}) {
        renumbered.clear();
        std::unique_ptr<QMimeData> data(payloadOf({rowOf(8, 1)}));
        // Row and column -1 mean a drop on the item itself and not between its children.
        EXPECT_TRUE(model->canDropMimeData(data.get(), action, -1, -1, rowOf(1, target)));
        EXPECT_TRUE(model->dropMimeData(data.get(), action, -1, -1, rowOf(1, target)));
        ASSERT_EQ(renumbered.size(), 1u);
        // The dragged device had number 7; it is told to take 42, the number of the fixture under
        // it.
        EXPECT_EQ(renumbered.front(), std::make_pair(addressOf(1, 0, 255), uint16_t(42)));
    }
}

TEST_F(DeviceDropTest, RefusedDropsPatchNothing)
{
    // A well-formed payload for the plain panel, from which the broken ones are derived. It is
    // also used unchanged in the cases where the target or the action is at fault.
    const QByteArray one = PanelDragPayload::write({PanelDragRecord{kPlainKey, 7, addressOf(1, 0, 255), {QSize(16, 8)}, 0, 0}});
    QByteArray negative = one;
    // The layer count starts at byte 20, after type (8), number (4) and address (8). The stream is
    // big endian, so these bytes read as -1 and those of the next variant as 2147483647, which
    // must not lead to a loop or an allocation of that size.
    negative.replace(20, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    QByteArray huge = one;
    huge.replace(20, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    struct Case
    {
        const char *name;
        QByteArray payload;
        Qt::DropAction action;
        // A function and not an index, so that the target is looked up at the moment of each drop.
        std::function<QModelIndex()> on;
    };
    const auto onTarget = [this] { return rowOf(1, target); };
    const Case cases[] = {
        {"two devices", one + one, Qt::CopyAction, onTarget},
        {"truncated", one.left(one.size() - 1), Qt::CopyAction, onTarget},
        {"trailing bytes", one + QByteArray(3, '\0'), Qt::CopyAction, onTarget},
        {"layer count negative", negative, Qt::CopyAction, onTarget},
        {"layer count huge", huge, Qt::CopyAction, onTarget},
        {"empty", QByteArray(), Qt::CopyAction, onTarget},
        {"link action", one, Qt::LinkAction, onTarget},
        {"another fixture type", one, Qt::CopyAction, [this] { return rowOf(1, block); }},
        {"a fixture with a device", one, Qt::CopyAction, [this] { return rowOf(1, patched); }},
        {"an LED block", one, Qt::CopyAction, [this] { return model->index(0, 0, rowOf(1, block)); }},
        {"the controller", one, Qt::CopyAction, [this] { return model->controllerIndex(); }},
        {"beside the rows", one, Qt::CopyAction, [] { return QModelIndex(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(raw(c.payload));
        EXPECT_FALSE(model->dropMimeData(data.get(), c.action, -1, -1, c.on()));
    }
    // Data without the model's mime type, such as plain text from another program, is refused even
    // over a valid target.
    std::unique_ptr<QMimeData> foreign(new QMimeData);
    foreign->setText(QStringLiteral("42"));
    EXPECT_FALSE(model->dropMimeData(foreign.get(), Qt::CopyAction, -1, -1, rowOf(1, target)));
    // Checked after all refusals together: returning false is not enough, since no number may have
    // been sent before the refusal.
    EXPECT_TRUE(renumbered.empty());
    // Ignore reports success and does nothing.
    std::unique_ptr<QMimeData> data(raw(one));
    EXPECT_TRUE(model->dropMimeData(data.get(), Qt::IgnoreAction, -1, -1, rowOf(1, target)));
    EXPECT_TRUE(renumbered.empty());
}

// ---- selection links

TEST_F(NodeTreeModelTest, SelectedChainedDevicesHighlightTheirCarrier)
{
    const uint32_t chainedFixture = addFixture(kPlainKey, 1);
    const uint32_t rangeFixture = addFixture(kPlainKey, 2);
    addDevice({1, addressOf(1, 0, 0), 100});
    addDevice({2, addressOf(1, 3, 3), 1});
    addDevice({3, addressOf(3, 0, 0), 101});
    // Covers indexes 0 to 7 of unit 3. It begins at index 0 and so does not count as chained,
    // which is why device 3 in the same unit must stay unlit.
    addDevice({4, addressOf(3, 0, 7), 2});
    link(chainedFixture, 2);
    link(rangeFixture, 4);
    model->flushPendingChanges();

    // Builds the set of selected fixtures as a bit vector indexed by fixture id.
    const auto fixtures = [](std::initializer_list<uint32_t> ids) {
        Pylon::bitvector set(2000);
        for (uint32_t id : ids)
            set.set(id);
        return set;
    };
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    model->onSelectionChanged(fixtures({chainedFixture, rangeFixture}), Pylon::bitvector(8192));
    EXPECT_TRUE(model->deviceItem(1)->highlighted);
    EXPECT_FALSE(model->deviceItem(3)->highlighted);
    EXPECT_TRUE(rowOf(8, 1).data(Qt::BackgroundRole).isValid());
    // One signal for one changed row: rows whose highlight stays the same must not be announced.
    EXPECT_EQ(changes.count(), 1);
    changes.clear();
    // An empty selection has to take the highlight away again, with a single signal as before.
    model->onSelectionChanged(Pylon::bitvector(2000), Pylon::bitvector(8192));
    EXPECT_FALSE(model->deviceItem(1)->highlighted);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(NodeTreeModelTest, ToggleSwapsFixturesForTheirDevicesAndBack)
{
    const uint32_t a = addFixture(kPlainKey, 1);
    const uint32_t b = addFixture(kPlainKey, 2);
    const uint32_t unpatched = addFixture(kPlainKey, 3);
    const uint32_t group = addGroup({a, b, unpatched});
    addDevice({5, addressOf(5, 0, 255), 1});
    addDevice({6, addressOf(6, 0, 255), 2});
    addDevice({7, addressOf(7, 0, 255), 9});
    link(a, 5);
    link(b, 6);
    model->flushPendingChanges();
    KELSelectionManager *selection = KELSelectionManager::instance();

    // Starts from a group to show that its members' devices are selected; the member without a
    // device is passed over.
    selection->selectGroup(group, SelectionManager::ClearAndSelect);
    model->toggleFixtureDeviceSelection();
    EXPECT_EQ(selection->kind(), KELSelectionManager::DeviceKind);
    EXPECT_EQ(std::vector<uint64_t>(selection->ids(8).begin(), selection->ids(8).end()), (std::vector<uint64_t>{5, 6}));
    model->toggleFixtureDeviceSelection();
    EXPECT_EQ(selection->kind(), KELSelectionManager::FixtureKind);
    // Toggling back yields the two fixtures and not the group they came from, so the round trip
    // does not restore a group selection.
    EXPECT_EQ(std::vector<uint64_t>(selection->ids(1).begin(), selection->ids(1).end()), (std::vector<uint64_t>{a, b}));

    // Devices none of which is patched: the selection stays.
    selection->selectNode(7, SelectionManager::ClearAndSelect);
    model->toggleFixtureDeviceSelection();
    EXPECT_EQ(selection->kind(), KELSelectionManager::DeviceKind);
    EXPECT_TRUE(selection->isSelected(8, 7));
}

// ---- sort proxy

TEST_F(NodeTreeModelTest, SortProxyOrdersByKindThenNaturalName)
{
    addFixture(kPlainKey, 10);
    addFixture(kPlainKey, 2);
    // Hangs under "a group", so it does not appear among the controller's rows that are compared
    // below.
    const uint32_t grouped = addFixture(kPlainKey, 1);
    addGroup({grouped}, QStringLiteral("a group"));
    addGroup({}, QStringLiteral("A group"));
    model->flushPendingChanges();
    NodeTreeSortModel sorted;
    // Checks the proxy against the item model rules on each signal it emits and aborts on the
    // first breach. It is declared after the proxy and therefore goes first.
    QAbstractItemModelTester proxyTester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    sorted.setSourceModel(model);
    sorted.sort(0, Qt::AscendingOrder);
    const QModelIndex controller = sorted.mapFromSource(model->controllerIndex());
    QStringList names;
    for (int row = 0; row < sorted.rowCount(controller); ++row)
        names << sorted.index(row, 0, controller).data().toString();
    // Fixtures come before groups, and 2 comes before 10 because digits are compared as numbers.
    EXPECT_EQ(names, (QStringList{"2: Plain Panel", "10: Plain Panel", "a group", "A group"}));

    // The proxy follows a renumbering batch.
    {
        Archive::ChangeContext context;
        setDirectoryNumber(grouped, 100);
        // Still fixture number 2: the source sorts by number, and the change made just above does
        // not reach the tree before the flush.
        const uint32_t two = uint32_t(model->controllerItem()->child(0)->id());
        setDirectoryNumber(two, 30);
        context.commit();
    }
    model->flushPendingChanges();
    names.clear();
    // Mapped anew, because a plain proxy index must not be kept across changes to the model.
    const QModelIndex controllerAfter = sorted.mapFromSource(model->controllerIndex());
    for (int row = 0; row < sorted.rowCount(controllerAfter); ++row)
        names << sorted.index(row, 0, controllerAfter).data().toString();
    // The fixture went from 2 to 30 and so moved behind 10. The one renumbered to 100 is in a
    // group and stays out of this list.
    EXPECT_EQ(names, (QStringList{"10: Plain Panel", "30: Plain Panel", "a group", "A group"}));
}

} // namespace
} // namespace NodeTreeTest
