#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include "pylon_core/version/software_version.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QSize>
#include <QVector>
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class FixtureLibrary;

namespace ShowObjects {

using FirmwareRecord = std::array<uint8_t, 8>;

// The two firmware compatibility bytes at the start of a firmware record.
namespace VersionPair {
uint32_t matched(const FirmwareRecord& r);
bool isMatchedSet(const FirmwareRecord& r);
bool isMatchedZero(const FirmwareRecord& r);
bool isUnset(const FirmwareRecord& r);
bool isMismatch(const FirmwareRecord& r);
FirmwareRecord maskedCopy(const FirmwareRecord& r);
}  // namespace VersionPair

// Values written to a device and not yet confirmed: the newest first in `value`, and every
// write still waiting with its sequence number, oldest first.
struct PendingFeatureWrite {
    QByteArray value;
    std::vector<std::pair<uint16_t, QByteArray>> writes;
    // The device read back what it held before `value` was written: `value` is written again
    // (with no write listed here) and stays pending until the device takes it or it is given up.
    // What follows the device's number (the fixture it drives) follows this value meanwhile.
    bool writtenAgain = false;

    void append(uint16_t sequence, const QByteArray& bytes)
    {
        writes.emplace_back(sequence, bytes);
        value = bytes;
    }
    // Drops the oldest write; false when none is left.
    bool removeOldest()
    {
        if (!writes.empty())
            writes.erase(writes.begin());
        if (writes.empty())
            return false;
        value = writes.back().second;
        return true;
    }
};

// One discovered device; a run-time object that is never written to a show.
class Node : public ObjectBase {
public:
    enum Flag : uint32_t {
        Flag_ACCEPTS_CURVES = 0x1,
        Flag_ACCEPTS_COLOUR_TARGETS = 0x2,
        Flag_FIRMWARE_OLDER = 0x100,
        Flag_FIRMWARE_NEWER = 0x200,
        Flag_JOINED_ELSEWHERE = 0x800,
        // A value written to it was given up unconfirmed (it was read again); cleared once it
        // takes a write again.
        Flag_WRITE_NOT_TAKEN = 0x1000,
        // Its unit dropped what it was sent, which is sent again: owed until the unit takes a
        // write, or nothing is left to send it.
        Flag_STATE_OWED = 0x2000,
    };

    Node() = default;
    Node(const FirmwareRecord& firmware, int32_t number, const FixtureTypeKey& type, const FixtureLibrary& library);

    void read(InStream&) override {}
    void write(OutStream&) const override {}
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    QByteArray featureValue(uint8_t id, bool includePending) const;
    uint32_t featureInt(uint8_t id) const;
    uint32_t featureUInt16(bool includePending) const;
    QString serialNumberText() const;
    Pylon::SoftwareVersion firmwareVersion() const;
    uint64_t totalPixels() const;
    uint32_t layerCalibrationValue(int layer) const;
    uint32_t layerWidthValue(int layer) const;
    uint32_t layerHeightValue(int layer) const;

    FirmwareRecord firmware{};
    uint64_t reserved = 0;
    int32_t number = 0;
    FixtureTypeKey typeKey;
    QString name;
    uint32_t statusFlags = 0;
    uint8_t statusByte = 0;
    uint8_t temperature = 0;
    uint8_t overTemperatureThreshold = 127;
    QVector<QSize> moduleSizes;
    uint32_t layerCount = 0;
    QVector<uint8_t> bytes;
    std::map<uint8_t, QByteArray> currentFeatureValues;
    std::map<uint8_t, PendingFeatureWrite> pendingFeatureValues;
    uint8_t flexiblePixelQuantityFeatureId = 255;
    uint8_t flexiblePixelPitchFeatureId = 255;
    QVector<uint8_t> calibrationFeatureIds;
    QVector<uint8_t> widthFeatureIds;
    QVector<uint8_t> heightFeatureIds;

    // Where the device sits on the device network.
    uint64_t address = 0;        // NodeAddress value
    uint64_t bridgeAddress = 0;  // nearest bridge up its cabling, 0 when none
    int32_t adapterOrdinal = 0;  // position of its adapter among the output adapters
    uint8_t portByte = 0;
    QVector<uint8_t> topologyFlags;
    // Per layer, the variable-size values of the fixture type.
    QVector<uint8_t> variableSizeValues;
};

// Links a fixture (same object id) to the node that drives it; run-time only.
class OnlineFixture : public ObjectBase {
public:
    void read(InStream&) override {}
    void write(OutStream&) const override {}
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    uint32_t nodeId = 0xFFFFFFFF;
    uint32_t associationValue = 0xFFFFFFFF;
};

// The firmware record of the node linked to a fixture. The lookups read the
// committed run-time arrays; a link to a missing node counts as not linked.
using OnlineFixtureLookup = std::function<const OnlineFixture*(uint32_t fixtureId)>;
using NodeLookup = std::function<const Node*(uint32_t nodeId)>;
bool fixtureDeviceFirmware(uint32_t fixtureId, FirmwareRecord& out, const OnlineFixtureLookup& links, const NodeLookup& nodes);

}  // namespace ShowObjects
