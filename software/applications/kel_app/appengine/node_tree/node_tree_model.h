#pragma once

// The one device tree of the process: the controller with the show's groups and fixtures
// (each fixture with its patched device and LED blocks) and one port per output with the
// devices found on it that are not patched, chained devices under their carrier. It follows
// the show's commits in batches and is the drag source and drop target of patching.

#include "node_tree_items.h"

#include "device_tree_keys.h"
#include "network_comms/codec/node_address.h"
#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"

#include <QAbstractItemModel>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ShowObjects {
class ColourControl;
class GlobalControl;
class MotionControl;
class ProjectProperties;
} // namespace ShowObjects

class NodeTreeModel : public QAbstractItemModel, public DeviceTreeKeys
{
    Q_OBJECT
public:
    // What the tree asks of the device network; by default the node controller's answers.
    struct Network
    {
        std::function<int(NodeAddress)> nodeObjectId;
        std::function<void(NodeAddress, uint16_t)> renumberNode;
    };

    static const char *const kMimeType;
    static constexpr int kBatchMs = 10;

    // The process-wide tree, one port per output of the controller model.
    static void createInstance();
    static NodeTreeModel *instance();
    static void destroyInstance();

    explicit NodeTreeModel(int portCount, QObject *parent = nullptr);
    ~NodeTreeModel() override;

    void setNetwork(Network network);

    // Item model.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Device drag and drop.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // Rows, items and archive keys.
    NodeTreeItem *itemForIndex(const QModelIndex &index) const;
    QModelIndex indexForItem(const NodeTreeItem *item) const;
    void itemChanged(const NodeTreeItem *item);
    bool isControllerIndex(const QModelIndex &index) const;
    QModelIndex controllerIndex() const;
    bool moduleRowsOfFixture(uint32_t fixtureId, QModelIndex &fixtureIndex, int &firstRow, int &lastRow) const;
    bool archiveKeyForIndex(const QModelIndex &index, uint32_t &arrayId, uint32_t &key) const;
    QModelIndex indexForArchiveKey(uint32_t arrayId, uint32_t key) const override;
    std::optional<ArchiveKey> archiveKeyForIndex(const QModelIndex &index) const override;
    bool isControllerEntry(const QModelIndex &index) const override { return isControllerIndex(index); }

    NodeTree::DisplayFlags displayFlags() const { return m_displayFlags; }
    void setDisplayFlags(NodeTree::DisplayFlags flags);

    NodeTreeControllerItem *controllerItem() const { return m_controllerItem; }
    NodeTreeItem *portItem(int port) const;
    int portCount() const { return int(m_portItems.size()); }
    NodeTreeGroupItem *groupItem(uint32_t groupId) const;
    NodeTreeLogicalFixtureItem *fixtureItem(uint32_t fixtureId) const;
    NodeTreeDeviceItem *deviceItem(uint32_t nodeId) const;

    // Primitives.
    void addGroup(uint32_t groupId, const ShowObjects::Group *group = nullptr);
    // `fixture` stands in for the committed object (a fixture added and removed again in
    // one batch is gone from the show when the batch runs).
    void addFixture(uint32_t fixtureId, const ShowObjects::Fixture *fixture = nullptr);
    void addDevice(uint32_t nodeId, NodeTreeItem *parent = nullptr);
    // False when nothing moved; a new parent inside the moved item is refused.
    bool moveItem(NodeTreeItem *item, NodeTreeItem *newParent);
    void removeDeviceItem(NodeTreeItem *item);
    void resortChildren(NodeTreeItem *parent);
    NodeTreeItem *parentItemForDevice(const ShowObjects::Node &node);
    NodeTreeItem *parentItemForNode(uint32_t nodeId);
    void clear();

    // Patch marks and rebuild.
    void applyColourControl(const ShowObjects::ColourControl &control, bool apply);
    void applyMotionControl(const ShowObjects::MotionControl &control, bool apply);
    void onGlobalControlChanged(const ShowObjects::GlobalControl *oldControl,
                                const ShowObjects::GlobalControl *newControl);
    void onProjectPropertiesChanged(const ShowObjects::ProjectProperties *oldProperties,
                                    const ShowObjects::ProjectProperties *newProperties);
    void rebuild();
    // The devices' rows name their types as the library does now: after the library is read again.
    void refreshTypeNames();

    // Change batching: arrays 1, 6, 8, 11, 12 and 13 and the fixture directory.
    void onArrayChanged(const Archive::ArrayChangeSignal &change);
    void onDirectoryChanged(const Archive::DirectoryChangeSignal &change);
    void flushPendingChanges();
    bool hasPendingChanges() const { return m_batchTimerId != 0; }

    // Selection links.
    void onSelectionChanged(const Pylon::bitvector &fixtures, const Pylon::bitvector &nodes);
    void toggleFixtureDeviceSelection();

signals:
    void fixturesAdded(const Pylon::bitvector &fixtures);
    void nodesAssociated(const Pylon::bitvector &nodes);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct PendingChange
    {
        bool directory = false;
        Archive::ArrayChangeSignal array;
        Archive::DirectoryChangeSignal directoryChange;
    };

    void insertItem(NodeTreeItem *parent, std::unique_ptr<NodeTreeItem> item);
    void addModules(NodeTreeLogicalFixtureItem *fixtureItem, const ShowObjects::Fixture &fixture);
    void removeRow(NodeTreeItem *item);
    void changeOnlineCount(NodeTreeItem *group, int delta, bool refresh);
    int nodeIdForAddress(NodeAddress address) const;
    NodeTreeDeviceItem *carrierItemOf(NodeAddress address) const;
    void applyControl(uint32_t targetArray, uint32_t targetId, int32_t protocol, bool apply, bool colour);

    void applyPending();
    void applyFixtureChanges(const Archive::ObjectChangeMap &changes);
    void applyGroupChanges(const Archive::ObjectChangeMap &changes);
    void applyNodeChanges(const Archive::ObjectChangeMap &changes);
    void applyOnlineFixtureChanges(const Archive::ObjectChangeMap &changes);
    // The marks of every fixture and group worked out again from the show's controls.
    void refreshPatchMarks();
    void applyDirectoryChanges(const Archive::DirectoryChanges &changes);
    void associate(uint32_t nodeId, uint32_t fixtureId, Pylon::bitvector &associated);
    void dissociate(uint32_t nodeId, const Pylon::bitvector &associated);

    NodeTree::DisplayFlags m_displayFlags;
    std::unique_ptr<NodeTreeItem> m_root;
    NodeTreeItem *m_configuredRoot = nullptr;
    NodeTreeItem *m_discoveredRoot = nullptr;
    NodeTreeControllerItem *m_controllerItem = nullptr;
    std::vector<NodeTreeItem *> m_portItems;
    std::map<uint32_t, NodeTreeGroupItem *> m_groupLookup;
    std::map<uint32_t, NodeTreeLogicalFixtureItem *> m_fixtureLookup;
    std::map<uint32_t, NodeTreeDeviceItem *> m_nodeLookup;
    int m_batchTimerId = 0;
    std::vector<PendingChange> m_pendingChanges;
    // While the rebuild fills the tree inside one reset, rows are not announced one by one.
    bool m_silent = false;
    Network m_network;
};
