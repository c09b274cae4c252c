#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

// Value syntax of device-type files: C-locale numbers, white space allowed around
// them, nothing else. Every parser answers empty for text it does not accept.
namespace DeviceTypeValues {

// Decimal without sign (a '+' is accepted, a '-' is not), at most maxValue.
std::optional<uint64_t> parseUnsigned(QStringView text, uint64_t maxValue);
inline std::optional<uint64_t> parseUInt16(QStringView text) { return parseUnsigned(text, 0xFFFF); }
inline std::optional<uint64_t> parseUInt32(QStringView text) { return parseUnsigned(text, 0xFFFFFFFF); }
std::optional<int64_t> parseInt64(QStringView text);
// Finite C-locale real number with optional exponent.
std::optional<double> parseReal(QStringView text);
// 32-bit hexadecimal, digits in either case, optional "0x" prefix.
std::optional<uint32_t> parseHex32(QStringView text);

} // namespace DeviceTypeValues
