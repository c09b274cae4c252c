#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

// One numbered setting or read-out of a device. Values travel as 1, 2 or 4
// big-endian bytes.
class FixtureFeature
{
public:
    enum Type : int32_t {
        Type_DISCRETE = 0,
        Type_RANGE = 1,
        Type_LABEL = 2,
        Type_VERSION = 3,
        Type_IP_ADDRESS = 4,
        Type_SUBNET_MASK = 5,
    };
    enum Access : uint16_t { Access_READ_ONLY = 0, Access_READ_WRITE = 1, Access_WRITE_ONLY = 2 };
    enum Flag : uint32_t { Flag_EDGE_COMPENSATION_WINDOW = 1u << 0 };

    static constexpr uint8_t INVALID_ID = 255;
    // Marks a range bound or alarm limit that was never given.
    static constexpr int64_t UNSET = std::numeric_limits<int64_t>::max();

    QString name;
    int32_t type = Type_DISCRETE;
    QString unit;
    bool storedInConfig = false;
    uint8_t id = INVALID_ID;
    uint16_t encodeByteCount = 0;
    uint16_t access = Access_READ_ONLY;
    int64_t rangeMin = UNSET;
    int64_t rangeMax = UNSET;
    int64_t encodeMin = UNSET;
    int64_t encodeMax = UNSET;
    QMap<int32_t, QString> enumLabels;
    QMap<QString, int32_t> enumValues;
    std::pair<int64_t, int64_t> alarmLimits{UNSET, UNSET};
    uint32_t flags = 0;

    int32_t getType() const { return type; }
    uint16_t getEncodeByteCount() const { return encodeByteCount; }
    bool isValid() const;

    // "name:type:unit", built once and kept even when the fields change later.
    QString identityText() const;

    static QByteArray encodeValue(int32_t byteCount, int32_t value);
    static std::optional<uint64_t> decodeValue(const QByteArray &bytes);

private:
    mutable QString m_identityText;
};
