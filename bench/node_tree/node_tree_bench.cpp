// The device tree at the platform's full scale (2000 fixtures, 100 groups, 8192 devices,
// 2000 of them linked), each case beside a baseline of Qt's own models holding the same rows:
// a rebuild against filling a QStandardItemModel, one batch linking 2000 devices against a
// rebuild, and one renumbering seen through the panel's sorting proxy against a
// QSortFilterProxyModel re-sorting the same rows (and, for scale, placing one changed row).

#include "node_tree_model.h"
#include "node_tree_sort_model.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <map>

using namespace ShowObjects;

namespace {

// Times NodeTreeModel on one large show, with copies of its rows in Qt's own models as the
// yardstick. Each case calls show(), which fills the archive on first use, then makes its own
// tree, gives it the lookup from network() and rebuilds it. The cases for changes edit the archive
// while timing is paused, let a transponder signal the tree, and time flushPendingChanges, called
// directly because no event loop runs here. The archive is shared by the whole process, so what
// one case commits is what the next one sees.
constexpr uint32_t kDevices = 8192;
constexpr uint32_t kLinks = 2000;

// Packs a device number into an address that network() can take apart again: 5 becomes
// 0x026B000500FF. The number has 16 bits of room, and the highest one used, 8191 (0x1FFF), fits
// without touching the prefix.
uint64_t addressOf(uint32_t n)
{
    return (uint64_t(0x026B0000u | n) << 16) | 0x00FF;
}

// The show, once per process.
struct FullTreeShow
{
    // The types are registered and the database created before anything is added. Everything from
    // the ChangeContext on is one change, which takes effect with the commit at the end.
    FullTreeShow()
    {
        registerShowTypes();
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
        ShowObjectsTest::populateFullShow();
        Archive::ChangeContext context;
        for (uint32_t n = 0; n < kDevices; ++n) {
            const auto fill = [n](Node &node) {
                node.typeKey = ShowObjectsTest::kTwoLayerKey;
                node.address = addressOf(n);
                // Two bytes, high byte first, make the value different for each device: device 300
                // gets 0x01 0x2C.
                node.currentFeatureValues[0] = QByteArray(1, char(n >> 8)) + QByteArray(1, char(n));
            };
            // populateFullShow may already have put a device at this index. That one is modified
            // in place, and only the gaps are filled with new objects, so the indices 0 to 8191
            // all end up in use with the same fields set.
            if (Archive::getContextObject(NODE_ARRAY_ID, n)) {
                fill(*Archive::objectCast<Node>(Archive::modifyObject(NODE_ARRAY_ID, n)));
                continue;
            }
            auto node = std::make_unique<Node>();
            fill(*node);
            Archive::addObject(NODE_ARRAY_ID, n, Archive::ObjectPtr(std::move(node)));
        }
        for (uint32_t n = 0; n < kLinks; ++n) {
            // Links that are already there stay as they are. The new ones join fixture n to device
            // n.
            if (Archive::getContextObject(ONLINE_FIXTURE_ARRAY_ID, n))
                continue;
            auto online = std::make_unique<OnlineFixture>();
            online->nodeId = n;
            Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, n, Archive::ObjectPtr(std::move(online)));
        }
        context.commit();
    }
};

const FullTreeShow &show()
{
    // The batches run on a Qt timer, which needs the application object.
    static int argc = 1;
    static char name[] = "node_tree_bench";
    static char *argv[] = {name, nullptr};
    // The application keeps a reference to argc and uses argv for its whole life, which is why
    // both are static. It is declared before the show so that it exists when the show is built.
    static QCoreApplication application(argc, argv);
    static const FullTreeShow instance;
    return instance;
}

NodeTreeModel::Network network()
{
    NodeTreeModel::Network result;
    result.nodeObjectId = [](NodeAddress address) {
        // Takes the device number back out of bits 16 to 31, then rebuilds the address from it and
        // compares. 0x026B000500FF gives 5, while an address with another prefix or other low
        // bits, or a number from 8192 up, gives -1.
        const uint32_t n = uint32_t(address.value() >> 16) & 0xFFFFu;
        return address == NodeAddress(addressOf(n)) && n < kDevices ? int(n) : -1;
    };
    return result;
}

// The rows the tree holds, copied into a QStandardItemModel.
void fillStandardModel(QStandardItemModel &target, const NodeTreeModel &source)
{
    // A std::function captured by reference, because the lambda has to call itself for the
    // children of each row.
    std::function<void(const QModelIndex &, QStandardItem *)> copy = [&](const QModelIndex &parent,
                                                                        QStandardItem *into) {
        const int rows = source.rowCount(parent);
        QList<QStandardItem *> items;
        items.reserve(rows);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = source.index(row, 0, parent);
            auto *item = new QStandardItem(source.itemForIndex(index)->name());
            item->setData(int(source.itemForIndex(index)->getType()), NodeTree::ItemTypeRole);
            // The children are attached while the item still belongs to no model, so they raise no
            // row signals. Only the rows appended to the invisible root are announced by the
            // target model.
            copy(index, item);
            items << item;
        }
        for (QStandardItem *item : items)
            into->appendRow(item);
    };
    copy(QModelIndex(), target.invisibleRootItem());
}

