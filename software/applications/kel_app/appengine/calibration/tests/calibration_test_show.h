/*
 * Builds an in-memory show that the calibration service can run against without real fixtures.
 * makeType describes a fixture type and the flash layout of its banks, addFixture puts a fixture
 * and its device into a Show, and FakeEnvironment answers the service's lookups from that same
 * Show. Test and environment share the Show through a shared pointer, so a fixture erased or a
 * device swapped in the test is seen at the next lookup. Types have to be in the Show before
 * addFixture is called, since it takes the layer count from them.
 */
#pragma once
// A small show for the calibration service: fixture types with one or four modules, their
// fixtures and an emulated device behind each.
#include "appengine/calibration/service/calibration_environment.h"
#include "fake_calibration_device.h"

#include <map>
#include <memory>

namespace CalibrationTest {

using Bank = FixtureTemplate::CalibrationBank;

inline constexpr uint8_t kFeatureId = 9;
inline constexpr uint32_t kEntries = 4; // per module
inline constexpr uint32_t kRegion = 0x100;
// Calibration feature values of the banks.
inline constexpr uint16_t kFactory = 0x10;
inline constexpr uint16_t kUncalibrated = 0x20;
inline constexpr uint16_t kField = 0x30;
inline constexpr uint16_t kRam = 0x40;

// Type 1: one module, two layers (layer 1 lists only two banks). Type 4: four modules.
inline FixtureTemplate makeType(uint32_t modules, bool secondLayer)
{
    FixtureTemplate type;
    type.typeKey = FixtureTypeKey{};
    type.modulesHorizontal = modules;
    type.modulesVertical = 1;
    FixtureFeature feature;
    feature.name = QStringLiteral("Calibration");
    feature.id = kFeatureId;
    feature.encodeByteCount = 1;
    feature.enumValues.insert(QStringLiteral("Uncalibrated"), kUncalibrated);
    type.features.push_back(feature);
    for (int l = 0; l < (secondLayer ? 2 : 1); ++l) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = uint16_t(2 * modules);
        layer.verticalPixels = 2;
        layer.colourCalibration.featureId = kFeatureId;
        const uint8_t types[] = {Bank::Type_FACTORY_CALIBRATED, Bank::Type_FIELD_ADJUSTED, Bank::Type_RAM};
        for (int b = 0; b < (l == 0 ? 3 : 2); ++b) {
            Bank bank;
            bank.type = types[b];
            // Feature value that selects this bank, 0x10 * (type + 1): type 3 yields 0x40, which
            // is kRam.
            bank.calibModeValue = uint16_t(0x10 * (types[b] + 1));
            // Layers lie 0x4000 apart, banks 0x1000 and modules 0x100: layer 0's RAM bank starts
            // at 0x2000, and module 3 of its field adjusted bank at 0x1300. Tests use such
            // addresses as literals, so a change here breaks them.
            for (uint32_t m = 0; m < modules; ++m)
                bank.modules.push_back({uint32_t(l * 0x4000 + b * 0x1000) + m * kRegion, kRegion});
            layer.colourCalibration.banks.push_back(bank);
        }
        type.layers.push_back(layer);
    }
    return type;
}

struct Show
{
    std::map<uint32_t, Calibration::CalibrationFixture> fixtures;
    std::map<uint32_t, std::shared_ptr<FakeCalibrationDevice>> devices;
    std::map<int, FixtureTemplate> types; // by product id
};

class FakeEnvironment : public Calibration::CalibrationEnvironment
{
public:
    explicit FakeEnvironment(std::shared_ptr<Show> show) : m_show(std::move(show)) {}
    std::optional<Calibration::CalibrationFixture> fixture(uint32_t id) const override
    {
        const auto it = m_show->fixtures.find(id);
        return it == m_show->fixtures.end() ? std::nullopt : std::optional<Calibration::CalibrationFixture>(it->second);
    }
    std::vector<uint32_t> fixtureIds() const override
    {
        std::vector<uint32_t> ids;
        for (const auto& f : m_show->fixtures)
            ids.push_back(f.first);
        return ids;
    }
    const FixtureTemplate* fixtureTemplate(const FixtureTypeKey& key) const override
    {
        // Just the product id takes part in the lookup. The pointer goes into the map, so a test
        // that edits the type in place changes what is read through it.
        const auto it = m_show->types.find(key.productId);
        return it == m_show->types.end() ? nullptr : &it->second;
    }
    std::shared_ptr<Calibration::CalibrationDevice> linkedDevice(uint32_t id) const override
    {
        const auto it = m_show->devices.find(id);
        return it == m_show->devices.end() ? nullptr : it->second;
    }
    QString fixtureNumberText(uint32_t id) const override { return QString::number(id) + QStringLiteral(": "); }

private:
    std::shared_ptr<Show> m_show;
};


// Nine values per entry fit within the step of 16, so the coefficients of a bank all differ: entry
// 2, element 5 gives 0x8025.
inline uint16_t coefficient(uint32_t e, int k) { return uint16_t(0x8000 + 16 * e + uint32_t(k)); }

// A fixture of type 1 or 4 whose device holds factory banks (and field adjusted ones when
// asked) and runs the bank of feature value `running`.
inline FakeCalibrationDevice& addFixture(Show& show, uint32_t id, int type, uint16_t running = kFactory,
                                         bool fieldBank = false)
{
    Calibration::CalibrationFixture fixture;
    fixture.typeKey.productId = uint16_t(type);
    fixture.name = QStringLiteral("Panel %1").arg(id);
    fixture.layerCount = show.types[type].layers.size();
    fixture.modulesPerPanel = uint32_t(type);
    show.fixtures[id] = fixture;
    auto device = std::make_shared<FakeCalibrationDevice>(0x8000);
    device->layerValues = {running};
    // Without a field bank both base addresses are 0, so the factory image is loaded twice at the
    // same place and 0x1000 stays unwritten.
    for (int l = 0; l < fixture.layerCount; ++l)
        for (int m = 0; m < type; ++m)
            for (uint32_t base : {0u, fieldBank ? 0x1000u : 0u})
                device->load(uint32_t(l * 0x4000) + base + uint32_t(m) * kRegion, makeBankImage(kEntries, coefficient));
    show.devices[id] = device;
    return *device;
}

} // namespace CalibrationTest
