#pragma once
// A show database with a few device types, the device tree over it fed by the show's
// transponders as the program feeds it, and helpers that commit fixtures, groups, devices,
// links and controls. The device network's address lookup is answered from the show.

#include "node_tree_model.h"

#include "show_support/show_database.h"

#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace NodeTreeTest {

// 16x8, one calibrated layer of 2x1 LED blocks, an edge-compensation feature.
extern const FixtureTypeKey kBlockKey;
// 16x8, no calibration.
extern const FixtureTypeKey kPlainKey;
// Width and height chosen per device.
extern const FixtureTypeKey kStripKey;
// A bridge type.
extern const FixtureTypeKey kBridgeKey;

MacAddress macOf(uint32_t unit);
uint64_t addressOf(uint32_t unit, uint8_t first, uint8_t last);

struct DeviceSpec
{
    uint32_t id;
    uint64_t address;
    int32_t number = -1; // -1: no number feature
    FixtureTypeKey type = kPlainKey;
    int32_t output = 0;
    uint64_t upstream = 0;
    uint32_t flags = 0;
    int8_t temperature = 20;
    QString serial = QStringLiteral("SN");
};

// A text line per row, depth first: what a view and a tester see of the tree.
QString dumpTree(const NodeTreeModel &model);

class TreeShowTest : public ShowObjectsTest::ShowDatabaseTest
{
public:
    // Write into an open change context.
    static void putDevice(const DeviceSpec &spec);
    static void setDirectoryNumber(uint32_t fixtureId, double number);

protected:
    void SetUp() override;
    void TearDown() override;

    // A second model over the same show, or the one under test with ports.
    std::unique_ptr<NodeTreeModel> makeModel(int ports = 2) const;
    NodeTreeModel::Network showNetwork() const;
    // Follows commits through the transponders, as the program does.
    void connectTransponders(NodeTreeModel &target);

    // Each helper commits once.
    uint32_t addFixture(const FixtureTypeKey &type, double number, uint32_t group = ShowObjects::NO_OBJECT_ID,
                        int32_t id = -1);
    uint32_t addGroup(std::initializer_list<uint32_t> members, const QString &name = QStringLiteral("Group"));
    void addDevice(const DeviceSpec &spec);
    void link(uint32_t fixtureId, uint32_t nodeId);
    uint32_t addColourControl(uint32_t array, uint32_t target, int32_t protocol);
    uint32_t addMotionControl(uint32_t array, uint32_t target, int32_t protocol);
    void removeObject(uint32_t array, uint32_t id);


    QModelIndex rowOf(uint32_t array, uint32_t id) const { return model->indexForArchiveKey(array, id); }
    QStringList childNames(const NodeTreeItem *item) const;

    // The panels read the process-wide tree; the model tests make their own.
    bool processWideModel = false;
    std::unique_ptr<NodeTreeModel> ownedModel;
    NodeTreeModel *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<std::unique_ptr<QObject>> transponders;
};

} // namespace NodeTreeTest