void BM_Baseline_FillStandardItemModel(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    tree.rebuild();
    for (auto _ : state) {
        // The model is created and destroyed inside the loop, so the measured time includes
        // freeing all its items as well as filling it.
        QStandardItemModel model;
        fillStandardModel(model, tree);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_Baseline_FillStandardItemModel)->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    // The same tree is rebuilt each time, so every iteration after the first also replaces the
    // rows of the one before.
    for (auto _ : state) {
        tree.rebuild();
        benchmark::DoNotOptimize(tree.rowCount());
    }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// Brings the first 2000 links to the wanted state in a single commit. Indices already in that
// state are skipped, so a second call with the same argument adds or removes nothing.
void setLinks(bool linked)
{
    Archive::ChangeContext context;
    for (uint32_t n = 0; n < kLinks; ++n) {
        const Archive::ObjectPtr existing = Archive::getContextObject(ONLINE_FIXTURE_ARRAY_ID, n);
        if (existing && !linked)
            Archive::removeObject(ONLINE_FIXTURE_ARRAY_ID, existing);
        if (!existing && linked) {
            auto online = std::make_unique<OnlineFixture>();
            online->nodeId = n;
            Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, n, Archive::ObjectPtr(std::move(online)));
        }
    }
    context.commit();
}

// One batch of 2000 links; compare with BM_Rebuild.
void BM_BatchLinking2000Devices(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    Archive::ArrayTransponder transponder(ONLINE_FIXTURE_ARRAY_ID);
    QObject::connect(&transponder, &Archive::ArrayTransponder::arrayChanged, &tree, &NodeTreeModel::onArrayChanged);
    for (auto _ : state) {
        state.PauseTiming();
        // The links are removed and the tree rebuilt without them, then all are added again in one
        // commit. The removal has to come first, since setLinks(true) on a linked show would leave
        // the flush with no new links to handle.
        setLinks(false);
        tree.rebuild();
        setLinks(true);
        state.ResumeTiming();
        tree.flushPendingChanges();
    }
    // Leaves the shared show linked for the cases that follow. After a finished iteration the
    // links are all there and this adds none.
    setLinks(true);
}
// The count is fixed because each iteration also pays for an untimed removal, rebuild and
// re-linking of 2000 devices.
BENCHMARK(BM_BatchLinking2000Devices)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Baseline_ProxyResortAfterOneRow(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    tree.rebuild();
    QStandardItemModel model;
    fillStandardModel(model, tree);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0);
    QStandardItem *controller = model.item(0)->child(0);
    QStandardItem *row = controller->child(0);
    // The row moves from one end of its siblings to the other each time.
    bool front = false;
    for (auto _ : state) {
        front = !front;
        row->setText(QStringLiteral("%1: Panel Two").arg(front ? 0 : 9000));
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_Baseline_ProxyResortAfterOneRow)->Unit(benchmark::kMicrosecond);

// A QSortFilterProxyModel sorting the controller level's rows again, as it does after a
// change of their layout.
void BM_Baseline_ProxyResortOfTheLevel(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    tree.rebuild();
    QStandardItemModel model;
    // The names go in as top-level rows, so the proxy's root level is the level being sorted and
    // rowCount() without a parent reaches it.
    for (int row = 0; row < tree.controllerItem()->childCount(); ++row)
        model.appendRow(new QStandardItem(tree.controllerItem()->child(row)->name()));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0);
    for (auto _ : state) {
        // The two signals must come as a pair and in this order, since the proxy saves its
        // persistent indexes on the first and restores them on the second. It drops its row
        // mapping as well and builds it again on demand, so the rowCount() call below belongs to
        // the measured work.
        emit model.layoutAboutToBeChanged();
        emit model.layoutChanged();
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_Baseline_ProxyResortOfTheLevel)->Unit(benchmark::kMicrosecond);

// One renumbered fixture through the panel's proxy; compare with the re-sort baseline above.
void BM_RenumberWithPanelProxy(benchmark::State &state)
{
    show();
    NodeTreeModel tree(1);
    tree.setNetwork(network());
    tree.rebuild();
    NodeTreeSortModel proxy;
    proxy.setSourceModel(&tree);
    proxy.sort(0);
    Archive::DirectoryTransponder<FixtureDirectory> transponder{uint32_t(FixtureDirectoryId)};
    QObject::connect(&transponder, &Archive::DirectoryTransponderBase::directoryChanged, &tree,
                     &NodeTreeModel::onDirectoryChanged);
    // The id is read once, before any renumbering, so the same fixture is changed in each
    // iteration even when its row has moved.
    const uint32_t fixture = tree.controllerItem()->child(0)->id();
    bool front = false;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner block ends the context's life before timing resumes, so neither the commit
            // nor the clean-up is measured.
            Archive::ChangeContext context;
            auto directory = Archive::objectCast<FixtureDirectory>(
                Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
            // The two maps mirror each other, number to fixture and fixture to number. The old
            // number is looked up through reverseMap and erased before reverseMap is overwritten;
            // in the other order the old entry would stay in map and the fixture would be listed
            // under two numbers.
            directory->map.erase(directory->reverseMap[int32_t(fixture)]);
            front = !front;
            // The number alternates between 0.5 and 9000, starting with 0.5. After the 200
            // iterations the fixture is left at 9000 in the shared show.
            const double number = front ? 0.5 : 9000;
            directory->map[number] = int32_t(fixture);
            directory->reverseMap[int32_t(fixture)] = number;
            context.commit();
        }
        state.ResumeTiming();
        tree.flushPendingChanges();
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_RenumberWithPanelProxy)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
