/*
 * Packs a four-part type identity into one 64-bit number and back. Equality and the null test use
 * that number, while ordering and text go through the separate fields.
 */
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <tuple>

// Identity of a fixture type. Ordered field by field; its 64-bit form lays the four
// fields out little-endian in declaration order.
struct FixtureTypeKey
{
    uint16_t manufacturerId = 0;
    uint16_t seriesId = 0;
    uint16_t productId = 0;
    uint16_t variant = 0;

    static FixtureTypeKey fromUInt64(uint64_t value)
    {
        return {uint16_t(value), uint16_t(value >> 16), uint16_t(value >> 32), uint16_t(value >> 48)};
    }
    uint64_t toUInt64() const
    {
        // Each field is widened before its shift, because shifting a promoted int by 32 or 48
        // would be undefined. Fields 1, 2, 3, 0 give 0x0000000300020001.
        return uint64_t(manufacturerId) | (uint64_t(seriesId) << 16) | (uint64_t(productId) << 32)
            | (uint64_t(variant) << 48);
    }
    bool isNull() const { return toUInt64() == 0; }
    QString toString() const
    {
        return QStringLiteral("%1.%2.%3.%4").arg(manufacturerId).arg(seriesId).arg(productId).arg(variant);
    }

    bool operator==(const FixtureTypeKey &o) const { return toUInt64() == o.toUInt64(); }
    bool operator!=(const FixtureTypeKey &o) const { return !(*this == o); }
    bool operator<(const FixtureTypeKey &o) const
    {
        return std::tie(manufacturerId, seriesId, productId, variant)
            < std::tie(o.manufacturerId, o.seriesId, o.productId, o.variant);
    }
};

Q_DECLARE_METATYPE(FixtureTypeKey)
