// Foreign drag payloads under AddressSanitizer: seeded mutations of a good one-device
// payload (bytes changed, cut short, lengthened) dropped on a fixture row. Whatever arrives,
// the drop never reads outside the payload and patches only for one whole record.

#include "tree_show_fixture.h"

#include "panel_drag_payload.h"

#include <QLoggingCategory>
#include <QMimeData>

#include <random>

namespace NodeTreeTest {
namespace {

class DropMutationTest : public TreeShowTest
{
};

TEST_F(DropMutationTest, MutatedPayloadsAreRefusedOrPatchOneRecord)
{
    // Each refusal logs its reason; thousands of them say nothing more.
    QLoggingCategory::setFilterRules(QStringLiteral("kel.plan.drop.warning=false"));
    std::vector<std::pair<uint64_t, uint16_t>> renumbered;
    NodeTreeModel::Network network = showNetwork();
    network.renumberNode = [&](NodeAddress address, uint16_t number) { renumbered.push_back({address.value(), number}); };
    model->setNetwork(network);
    const uint32_t fixture = addFixture(kPlainKey, 42);
    model->flushPendingChanges();
    const QModelIndex target = rowOf(1, fixture);

    const QByteArray good =
        PanelDragPayload::write({PanelDragRecord{kPlainKey, 7, addressOf(1, 0, 255), {QSize(16, 8)}, 0, 0}});
    std::mt19937 random(20261212);
    for (int round = 0; round < 4000; ++round) {
        QByteArray payload = good;
        switch (random() % 4) {
        case 0:
            for (int n = 1 + int(random() % 4); n > 0; --n)
                payload[int(random() % uint32_t(payload.size()))] = char(random());
            break;
        case 1:
            payload.truncate(int(random() % uint32_t(payload.size())));
            break;
        case 2:
            payload.append(QByteArray(int(1 + random() % 64), char(random())));
            break;
        default:
            payload = payload + payload.left(int(random() % uint32_t(payload.size() + 1)));
            break;
        }
        QMimeData data;
        data.setData(NodeTreeModel::kMimeType, payload);
        renumbered.clear();
        const bool taken = model->dropMimeData(&data, Qt::CopyAction, -1, -1, target);
        QVector<PanelDragRecord> records;
        const bool whole = PanelDragPayload::read(payload, PanelDragPayload::libraryLayerCount, records)
            && records.size() == 1 && records.front().type == kPlainKey;
        ASSERT_EQ(taken, whole) << "round " << round;
        ASSERT_EQ(renumbered.size(), whole ? 1u : 0u) << "round " << round;
    }
}

} // namespace
} // namespace NodeTreeTest
