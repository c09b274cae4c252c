#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include "pylon_core/version/software_version.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QSize>
#include <QVector>
#include <array>
#include <functional>
#include <map>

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

struct PendingFeatureWrite {
    QByteArray value;
};

// One discovered device; a run-time object that is never written to a show.
class Node : public ObjectBase {
public:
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
