#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>

class FixtureFeature;

// One row of the feature table: a feature the chosen devices share, its merged value and,
// per device, how that device encodes it. Copies travel to the editors inside a QVariant.
class FeatureData
{
public:
    struct NodeFeature
    {
        uint16_t encodeByteCount = 0;
        uint8_t id = 0;
    };

    virtual ~FeatureData();

    // The feature type code of the row: 0, 1, 2, 4 or 5.
    virtual int32_t type() const = 0;
    // The bytes to write to the device; empty when the value is unset or does not fit it.
    virtual QByteArray encodeValue(uint32_t nodeId) const = 0;

    QString name;
    QString unit;
    int32_t access = 0;
    // Invalid while the devices disagree or none has a value.
    QVariant value;
    // The devices that had a value when the row was built; writes go to exactly these.
    std::map<uint32_t, NodeFeature> nodes;

protected:
    uint16_t byteCount(uint32_t nodeId) const;
};

class DiscreteFeatureData : public FeatureData
{
public:
    int32_t type() const override { return 0; }
    QByteArray encodeValue(uint32_t nodeId) const override;

    // The label the device shows for its raw bytes; invalid when there is none.
    static QVariant displayValue(const QMap<int32_t, QString> &labels, const QByteArray &bytes);

    // Label -> (device -> that device's raw value for it): only labels every device has.
    std::map<QString, std::map<uint32_t, int32_t>> labels;
    std::map<uint32_t, QMap<int32_t, QString>> nodeToDiscrete;
};

class RangeFeatureData : public FeatureData
{
public:
    struct Range
    {
        int64_t rangeMin = 0;
        int64_t rangeMax = 0;
        int64_t encodeMin = 0;
        int64_t encodeMax = 0;

        static Range of(const FixtureFeature &feature);
        // Both ranges set and not empty; anything else converts nothing.
        bool usable() const;
    };

    int32_t type() const override { return 1; }
    QByteArray encodeValue(uint32_t nodeId) const override;

    static QVariant displayValue(const Range &range, const QByteArray &bytes);

    int64_t minimum = 0;
    int64_t maximum = 0;
    std::map<uint32_t, Range> nodeToRange;
};

class LabelFeatureData : public FeatureData
{
public:
    int32_t type() const override { return 2; }
    QByteArray encodeValue(uint32_t nodeId) const override;

    static QVariant displayValue(const QByteArray &bytes);
};

class IpAddressFeatureData : public FeatureData
{
public:
    int32_t type() const override { return mask ? 5 : 4; }
    QByteArray encodeValue(uint32_t nodeId) const override;

    static QVariant displayValue(const QByteArray &bytes);
    // A mask is not 0, has its one bits from the top down and its lowest bit clear.
    static bool isSubnetMask(uint32_t value);

    bool mask = false;
};

Q_DECLARE_METATYPE(DiscreteFeatureData)
Q_DECLARE_METATYPE(RangeFeatureData)
Q_DECLARE_METATYPE(LabelFeatureData)
Q_DECLARE_METATYPE(IpAddressFeatureData)

// Registers the four kinds under their class names; safe to call more than once.
void registerFeatureDataTypes();
