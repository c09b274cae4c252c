#pragma once
// Tells the device network whether a feature value a device reports agrees with what
// the controller asked of it: test pattern, test-pattern intensity, identify and DMX
// override, by the device's fixture type. Everything else is accepted.

#include "network_comms/controller/device_feature_validator.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

class FixtureLibrary;

namespace ShowObjects {
class Node;
}

namespace Kel {

// The test pattern the set-up view has told a device to show.
struct TestPatternState {
    uint8_t intensity = 0;
    int pattern = 0;
    bool active = false;
};

// Narrow reads of the subsystems that know the state; each answers "nothing known"
// until its subsystem installs its own.
class DeviceTestPatterns {
public:
    virtual ~DeviceTestPatterns();
    // Keyed by the device's 64-bit network address.
    virtual std::optional<TestPatternState> patternState(uint64_t deviceAddress) const;
};

class DmxOverrides {
public:
    virtual ~DmxOverrides();
    virtual bool isFixtureOverridden(uint32_t fixtureId) const;
};

class AssociationController {
public:
    virtual ~AssociationController();
    // -1 when the node drives no fixture.
    virtual int32_t fixtureForNode(int32_t nodeObjectId) const;
};

class FeatureValidator : public DeviceFeatureValidator {
public:
    // Null services behave as the defaults above; a null library uses the program's.
    FeatureValidator(std::shared_ptr<DeviceTestPatterns> testPatterns, std::shared_ptr<DmxOverrides> overrides,
                     const AssociationController* associations, const FixtureLibrary* library);

    bool validate(const ShowObjects::Node& node, uint8_t featureId, const QByteArray& value) override;

private:
    std::shared_ptr<DeviceTestPatterns> m_testPatterns;
    std::shared_ptr<DmxOverrides> m_overrides;
    const AssociationController* m_associations;
    const FixtureLibrary* m_library;
};

}  // namespace Kel
