/*
 * Finds the devices that can be laid out and the order in which they are cabled.
 * DiscoveredDevices::scan reads the archive's nodes once and sorts the acceptable ones by output
 * port, and its queries answer from that result until the next scan. DetectedChains::rebuild
 * instead walks the network's topology tree from the root, and collect gathers the eligible
 * devices along each branch into lists. Both treat a node as free when the network's
 * fixtureForNode gives -1.
 */
#include "discovered_devices.h"

#include "layout_device_network.h"
#include "layout_properties.h"

#include "main/show_values.h"

#include "network_comms/controller/discovered_node.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <unordered_set>

namespace Layout {

namespace {

// Both ends are included, and details without a range accept any value.
bool within(const VariableSizeInfo::Details &details, int value)
{
    return !details.hasRange() || (value >= details.minimum && value <= details.maximum);
}

} // namespace

bool suitsShowPixelPitch(const FixtureTemplate &type)
{
    const uint8_t mode = ShowValues::currentInterpolationMode();
    if (mode == ShowObjects::OneToOne || type.numLayers() == 0)
        return true;
    const double pitch = ShowValues::currentPixelPitch();
    // Free scale drops the lower bound but keeps the upper one. At a show pitch of 5, a layer
    // pitch may be 5 to 100, or 0 to 100 in free scale.
    const double low = mode == ShowObjects::FreeScale ? 0.0 : pitch;
    bool allPitchesFit = true;
    bool allPixelShapes = true;
    for (int layer = 0; layer < type.numLayers(); ++layer) {
        // Both axes of each layer must fit, so one pitch out of bounds clears the flag for the
        // whole type.
        for (const double p : {type.layerHorizontalPixelPitch(layer), type.layerVerticalPixelPitch(layer)})
            allPitchesFit = allPitchesFit && p >= low && p <= 20 * pitch;
        const uint16_t shape = type.layerShape(layer);
        allPixelShapes = allPixelShapes
            && (shape == FixtureTemplate::Shape_FLEXIBLE || shape == FixtureTemplate::Shape_SINGLE_PIXEL
                || shape == FixtureTemplate::Shape_FREE_PIXEL);
    }
    // The two tests are not mixed per layer: either all pitches fit, or all layers have one of the
    // exempt shapes.
    return allPitchesFit || allPixelShapes;
}

// Size decides only between two variable entries of the same type: 16 x 8 sorts before 16 x 16.
// Otherwise the key alone decides, so a set keeps a single entry for a fixed type.
bool DeviceTypeEntry::operator<(const DeviceTypeEntry &other) const
{
    if (typeKey != other.typeKey || !variableSize || !other.variableSize)
        return typeKey < other.typeKey;
    if (pixelSize.width() != other.pixelSize.width())
        return pixelSize.width() < other.pixelSize.width();
    return pixelSize.height() < other.pixelSize.height();
}

// The port count is fixed here, as scan empties the per-port containers but does not resize them.
// Network and library are kept as plain pointers and must outlive any later scan.
DiscoveredDevices::DiscoveredDevices(size_t portCount, const LayoutDeviceNetwork *network,
                                     const FixtureLibrary *library)
    : m_network(network)
    , m_library(library)
    , m_portTypes(portCount)
    , m_portDevices(portCount)
{
    scan();
}

// Can be run again at any time: old results are dropped first, so without a library the lists end
// up empty. Without a network no device is taken to be in use.
void DiscoveredDevices::scan()
{
    for (auto &types : m_portTypes)
        types.clear();
    for (auto &devices : m_portDevices)
        devices.clear();
    if (!m_library)
        return;
    auto nodes = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        const ShowObjects::Node &node = *nodes.current();
        if (m_network && m_network->fixtureForNode(int32_t(node.objectId())) != -1)
            continue;
        // The ordinal is used as an index below. With four ports, 0 to 3 pass and other values are
        // skipped.
        if (node.adapterOrdinal < 0 || size_t(node.adapterOrdinal) >= m_portTypes.size())
            continue;
        const FixtureTemplate *type = m_library->findTemplate(node.typeKey);
        if (!type || type->numLayers() == 0)
            continue;
        const bool singlePixel = type->layerShape(0) == FixtureTemplate::Shape_SINGLE_PIXEL;
        const uint8_t category = type->getCategory();
        // Single-pixel types skip both the pitch and the category test.
        if (!singlePixel
            && (!suitsShowPixelPitch(*type)
                || (category != FixtureTemplate::Category_FIXTURE && category != FixtureTemplate::Category_SUB_FIXTURE)))
            continue;
        DeviceTypeEntry entry;
        entry.typeKey = node.typeKey;
        const std::optional<VariableSizeInfo> variable = type->layerVariableSize(0);
        if (variable && variable->isVariable()) {
            // A dimension that the type leaves at 0 is filled in from what the node itself
            // reports.
            QSize size = type->layerPixelSize(0, std::nullopt);
            // Limiting the unsigned value before the cast keeps a huge report from turning
            // negative: 70000 becomes 65535.
            if (size.width() == 0)
                size.setWidth(int(std::min<uint32_t>(node.layerWidthValue(0), 0xFFFF)));
            if (size.height() == 0)
                size.setHeight(int(std::min<uint32_t>(node.layerHeightValue(0), 0xFFFF)));
            // A device that reports no size, or one its type does not allow, offers nothing to lay out.
            if (size.width() <= 0 || size.height() <= 0 || !within(variable->widthDetails, size.width())
                || !within(variable->heightDetails, size.height()))
                continue;
            entry.pixelSize = size;
            entry.variableSize = true;
        }
        // The set merges equal entries while the address list keeps one item per device. Three
        // identical devices on a port give one entry and three addresses, in archive order.
        m_portTypes[size_t(node.adapterOrdinal)].insert(entry);
        m_portDevices[size_t(node.adapterOrdinal)].push_back(node.address);
    }
}

