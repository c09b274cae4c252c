#pragma once
// A show's device array, a library of three device types and a device network that
// records the feature writes, shared by the device set-up tests.

#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/main/services/preferences_manager.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace DeviceSetupTest {

enum Feature : uint8_t { PatternFeature = 10, IntensityFeature = 11, IdentifyFeature = 12 };

// Type with identify, type without, a bridge type without pattern features, and a type the
// library does not know.
extern const FixtureTypeKey kIdentifyType;
extern const FixtureTypeKey kPlainType;
extern const FixtureTypeKey kBridgeType;
extern const FixtureTypeKey kUnknownType;

// Node ids and addresses: 1 identify device; 2 a bridge with plain sub-devices 3 and 4;
// 5 a device of the unknown type.
extern const NodeAddress kIdentifyDevice;
extern const NodeAddress kBridge;
extern const NodeAddress kSub1;
extern const NodeAddress kSub2;
extern const NodeAddress kUnknownDevice;

struct Write
{
    uint64_t address;
    uint8_t feature;
    QByteArray value;
    bool force = false;
    // Kept by the device network as the value the device is to hold.
    bool store = false;
    bool operator==(const Write& o) const
    {
        return address == o.address && feature == o.feature && value == o.value && force == o.force
            && store == o.store;
    }
};
std::ostream& operator<<(std::ostream& out, const Write& w);

QByteArray bytes(std::initializer_list<int> values);

// The intensity the devices of the two pattern types report before any pattern.
extern const QByteArray kReportedIntensity;

class RecordingNetwork : public PatternDeviceNetwork
{
public:
    int nodeObjectId(NodeAddress address) const override;
    bool writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value, bool onlyIfReported,
                      bool force, bool store) override;
    std::vector<Write>* writes = nullptr;
};

class PatternFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The writes since the last call.
    std::vector<Write> take();
    void addNode(int id, NodeAddress address, const FixtureTypeKey& type);
    void removeNode(int id);

    std::vector<Write> writes;
    FixtureLibrary library;
    std::unique_ptr<PreferencesManager> preferences;
    std::unique_ptr<DeviceTestPatterns> patterns;
};

} // namespace DeviceSetupTest
