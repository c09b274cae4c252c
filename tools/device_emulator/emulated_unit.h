#pragma once
// What one emulated unit (a MAC with an optional bridge and its devices) holds.
#include "wire_bytes.h"

#include <map>
#include <string>
#include <vector>

namespace Emu {

struct ColourTarget {
    uint32_t luminance = 0xFFFFFFFF;
    std::array<uint16_t, 8> values{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

struct TopologyEntry {
    uint8_t flags = 0;
    uint64_t link = 0;
};

struct EmulatedDevice {
    uint8_t index = 1;
    std::array<uint16_t, 3> typeKey{}; // manufacturer, series, product
    uint8_t flags = 0;
    uint8_t portByte = 0;
    uint64_t linkA = 0, linkB = 0;
    int8_t temperature = 20;
    int layers = 1;
    std::map<uint8_t, Bytes> features; // id -> value; its size is the value's width
    uint64_t pendingMask = 0;          // ids 0..63 the controller should read
    std::vector<TopologyEntry> topology;

    Mac owner{};
    uint32_t curveSelector = 0;
    std::vector<uint16_t> curve;
    std::map<uint32_t, std::vector<uint16_t>> curves; // the last curve of each selector
    std::map<int, ColourTarget> colourTargets; // by layer index, 0-based
    std::map<uint32_t, uint8_t> flash;         // sparse; absent bytes read 0xFF
    int resets = 0;

    // Faults set from the command line. A device withholding acks applies writes but keeps
    // them from advancing its unit's sequence.
    bool withholdAcks = false;
    bool badCrc = false;
    bool flashMismatch = false;
};

struct EmulatedUnit {
    Mac mac{};
    bool statusOneOne = false;
    std::vector<EmulatedDevice> devices; // ascending index; index 0 is the bridge
    // The last write applied: the unit's devices share one write queue, so the unit keeps
    // one sequence and every status entry reports it.
    uint16_t lastSequence = 0;
    bool silent = false;
    bool truncateReplies = false;
    bool overlongReplies = false;

    EmulatedDevice* device(int index);
    // Records a write applied to `devices` as acknowledged unless one of them withholds acks.
    void acknowledge(const std::vector<EmulatedDevice*>& devices, uint16_t sequence);
};

// Reads the unit file; false with a reason on any error.
bool loadUnits(const std::string& path, std::vector<EmulatedUnit>& units, std::string& error);

} // namespace Emu
