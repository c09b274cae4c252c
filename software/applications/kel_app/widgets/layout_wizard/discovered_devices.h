#pragma once
// The devices the layout wizard can lay out: per output port, the recognised devices no fixture
// uses yet (DiscoveredDevices), and the daisy-chains of those devices that match the chosen
// type and size, in cabling order (DetectedChains).

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QSize>

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

class FixtureLibrary;
class FixtureTemplate;
class LayoutDeviceNetwork;
struct TopologyNode;
namespace ShowObjects {
class Node;
}

namespace Layout {

class Properties;

struct DeviceTypeEntry
{
    FixtureTypeKey typeKey;
    QSize pixelSize;
    bool variableSize = false;

    // One entry per fixed type, and one per pixel size of a variable type.
    bool operator<(const DeviceTypeEntry &other) const;
};

class DiscoveredDevices
{
public:
    DiscoveredDevices(size_t portCount, const LayoutDeviceNetwork *network, const FixtureLibrary *library);

    void scan();

    std::set<FixtureTypeKey> typesOnPort(size_t port) const;
    std::set<FixtureTypeKey> typesOnPorts(const std::vector<size_t> &ports) const;
    std::set<DeviceTypeEntry> variableSizeEntries() const;
    bool hasDevices() const;
    bool hasDevicesOnPort(size_t port) const;
    std::vector<uint64_t> devicesOnPort(size_t port) const;
    size_t portCount() const { return m_portTypes.size(); }

private:
    const LayoutDeviceNetwork *m_network;
    const FixtureLibrary *m_library;
    std::vector<std::set<DeviceTypeEntry>> m_portTypes;
    std::vector<std::vector<uint64_t>> m_portDevices;
};

class DetectedChains
{
public:
    DetectedChains(const LayoutDeviceNetwork *network, const Properties *properties);

    void rebuild();
    std::vector<uint64_t> chain(int index) const;
    int chainCount() const { return int(m_chains.size()); }
    bool hasForks() const { return m_hasForks; }
    bool isEligible(uint64_t address) const;

private:
    bool collect(const TopologyNode &entry, std::vector<uint64_t> *chain, int depth);

    const LayoutDeviceNetwork *m_network;
    const Properties *m_properties;
    bool m_hasForks = false;
    std::vector<std::vector<uint64_t>> m_chains;
    // Bounds the walk of a snapshot that loops or runs deeper than there are devices.
    int m_depthLimit = 0;
    std::unordered_set<uint64_t> m_seen;
};

// Whether the type can be used at the open show's pixel pitch (always in a one-to-one show).
bool suitsShowPixelPitch(const FixtureTemplate &type);

} // namespace Layout
