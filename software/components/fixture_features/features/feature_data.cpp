/*
 * Converts feature values between the bytes a device uses and the value a table row shows. The
 * static displayValue functions turn bytes into a QVariant, which is invalid for a number that
 * does not decode. The encodeValue methods turn the row's merged value into bytes for one device,
 * looked up by its id in the per-device maps, and an empty array means there is nothing to write.
 * Numbers go out through pack; text is fitted to the device's width here.
 */
#include "fixture_features/features/feature_data.h"

#include "show_objects/fixture_library/fixture_feature.h"

#include <cmath>

namespace {

// Doubles outside this window do not fit a 64-bit integer.
constexpr double kInt64Limit = 9.2e18;

// Casting a double that is not finite or does not fit is undefined in C++, so such values give no
// result instead.
std::optional<int64_t> toInt64(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= kInt64Limit)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// Keeps the low 32 bits: 0xFFFFFFFF reaches the encoder as -1, the same bit pattern.
QByteArray pack(uint16_t byteCount, uint64_t number)
{
    return FixtureFeature::encodeValue(byteCount, static_cast<int32_t>(static_cast<uint32_t>(number)));
}

} // namespace

FeatureData::~FeatureData() = default;

uint16_t FeatureData::byteCount(uint32_t nodeId) const
{
    const auto it = nodes.find(nodeId);
    return it == nodes.end() ? 0 : it->second.encodeByteCount;
}

QVariant DiscreteFeatureData::displayValue(const QMap<int32_t, QString> &labels, const QByteArray &bytes)
{
    const std::optional<uint64_t> number = FixtureFeature::decodeValue(bytes);
    if (!number)
        return {};
    // The label keys are signed 32-bit, so the decoded number is brought to that type before the
    // lookup.
    const auto it = labels.constFind(static_cast<int32_t>(*number));
    return it == labels.constEnd() ? QVariant() : QVariant(*it);
}

QByteArray DiscreteFeatureData::encodeValue(uint32_t nodeId) const
{
    if (!value.isValid() || nodes.count(nodeId) == 0)
        return {};
    const auto label = labels.find(value.toString());
    if (label == labels.end())
        return {};
    // The same label can stand for a different raw value on another device, hence the second
    // lookup by id.
    const auto raw = label->second.find(nodeId);
    if (raw == label->second.end())
        return {};
    return pack(byteCount(nodeId), static_cast<uint32_t>(raw->second));
}

RangeFeatureData::Range RangeFeatureData::Range::of(const FixtureFeature &feature)
{
    return {feature.rangeMin, feature.rangeMax, feature.encodeMin, feature.encodeMax};
}

bool RangeFeatureData::Range::usable() const
{
    // An unset bound cannot be scaled, and two equal bounds would make one of the conversions
    // divide by zero.
    const int64_t unset = FixtureFeature::UNSET;
    return rangeMin != unset && rangeMax != unset && encodeMin != unset && encodeMax != unset
        && rangeMin != rangeMax && encodeMin != encodeMax;
}

QVariant RangeFeatureData::displayValue(const Range &range, const QByteArray &bytes)
{
    const std::optional<uint64_t> number = FixtureFeature::decodeValue(bytes);
    if (!number || !range.usable())
        return {};
    // With a range of 0 to 100 encoded as 0 to 255, raw 128 gives 100 * 128 / 255 = 50.2, shown as
    // 50.
    const double scaled = double(range.rangeMax - range.rangeMin) * (double(*number) - double(range.encodeMin))
        / double(range.encodeMax - range.encodeMin);
    const std::optional<int64_t> result = toInt64(double(range.rangeMin) + std::round(scaled));
    return result ? QVariant(qint64(*result)) : QVariant();
}

QByteArray RangeFeatureData::encodeValue(uint32_t nodeId) const
{
    const auto range = nodeToRange.find(nodeId);
    if (!value.isValid() || range == nodeToRange.end() || !range->second.usable())
        return {};
    bool ok = false;
    const qint64 requested = value.toLongLong(&ok);
    if (!ok)
        return {};
    const Range &r = range->second;
    // A range may run downwards, for example from 100 to 0, but std::clamp needs its lower bound
    // first.
    const int64_t low = std::min(r.rangeMin, r.rangeMax);
    const int64_t high = std::max(r.rangeMin, r.rangeMax);
    const int64_t v = std::clamp<int64_t>(requested, low, high);
    // Rounds down, where displayValue rounds to nearest. With 0 to 100 encoded as 0 to 255, 50
    // gives 127.5 and is sent as 127, which reads back as 49.8 and shows as 50 again.
    const double raw = std::floor(double(r.encodeMax - r.encodeMin) / double(r.rangeMax - r.rangeMin)
                                      * (double(v) - double(r.rangeMin))
                                  + double(r.encodeMin));
    const std::optional<int64_t> packed = toInt64(raw);
    if (!packed)
        return {};
    return pack(byteCount(nodeId), static_cast<uint64_t>(*packed));
}

QVariant LabelFeatureData::displayValue(const QByteArray &bytes)
{
    // Text that fills the whole field has no zero byte, so then all the bytes are taken.
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

QByteArray LabelFeatureData::encodeValue(uint32_t nodeId) const
{
    if (!value.isValid() || nodes.count(nodeId) == 0)
        return {};
    const int size = byteCount(nodeId);
    QByteArray bytes = value.toString().toUtf8();
    if (bytes.size() > size) {
        // Cut before a character that does not fit whole: no half character reaches the device.
        int end = size;
        // Steps back over UTF-8 continuation bytes. With size 4, "abcé" takes five bytes and index
        // 4 is the second byte of é, so end drops to 3 and "abc" plus one zero is sent.
        while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
            --end;
        bytes.truncate(end);
    }
    bytes.append(QByteArray(size - bytes.size(), '\0')); // resize() would leave the padding undefined
    return bytes;
}

QVariant IpAddressFeatureData::displayValue(const QByteArray &bytes)
{
    const std::optional<uint64_t> number = FixtureFeature::decodeValue(bytes);
    // The 64-bit result keeps addresses from 0x80000000 up positive.
    return number ? QVariant(qint64(*number)) : QVariant();
}

QByteArray IpAddressFeatureData::encodeValue(uint32_t nodeId) const
{
    if (!value.isValid() || nodes.count(nodeId) == 0)
        return {};
    return pack(byteCount(nodeId), static_cast<uint32_t>(value.toLongLong()));
}

bool IpAddressFeatureData::isSubnetMask(uint32_t value)
{
    // With these two cases gone, inverted + 1 cannot wrap. 0xFFFFFF00 gives 0xFF & 0x100 = 0 and
    // passes; 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100, which is not 0, and fails.
    if (value == 0 || (value & 1u) != 0)
        return false;
    const uint32_t inverted = ~value;
    // The clear bits must be one run at the bottom: inverted + 1 is then a power of two.
    return (inverted & (inverted + 1)) == 0;
}

void registerFeatureDataTypes()
{
    // The initialiser of a local static runs once, so later calls do nothing.
    static const bool registered = [] {
        qRegisterMetaType<DiscreteFeatureData>("DiscreteFeatureData");
        qRegisterMetaType<RangeFeatureData>("RangeFeatureData");
        qRegisterMetaType<LabelFeatureData>("LabelFeatureData");
        qRegisterMetaType<IpAddressFeatureData>("IpAddressFeatureData");
        return true;
    }();
    Q_UNUSED(registered);
}
