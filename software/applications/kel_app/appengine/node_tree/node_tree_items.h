#pragma once

// The rows of the device tree. An item decides what its row shows, how it orders among
// its siblings and which item flags it offers; the model builds, moves and removes them.
// Items own their children.

#include "node_tree_types.h"

#include "pylon_core/archive/stream_types.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <deque>
#include <vector>

namespace ShowObjects {
class Fixture;
class Group;
class Node;
} // namespace ShowObjects

class QIcon;

class NodeTreeItem
{
public:
    using Type = NodeTree::ItemType;
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;

    virtual ~NodeTreeItem();
    NodeTreeItem(const NodeTreeItem &) = delete;
    NodeTreeItem &operator=(const NodeTreeItem &) = delete;

    // Null for Invalid; an unknown type gives a root item.
    static std::unique_ptr<NodeTreeItem> create(Type type, uint32_t id, int index);

    virtual bool lessThan(const NodeTreeItem &other) const;
    virtual QVariant data(int column, int role) const;
    virtual Qt::ItemFlags flags() const;
    virtual void setParent(NodeTreeItem *parent);

    Type getType() const { return m_type; }
    uint32_t id() const { return m_id; }
    const QString &name() const { return m_name; }
    NodeTree::DisplayFlags displayFlags() const { return m_displayFlags; }
    void setDisplayFlags(NodeTree::DisplayFlags flags) { m_displayFlags = flags; }
    NodeTreeItem *parent() const { return m_parent; }

    int childCount() const { return int(m_children.size()); }
    NodeTreeItem *child(int row) const;
    int row() const;
    NodeTreeItem *appendChild(Type type, uint32_t id, int index);
    // Takes the item; a null item or a position outside 0..count destroys it.
    void insertChild(int position, std::unique_ptr<NodeTreeItem> item);
    // The child at the row, unlinked and handed to the caller; null outside the rows.
    std::unique_ptr<NodeTreeItem> takeChild(int row);
    int insertPosition(const NodeTreeItem &item) const;
    void removeChildren(int first, int last);
    void clearChildren();
    // The first child when it is a device: the device patched to a fixture, or the first
    // device chained behind a carrier.
    NodeTreeItem *deviceChild() const;
    // Whether this item is `ancestor` or lies below it.
    bool isInside(const NodeTreeItem *ancestor) const;
    // Orders the children with lessThan, keeping equal ones in their order.
    void sortChildren();

protected:
    NodeTreeItem(Type type, uint32_t id);

    NodeTree::DisplayFlags m_displayFlags;
    const Type m_type;
    uint32_t m_id;
    // Rows leave and join near either end most often (devices linked in number order).
    std::deque<std::unique_ptr<NodeTreeItem>> m_children;
    NodeTreeItem *m_parent = nullptr;
    QString m_name;
    // Where the item was last found among its siblings; checked before it is trusted.
    mutable int m_rowHint = 0;
};

class NodeTreeRootItem : public NodeTreeItem
{
public:
    NodeTreeRootItem();
    Qt::ItemFlags flags() const override;
};

class NodeTreeControllerItem : public NodeTreeItem
{
public:
    NodeTreeControllerItem();
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;

    int32_t globalControlProtocol = -1;
};

class NodeTreePortItem : public NodeTreeItem
{
public:
    explicit NodeTreePortItem(int index);
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;
};

class NodeTreeModuleItem : public NodeTreeItem
{
public:
    explicit NodeTreeModuleItem(int index);
    bool lessThan(const NodeTreeItem &other) const override;
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;

    uint32_t moduleIndex;

private:
    bool fixturePatched() const;
};

class NodeTreeAbstractFixtureItem : public NodeTreeItem
{
public:
    bool lessThan(const NodeTreeItem &other) const override;
    virtual void setNumber(uint32_t number);
    uint32_t number() const { return m_number; }

protected:
    NodeTreeAbstractFixtureItem(Type type, uint32_t id) : NodeTreeItem(type, id) {}
    uint32_t m_number = 0;
};

class NodeTreeDeviceItem : public NodeTreeAbstractFixtureItem
{
public:
    // Reads the node from the committed show; `node` stands in for it when given.
    explicit NodeTreeDeviceItem(uint32_t nodeId, const ShowObjects::Node *node = nullptr);
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;
    void setParent(NodeTreeItem *parent) override;
    void setNumber(uint32_t number) override;
    // True when temperatureOk changed.
    bool updateTemperature(const ShowObjects::Node &node);
    // The type's name as the library gives it now; true when the row's text changed.
    bool updateTypeText(const ShowObjects::Node &node);

    uint64_t nodeAddress = 0;
    uint32_t nodeFlags = 0;
    int32_t temperature = 0;
    bool temperatureOk = true;
    bool highlighted = false;

private:
    void rebuildName(const NodeTreeItem *parent);
    bool m_nodeExists = false;
    FixtureTypeKey m_typeKey;
    QString m_typeText;
    QString m_serialText;
};

class NodeTreeLogicalFixtureItem : public NodeTreeAbstractFixtureItem
{
public:
    explicit NodeTreeLogicalFixtureItem(uint32_t fixtureId, const ShowObjects::Fixture *fixture = nullptr);
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;
    void setNumber(uint32_t number) override;
    bool matchesSelectedType() const;

    uint32_t patchFlags = 0;
    int32_t colourProtocol = -1;
    int32_t motionProtocol = -1;
    bool adjustable = false;
    bool edgeCompensation = false;

private:
    void rebuildName();
    bool m_fixtureExists = false;
    QString m_fixtureName;
    FixtureTypeKey m_typeKey;
};

class NodeTreeGroupItem : public NodeTreeItem
{
public:
    explicit NodeTreeGroupItem(uint32_t groupId, const ShowObjects::Group *group = nullptr);
    bool lessThan(const NodeTreeItem &other) const override;
    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags() const override;
    void setNameAndColour(const QString &name, const Archive::RGBColour &colour);

    Archive::RGBColour colour{0, 0, 0, 255};
    uint32_t patchFlags = 0;
    int32_t colourProtocol = -1;
    int32_t motionProtocol = -1;
    uint32_t onlineCount = 0;
};

namespace NodeTree {
// The patch icon of an input protocol (1 DMX, 2 Art-Net, 4 K2, 8 sACN); empty otherwise.
QIcon patchIconForProtocol(int32_t protocol);
// The number under which the fixture directory lists the fixture; 0 when it is not listed.
uint32_t fixtureNumberOf(uint32_t fixtureId);
// Feature 0 of the node, pending value first, as the tree orders it: all bits set when absent.
uint32_t deviceNumberOf(const ShowObjects::Node &node);
} // namespace NodeTree