// Sizes are dropped here, so a variable type found as 16 x 16 and 32 x 16 yields one key. A port
// out of range yields an empty set.
std::set<FixtureTypeKey> DiscoveredDevices::typesOnPort(size_t port) const
{
    std::set<FixtureTypeKey> keys;
    if (port < m_portTypes.size())
        for (const DeviceTypeEntry &entry : m_portTypes[port])
            keys.insert(entry.typeKey);
    return keys;
}

std::set<FixtureTypeKey> DiscoveredDevices::typesOnPorts(const std::vector<size_t> &ports) const
{
    std::set<FixtureTypeKey> keys;
    for (const size_t port : ports) {
        const std::set<FixtureTypeKey> onPort = typesOnPort(port);
        keys.insert(onPort.begin(), onPort.end());
    }
    return keys;
}

// The same type and size found on several ports comes out once.
std::set<DeviceTypeEntry> DiscoveredDevices::variableSizeEntries() const
{
    std::set<DeviceTypeEntry> entries;
    for (const auto &types : m_portTypes)
        for (const DeviceTypeEntry &entry : types)
            if (entry.variableSize)
                entries.insert(entry);
    return entries;
}

bool DiscoveredDevices::hasDevices() const
{
    for (const auto &types : m_portTypes)
        if (!types.empty())
            return true;
    return false;
}

bool DiscoveredDevices::hasDevicesOnPort(size_t port) const
{
    return port < m_portTypes.size() && !m_portTypes[port].empty();
}

std::vector<uint64_t> DiscoveredDevices::devicesOnPort(size_t port) const
{
    return port < m_portDevices.size() ? m_portDevices[port] : std::vector<uint64_t>();
}

DetectedChains::DetectedChains(const LayoutDeviceNetwork *network, const Properties *properties)
    : m_network(network)
    , m_properties(properties)
{
}

// Old chains and the fork flag are cleared before the topology is fetched, so a missing network or
// root leaves no stale result.
void DetectedChains::rebuild()
{
    m_chains.clear();
    m_hasForks = false;
    const std::shared_ptr<TopologyNode> root = m_network ? m_network->buildTopology() : nullptr;
    if (!root)
        return;
    int devices = 0;
    // Only the number of nodes matters here, and counting stops at 8192 to bound the depth of the
    // recursion.
    for (auto nodes = Archive::iterate(ShowObjects::NODE_ARRAY_ID); nodes.next() && devices < 8192;)
        ++devices;
    // Children of the root start at depth 1. With three devices the limit is 4, and an entry at
    // depth 5 is not visited.
    m_depthLimit = devices + 1;
    m_seen.clear();
    // Each branch below the root starts its own chain, so several branches here do not count as a
    // fork.
    for (const auto &entry : root->children)
        if (entry)
            collect(*entry, nullptr, 1);
}

std::vector<uint64_t> DetectedChains::chain(int index) const
{
    return index >= 0 && index < int(m_chains.size()) ? m_chains[size_t(index)] : std::vector<uint64_t>();
}

// A device is eligible when it has a node, no fixture uses that node, and it matches the chosen
// properties. The negative check must come before the cast to an unsigned id.
bool DetectedChains::isEligible(uint64_t address) const
{
    if (!m_network || !m_properties)
        return false;
    const int nodeId = m_network->nodeObjectId(address);
    if (nodeId < 0 || m_network->fixtureForNode(nodeId) != -1)
        return false;
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeId));
    return node && m_properties->matchesDevice(*node);
}

bool DetectedChains::collect(const TopologyNode &entry, std::vector<uint64_t> *given, int depth)
{
    // A snapshot deeper than the devices it could hold, or one that loops, is walked no further.
    if (depth > m_depthLimit || !m_seen.insert(entry.address).second)
        return false;
    std::vector<uint64_t> local;
    // Devices go into the caller's chain if one was handed down, otherwise into the local one.
    // Only the call that owns a non-empty local list stores it, so a chain is not stored again by
    // the calls further down.
    std::vector<uint64_t> &chain = given ? *given : local;
    // A chain handed down may already hold upstream devices, so growth is measured against its
    // length on entry.
    const size_t initialLength = chain.size();
    if (isEligible(entry.address))
        chain.push_back(entry.address);
    // This looks at the whole chain, not just this entry. In A, X, B with X not eligible, X still
    // passes the chain on and the result is A, B.
    const bool started = !chain.empty();
    bool continued = false;
    for (const auto &downstream : entry.children) {
        if (!downstream)
            continue;
        // The chain goes to one continuing child only. For A, B, C in a row, A's local list is
        // handed down twice and returns as A, B, C.
        const bool extended = collect(*downstream, started && !continued ? &chain : nullptr, depth + 1);
        if (extended && !local.empty())
            m_chains.push_back(local);
        if (continued && extended) {
            m_hasForks = true;
            return false;
        }
        continued = continued || extended;
    }
    // Nothing downstream continued the chain, so it ends here. A lone eligible device becomes a
    // chain of one.
    if (!continued && !local.empty())
        m_chains.push_back(local);
    return chain.size() > initialLength;
}

} // namespace Layout
