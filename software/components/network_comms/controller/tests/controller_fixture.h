#pragma once
// A node controller on fake links, an archive for its Nodes, fixture types in the library,
// and device-side messages written byte by byte from the protocol tables.
#include "fake_node_link.h"

#include "network_comms/controller/node_controller.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/log.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ControllerTest {

const MacAddress kOwnMac{0x02, 0, 0, 0, 0, 0x01};
const MacAddress kOtherController{0x02, 0, 0, 0, 0, 0x99};
const MacAddress kUnit{0x00, 0x1B, 0xC5, 0x00, 0x00, 0x10};
const FixtureTypeKey kBridgeType{7, 1, 1, 0};
const FixtureTypeKey kPanelType{7, 2, 1, 0};
const FixtureTypeKey kOtherPanelType{7, 2, 2, 0};

struct Entry
{
    FixtureTypeKey type = kPanelType;
    MacAddress owner{};
    int8_t temperature = 20;
    uint8_t portByte = 0;
    uint64_t linkA = 0;
    uint64_t linkB = 0;
    uint64_t mask = 0;
    uint16_t sequence = 0;
    uint8_t flags = 0x03;
};

// The bridge and the two panel types, with features 0, 1, 2, 10, 20 (layer 0 width),
// 21 (layer 0 colour calibration) and 22 (flexible pixel count), in the process-wide
// fixture library.
void addTestFixtureTypes();

// A version-1.0 status of devices first..first + n - 1 of a unit.
std::vector<uint8_t> statusMessage(uint8_t first, const std::vector<Entry>& entries);
// A feature read response of one device: records of (id, value bytes).
std::vector<uint8_t> featureResponse(uint8_t device, const std::vector<std::pair<uint8_t, QByteArray>>& records);

class ControllerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the controller's interfaces for these adapters and starts it.
    void startOn(const std::vector<int>& adapters);
    // The unit's bridge and device 1 discovered and registered with the given values.
    int discover(uint8_t device, const Entry& entry = Entry(), const std::vector<std::pair<uint8_t, QByteArray>>& values = {});
    void receive(const std::vector<uint8_t>& message, int adapter = 0, const MacAddress& from = kUnit);
    void status(uint8_t device, const Entry& entry, int adapter = 0) { receive(statusMessage(device, {entry}), adapter); }
    // The reads waiting go out, and the device answers its own with these records.
    void answer(uint8_t device, const std::vector<std::pair<uint8_t, QByteArray>>& records)
    {
        controller->onSendQueueTimer();
        receive(featureResponse(device, records));
    }
    Archive::TypedObjectPtr<ShowObjects::Node> node(int nodeId) const;
    static NodeAddress device(uint8_t index) { return NodeAddress(kUnit, index, index); }
    FakeNodeLink& link(int adapter = 0) { return *m_links.at(adapter); }

    NodeController* controller = nullptr;
    std::map<int, std::shared_ptr<FakeNodeLink>> m_links;
    uint64_t ticks = 1000;
    static std::vector<std::pair<uint32_t, std::string>> logLines;

private:
    static void logSink(uint32_t priority, int64_t, const char* text, void*);
};

} // namespace ControllerTest
