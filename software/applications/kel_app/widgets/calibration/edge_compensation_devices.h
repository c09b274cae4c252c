#pragma once
// What the edge compensation panel needs of the show and the devices: a fixture's type, the
// type's description, the value a fixture's device holds for a feature, and a feature write
// to that device. The program reads the archive and writes through the node controller.
#include "show_objects/fixture_library/fixture_template.h"

#include <QByteArray>

#include <optional>

class EdgeCompensationDevices
{
public:
    virtual ~EdgeCompensationDevices();

    virtual std::optional<FixtureTypeKey> fixtureType(uint32_t fixtureId) const = 0;
    virtual const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const = 0;
    // None when the fixture has no device or the device reports no value.
    virtual std::optional<QByteArray> featureValue(uint32_t fixtureId, uint8_t featureId) const = 0;
    virtual bool hasDevice(uint32_t fixtureId) const = 0;
    // Sent only when the device reports the feature and the value changes; never stored.
    virtual void writeFeature(uint32_t fixtureId, uint8_t featureId, const QByteArray& value) = 0;
};

class ProgramEdgeCompensationDevices : public EdgeCompensationDevices
{
public:
    std::optional<FixtureTypeKey> fixtureType(uint32_t fixtureId) const override;
    const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const override;
    std::optional<QByteArray> featureValue(uint32_t fixtureId, uint8_t featureId) const override;
    bool hasDevice(uint32_t fixtureId) const override;
    void writeFeature(uint32_t fixtureId, uint8_t featureId, const QByteArray& value) override;
};
