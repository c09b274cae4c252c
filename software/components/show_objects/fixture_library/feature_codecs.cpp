/*
 * Translates between the values a user sets and the raw numbers a device feature holds. Decoding
 * starts in FixtureFeature::decodeValue, which yields an unsigned number that is then compared,
 * looked up or scaled. Encoding picks or computes a number and passes it through encodeRaw, so the
 * feature's own byte count decides the width. The functions keep no state and can be called in any
 * order.
 */
#include "fixture_library/feature_codecs.h"

#include "fixture_library/fixture_feature.h"

#include <cmath>

namespace {

QByteArray encodeRaw(const FixtureFeature &feature, uint32_t raw)
{
    // The cast to signed only fits the parameter type; encodeValue turns it back to unsigned, so
    // the bits survive.
    return FixtureFeature::encodeValue(feature.encodeByteCount, static_cast<int32_t>(raw));
}

} // namespace

std::optional<bool> decodeFeatureFlag(const QByteArray &bytes, uint32_t onValue)
{
    const auto raw = FixtureFeature::decodeValue(bytes);
    if (!raw)
        return std::nullopt;
    // Any readable value other than onValue counts as off, including ones that match no configured
    // off value.
    return *raw == onValue;
}

QByteArray encodeFeatureFlag(bool on, const ConfigurationOptions::OnOffValues &values,
                             const FixtureFeature &feature)
{
    return encodeRaw(feature, on ? values.on : values.off);
}

std::optional<uint8_t> decodeFeatureEnum(const QByteArray &bytes,
                                         const std::array<uint32_t, 6> &choices)
{
    const auto raw = FixtureFeature::decodeValue(bytes);
    if (!raw)
        return std::nullopt;
    // With duplicate choices the lowest index wins. For choices 0, 10, 20, 30, 40, 50 a raw 20
    // gives index 2.
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == *raw)
            return static_cast<uint8_t>(i);
    }
    return std::nullopt;
}

QByteArray encodeFeatureChoice(uint32_t index, const std::array<uint32_t, 6> &choices,
                               const FixtureFeature &feature)
{
    // Index 0 and anything above 5 fall back to the first choice, which also keeps the array
    // access in bounds.
    const uint32_t raw = (index >= 1 && index <= 5) ? choices[index] : choices[0];
    return encodeRaw(feature, raw);
}

std::optional<uint8_t> decodeFeatureRange(const QByteArray &bytes, const FixtureFeature &feature)
{
    const auto raw = FixtureFeature::decodeValue(bytes);
    if (!raw || feature.rangeMin == FixtureFeature::UNSET || feature.rangeMax == FixtureFeature::UNSET)
        return std::nullopt;
    // An empty encode range would divide by zero; such a feature has no position.
    if (feature.encodeMax == feature.encodeMin)
        return std::nullopt;
    const double span = double(feature.rangeMax) - double(feature.rangeMin);
    const double fraction = (double(*raw) - double(feature.encodeMin))
        / (double(feature.encodeMax) - double(feature.encodeMin));
    // With range 10 to 110 and encode range 0 to 255, a raw 128 gives 100 * 0.502, rounded to 50,
    // plus 10, so 60.
    const double position = std::round(span * fraction) + double(feature.rangeMin);
    // Out-of-range doubles cannot be converted; a device value that far off has no position.
    if (!std::isfinite(position) || std::fabs(position) >= 9.2e18)
        return std::nullopt;
    return static_cast<uint8_t>(static_cast<int64_t>(position) & 0xFF);
}

QByteArray encodeFeaturePercent(uint8_t percent, const FixtureFeature &feature)
{
    if (feature.rangeMin == FixtureFeature::UNSET || feature.rangeMax == FixtureFeature::UNSET)
        return QByteArray();
    // The range bounds only gate the call; the percentage scales the encode range. For 0 to 255,
    // 50 percent gives 127.5, sent as 127 because the cast below truncates.
    const float value = float(double(feature.encodeMax) - double(feature.encodeMin)) * (float(percent) / 100.0f)
        + float(feature.encodeMin);
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f)
        return QByteArray();
    // Going through int64_t keeps the two's complement bits of a negative value; converting a
    // negative float straight to unsigned is undefined.
    return encodeRaw(feature, static_cast<uint32_t>(static_cast<int64_t>(value)));
}

std::optional<bool> featureValueToBool(const QByteArray &bytes)
{
    const auto raw = FixtureFeature::decodeValue(bytes);
    if (!raw)
        return std::nullopt;
    return *raw != 0;
}

QByteArray featureByte(uint8_t value)
{
    return QByteArray(1, static_cast<char>(value));
}
