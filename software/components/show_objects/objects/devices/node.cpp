/*
 * Answers questions about a discovered device from its raw feature bytes and firmware record.
 * Getters go through featureValue, which can prefer a value still waiting for confirmation over
 * the one last read, and then decode the bytes with the highest byte first. Feature id 255 marks a
 * feature that is not assigned and reads as 0.
 */
#include "show_objects/objects/devices/node.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>

namespace ShowObjects {

namespace VersionPair {
// The failure value lies outside the range of a byte, so {0, 0} gives 0 and stays distinct from
// {3, 4}, which gives 0xFFFFFFFF.
uint32_t matched(const FirmwareRecord& r) { return r[0] == r[1] ? r[0] : 0xFFFFFFFF; }
bool isMatchedSet(const FirmwareRecord& r) { return r[0] == r[1] && r[0] != 0; }
bool isMatchedZero(const FirmwareRecord& r) { return r[0] == 0 && r[1] == 0; }
bool isUnset(const FirmwareRecord& r) { return r[0] == 255 && r[1] == 0; }
// The unset pair {255, 0} also differs but is not a mismatch; the reverse, {0, 255}, is one.
bool isMismatch(const FirmwareRecord& r) { return r[0] != r[1] && !isUnset(r); }
// Records that differ only in their matched number give equal copies. A pair that is unequal or
// zero gives a record of zeros, dropping the other six bytes too.
FirmwareRecord maskedCopy(const FirmwareRecord& r)
{
    if (!isMatchedSet(r))
        return FirmwareRecord{};
    FirmwareRecord copy = r;
    copy[0] = copy[1] = 0;
    return copy;
}
}  // namespace VersionPair

Node::Node(const FirmwareRecord& fw, int32_t n, const FixtureTypeKey& type, const FixtureLibrary& library)
    : firmware(fw), number(n), typeKey(type)
{
    // The variant is cleared before the lookup, and the node keeps the key in that form.
    typeKey.variant = 0;
    if (const FixtureTemplate* t = library.findTemplate(typeKey)) {
        name = t->name;
        layerCount = uint32_t(t->numLayers());
        moduleSizes = QVector<QSize>(t->numLayers(), QSize(0, 0));
        calibrationFeatureIds = widthFeatureIds = heightFeatureIds = QVector<uint8_t>(t->numLayers(), 255);
    } else {
        // An unknown type has one empty module, while layerCount stays 0 and the id lists stay
        // empty, so the per-layer getters return their fallbacks.
        name = QCoreApplication::translate("Node", "Unknown fixture");
        moduleSizes = {QSize(0, 0)};
    }
}

int32_t Node::typeId() const { return NodeType; }
int32_t OnlineFixture::typeId() const { return OnlineFixtureType; }

QByteArray Node::featureValue(uint8_t id, bool includePending) const
{
    if (includePending) {
        const auto p = pendingFeatureValues.find(id);
        if (p != pendingFeatureValues.end())
            return p->second.value;
    }
    const auto c = currentFeatureValues.find(id);
    return c == currentFeatureValues.end() ? QByteArray() : c->second;
}

uint32_t Node::featureInt(uint8_t id) const
{
    if (id == 255)
        return 0;
    const QByteArray v = featureValue(id, true);
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended. The two bytes 01 2C
    // decode to 300.
    const auto b = [&](int i) { return i < v.size() ? uint32_t(uint8_t(v[i])) : 0u; };
    switch (v.size()) {
    case 0: return 0;
    case 1: return b(0);
    case 2: return (b(0) << 8) | b(1);
    default: return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    }
}

uint32_t Node::featureUInt16(bool includePending) const
{
    const QByteArray v = featureValue(0, includePending);
    // Any length but two gives 0xFFFFFFFF, which no 16-bit value can equal.
    if (v.size() != 2)
        return 0xFFFFFFFF;
    return (uint32_t(uint8_t(v[0])) << 8) | uint8_t(v[1]);
}

QString Node::serialNumberText() const { return QString::fromUtf8(featureValue(1, true)); }

Pylon::SoftwareVersion Node::firmwareVersion() const
{
    const QByteArray v = featureValue(2, true);
    return v.isEmpty() ? Pylon::SoftwareVersion() : Pylon::SoftwareVersion::fromByteArray(v);
}

uint64_t Node::totalPixels() const
{
    uint64_t total = 0;
    // Negative sides count as 0, since a default QSize is -1 by -1 and its product would add a
    // pixel.
    for (const QSize& s : moduleSizes)
        total += uint64_t(std::max(0, s.width())) * uint64_t(std::max(0, s.height()));
    return total;
}

uint32_t Node::layerCalibrationValue(int layer) const
{
    return layer >= 0 && layer < calibrationFeatureIds.size() ? featureInt(calibrationFeatureIds[layer]) : 255;
}

uint32_t Node::layerWidthValue(int layer) const
{
    return layer >= 0 && layer < widthFeatureIds.size() ? featureInt(widthFeatureIds[layer]) : 0;
}

uint32_t Node::layerHeightValue(int layer) const
{
    return layer >= 0 && layer < heightFeatureIds.size() ? featureInt(heightFeatureIds[layer]) : 0;
}

bool fixtureDeviceFirmware(uint32_t fixtureId, FirmwareRecord& out, const OnlineFixtureLookup& links, const NodeLookup& nodes)
{
    // An empty lookup function counts as no link, and `out` is left untouched whenever the result
    // is false.
    const OnlineFixture* link = links ? links(fixtureId) : nullptr;
    if (!link)
        return false;
    const Node* node = nodes ? nodes(link->nodeId) : nullptr;
    if (!node)
        return false;
    out = node->firmware;
    return true;
}

}  // namespace ShowObjects
