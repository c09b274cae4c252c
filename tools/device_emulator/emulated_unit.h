#pragma once
// What one emulated unit (a MAC with an optional bridge and its devices) holds.
#include "wire_bytes.h"

#include <map>
#include <set>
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

// One calibration bank of a layer as the device-type file places it in flash.
struct CalibrationBank {
    std::string type; // "Factory", "FieldAdjusted" or "RAM"
    uint16_t modeValue = 0;
    std::vector<std::pair<uint32_t, uint32_t>> modules; // flash address, size
};

// A layer's calibration as the device-type file describes it: the feature that selects the
// bank the layer runs, and the banks.
struct CalibrationLayer {
    uint8_t featureId = 0;
    std::vector<CalibrationBank> banks;
};

// What an emulated device does to the n-th flash requests of a kind, counted from when the
// rule was set: answer late, not at all, twice, with a failure, or with damaged read data.
struct FlashFault {
    enum Action { Delay, Drop, Fail, Corrupt, Twice };
    int type = 0;          // 8 read, 10 erase, 12 write, 0 any flash request
    uint64_t first = 1;    // 1-based, relative to `base`
    uint64_t count = 1;
    uint64_t base = 0;     // requests of that kind seen before the rule was set
    Action action = Delay;
    int delayMs = 0; // Delay: the answer's; Twice: the copy's, after the answer
    int holdMs = 0;  // Twice: the answer's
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
    // Writes (feature, curve, colour target) to the device are lost: neither applied nor
    // acknowledged, as by a unit that cannot take them.
    bool dropWrites = false;
    // Joins to the device are not taken: its statuses go on naming no owner.
    bool refuseJoin = false;
    bool badCrc = false;
    bool flashMismatch = false;
    // Flash answers repeat the request's address (and, for erase and write, its size) in the
    // bytes the protocol leaves unread; by default those bytes are zero.
    bool flashEcho = false;
    // The cable the device is reached by is reported as leaving it again: its other port
    // and its topology block lead downstream on that same link.
    bool loopedLink = false;

    // From the device-type file named in the unit file; empty without one.
    std::vector<CalibrationLayer> calibration;
    std::vector<FlashFault> flashFaults;
    std::map<int, uint64_t> flashCounts; // by request type (8, 10, 12), and 0 for all

    // The bank layer `layer` runs, from its calibration feature; "-" when none matches.
    std::string runningBank(size_t layer) const;
    // The address of module `module` of the layer's bank of that type; false when the
    // type file has no such bank or module.
    bool bankModule(size_t layer, const std::string& bank, size_t module, uint32_t& address, uint32_t& size) const;
    void loadFlash(uint32_t address, const Bytes& image);
};

struct EmulatedUnit {
    Mac mac{};
    bool statusOneOne = false;
    std::vector<EmulatedDevice> devices; // ascending index; index 0 is the bridge
    // The last write applied: the unit's devices share one write queue, so the unit keeps
    // one sequence and every status entry reports it.
    uint16_t lastSequence = 0;
    bool silent = false;
    // Controllers whose answers from the unit are lost on the way: what they send is applied.
    std::set<Mac> answersLostTo;
    // Messages to the unit lost on the way, by type: how many of the next ones are.
    std::map<uint8_t, int> toLose;
    bool truncateReplies = false;
    bool overlongReplies = false;

    EmulatedDevice* device(int index);
    // Records a write applied to `devices` as acknowledged unless one of them withholds acks.
    void acknowledge(const std::vector<EmulatedDevice*>& devices, uint16_t sequence);
};

// Reads the unit file; false with a reason on any error.
bool loadUnits(const std::string& path, std::vector<EmulatedUnit>& units, std::string& error);
// Reads the layers' calibration banks and the features the type declares from a device-type
// file: each feature's value as a unit starts with it (its EncodeBytes wide, at its range's
// EncodeMin, else 0).
bool loadTypeCalibration(const std::string& path, std::vector<CalibrationLayer>& layers,
                         std::map<uint8_t, Bytes>& declaredFeatures, std::string& error);
// A whole file's bytes; false when it cannot be read.
bool readFile(const std::string& path, Bytes& out);
// "<unit> <device> <read|erase|write|any> <n> <count> <delay:MS|drop|twice|fail|corrupt>" after
// the device part; false with a reason.
bool parseFlashFault(const std::vector<std::string>& words, FlashFault& out, std::string& error);

} // namespace Emu
