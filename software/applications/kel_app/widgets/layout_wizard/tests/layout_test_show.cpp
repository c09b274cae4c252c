#include "layout_test_show.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include "pylon_core/archive/archive.h"

namespace LayoutTest {

namespace {

// Scans the whole node array and returns the first object with the address, or a null pointer when
// there is none.
Archive::TypedObjectPtr<ShowObjects::Node> nodeAt(uint64_t address)
{
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (it.next())
        if (it.current()->address == address)
            return it.current();
    return {};
}

// High byte first: 258 becomes 0x01, 0x02.
QByteArray numberBytes(uint16_t n)
{
    QByteArray bytes;
    bytes.append(char(n >> 8));
    bytes.append(char(n & 0xFF));
    return bytes;
}

} // namespace

int FakeNetwork::nodeObjectId(uint64_t address) const
{
    const auto node = nodeAt(address);
    return node ? int(node->objectId()) : -1;
}

int32_t FakeNetwork::fixtureForNode(int32_t nodeId) const
{
    const auto found = links.find(nodeId);
    return found == links.end() ? -1 : found->second;
}

void FakeNetwork::renumberNode(uint64_t address, uint16_t number)
{
    // Recorded before the lookup, so a write to an address without a node still shows in the list.
    renumbered.emplace_back(address, number);
    const int id = nodeObjectId(address);
    if (id < 0)
        return;
    Archive::ChangeContext context;
    const auto copy = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, uint32_t(id)));
    // Goes in as a pending value, whereas setDeviceNumber() replaces the current one.
    copy->pendingFeatureValues[0].append(1, numberBytes(number));
    context.commit();
}

TopologyNode *FakeNetwork::cable(uint64_t address, TopologyNode *parent)
{
    TopologyNode *upstream = parent ? parent : root.get();
    // The parent's child list keeps the entry alive; the returned raw pointer is valid as long as
    // that tree is, and serves as the parent of the next device.
    auto entry = std::make_shared<TopologyNode>();
    entry->address = address;
    entry->parent = upstream;
    upstream->children.push_back(entry);
    return entry.get();
}

void LayoutShowTest::SetUp()
{
    SmallShowTest::SetUp();
}

void LayoutShowTest::TearDown()
{
    SmallShowTest::TearDown();
}

int LayoutShowTest::addDevice(uint64_t address, const FixtureTypeKey &type, QSize moduleSize, int port)
{
    auto node = std::make_unique<ShowObjects::Node>();
    node->typeKey = type;
    node->address = address;
    node->adapterOrdinal = port;
    // An invalid size stands for a device that reports none. A size with a zero side is still
    // valid and is stored.
    if (moduleSize.isValid())
        node->moduleSizes = {moduleSize};
    else
        node->moduleSizes.clear();
    Archive::ChangeContext context;
    const uint32_t id = Archive::addObject(ShowObjects::NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
    context.commit();
    return int(id);
}

void LayoutShowTest::setDeviceNumber(int nodeId, uint16_t number)
{
    Archive::ChangeContext context;
    const auto copy = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeId)));
    copy->currentFeatureValues[0] = numberBytes(number);
    context.commit();
}

uint32_t LayoutShowTest::deviceNumber(uint64_t address) const
{
    const auto node = nodeAt(address);
    // The fallback lies outside 16 bits, so it cannot be mistaken for a real number.
    return node ? node->featureUInt16(true) : 0xFFFFFFFF;
}

int LayoutShowTest::fixtureCount() const
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::FixtureDirectoryId);
    return directory ? int(directory->map.size()) : 0;
}

void LayoutShowTest::choosePanel(Layout::Properties &properties) const
{
    properties.selectedTypeKeys = {SmallShow::kPanelKey};
    properties.fixtureSize = QSizeF(160, 80);
}

} // namespace LayoutTest
