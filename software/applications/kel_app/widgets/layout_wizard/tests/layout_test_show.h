#pragma once
// The small command show with discovered devices: Node objects placed directly, a device
// network whose cabling the test draws and which records every number written to a device.

#include "archive_commands/tests/small_show.h"

#include "layout_device_network.h"
#include "layout_properties.h"

#include "network_comms/controller/discovered_node.h"

#include <map>
#include <memory>
#include <vector>

namespace LayoutTest {

// Device addresses the tests cable up.
constexpr uint64_t A = 0xA0, B = 0xB0, C = 0xC0, D = 0xD0;

class FakeNetwork : public LayoutDeviceNetwork
{
public:
    std::shared_ptr<TopologyNode> buildTopology() const override { return root; }
    int nodeObjectId(uint64_t address) const override;
    int32_t fixtureForNode(int32_t nodeId) const override;
    // Written at once as the number being written, as the node controller does.
    void renumberNode(uint64_t address, uint16_t number) override;

    // Hangs a device below the parent (the root when null).
    TopologyNode *cable(uint64_t address, TopologyNode *parent = nullptr);

    std::shared_ptr<TopologyNode> root = std::make_shared<TopologyNode>();
    std::vector<std::pair<uint64_t, uint16_t>> renumbered;
    std::map<int32_t, int32_t> links;
    std::vector<std::shared_ptr<TopologyNode>> keep;
};

class LayoutShowTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A device of the type reporting the module size on the port; returns its object id.
    int addDevice(uint64_t address, const FixtureTypeKey &type = SmallShow::kPanelKey, QSize moduleSize = QSize(16, 8),
                  int port = 0);
    void setDeviceNumber(int nodeId, uint16_t number);
    uint32_t deviceNumber(uint64_t address) const;
    int fixtureCount() const;
    // Properties chosen for the 16 x 8 test panel.
    void choosePanel(Layout::Properties &properties) const;

    FakeNetwork network;
};

} // namespace LayoutTest
