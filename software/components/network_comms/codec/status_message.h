#pragma once
// The device status a unit sends in answer to a poll: one 44-byte entry per device, in
// version 1.1 followed by the device's 2296-byte topology block.
#include "network_comms/codec/node_packet_header.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr size_t kDeviceStatusEntrySize = 44;
constexpr size_t kTopologyBlockSize = 2296;
constexpr size_t kStatusRecordSizeOneOne = kDeviceStatusEntrySize + kTopologyBlockSize;
constexpr size_t kTopologyLinkSize = 9;

struct TopologyLink {
    uint8_t flags = 0;
    uint64_t linkId = 0;
    bool leadsDownstream() const { return (flags & 0x03) != 0; }
};

struct DeviceStatusEntry {
    uint16_t manufacturerId = 0;
    uint16_t seriesId = 0;
    uint16_t productId = 0;
    MacAddress ownerMac{};
    int8_t temperature = 0;
    uint8_t portByte = 0;
    uint64_t linkA = 0;
    uint64_t linkB = 0;
    uint64_t featureMask = 0; // little-endian on the wire
    uint16_t lastFeatureSequence = 0;
    uint8_t flags = 0;

    // The entry's 44 bytes, as the controller keeps them for later steps.
    std::array<uint8_t, kDeviceStatusEntrySize> raw{};

    bool acceptsCurves() const { return flags & 0x01; }
    bool acceptsColourTargets() const { return flags & 0x02; }
    bool ownerIsNone() const { return ownerMac == MacAddress{}; }

    static DeviceStatusEntry read(const uint8_t* entry);
};

// Port byte: B in bits 0..2, A in bits 4..6.
struct PortState {
    static bool portBHasLink(uint8_t portByte) { return (portByte & 0x03) != 0; }
    static bool portBUpstream(uint8_t portByte) { return (portByte & 0x04) != 0; }
    static bool portAHasLink(uint8_t portByte) { return (portByte & 0x30) != 0; }
    static bool portAUpstream(uint8_t portByte) { return (portByte & 0x40) != 0; }
};

struct StatusRecord {
    NodeAddress address;
    DeviceStatusEntry entry;
    bool hasTopology = false;
    const uint8_t* topologyBlock = nullptr; // 2296 bytes inside the message, version 1.1 only
};

// The valid links of a topology block (its first byte counts them, at most 255).
std::vector<TopologyLink> readTopologyBlock(const uint8_t* block);

// Splits a received status into its device records. Version 0x10 takes 44-byte entries, 0x11
// 2340-byte records; a length that is no whole number of them gives nothing. Range 0..255 is
// one record for the whole unit. Other versions give nothing.
std::vector<StatusRecord> splitStatus(const NodeMessageView& message, const uint8_t* sourceMac);
