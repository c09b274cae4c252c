#pragma once

#include "fixture_library/configuration_options.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

class FixtureFeature;

// Codecs between user-level values (on/off, one of six choices, a percentage, a
// position in a range) and the encoded bytes of a device feature. Decoders answer
// empty when the bytes are not a 1, 2 or 4-byte value.

std::optional<bool> decodeFeatureFlag(const QByteArray &bytes, uint32_t onValue);
QByteArray encodeFeatureFlag(bool on, const ConfigurationOptions::OnOffValues &values,
                             const FixtureFeature &feature);

std::optional<uint8_t> decodeFeatureEnum(const QByteArray &bytes,
                                         const std::array<uint32_t, 6> &choices);
QByteArray encodeFeatureChoice(uint32_t index, const std::array<uint32_t, 6> &choices,
                               const FixtureFeature &feature);

std::optional<uint8_t> decodeFeatureRange(const QByteArray &bytes, const FixtureFeature &feature);
QByteArray encodeFeaturePercent(uint8_t percent, const FixtureFeature &feature);

std::optional<bool> featureValueToBool(const QByteArray &bytes);
QByteArray featureByte(uint8_t value);
