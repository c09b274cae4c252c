// Rebuilding the working calibration of a 20-module layer of 1024 entries per module after
// one adjustment, against a memcpy of the same bytes run in the same executable: the
// rebuild should stay within 10 times the copy.
// One edit of the Fixture Adjuster over 60 selected panels through the calibration service,
// against the same edit applied to the 60 layers directly: the service's own share is the
// difference.
#include "appengine/calibration/fixture_tweaker.h"
#include "appengine/calibration/service/calibration_tweaker.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

using namespace Calibration;

namespace {

constexpr int kModules = 20;
constexpr uint32_t kEntries = 1024;

// Fills the factory banks by hand, as if they had been read, so no device is needed. Only the
// factory bank is set; the working data comes from the adjustments applied later.
std::unique_ptr<FixtureTweaker> readLayer()
{
    auto tweaker = std::make_unique<FixtureTweaker>(nullptr, FixtureFeature(), BankValues(), nullptr, kModules,
                                                    kEntries, QString());
    for (int m = 0; m < kModules; ++m) {
        CalibrationPacket& bank = tweaker->moduleCalibration(m).factory;
        bank.allocate(kEntries);
        // Every matrix element gets its own value, so the data is not uniform. For e = 2 and k = 5
        // the element at 1, 2 becomes 23. The largest value, 1023 * 9 + 8 = 9215, fits into 16
        // bits.
        for (uint32_t e = 0; e < kEntries; ++e)
            for (int k = 0; k < 9; ++k)
                bank.setMatrixElement(e, k / 3, k % 3, uint16_t(e * 9 + k));
        // Comes after the last element, when the packet's contents are complete.
        bank.finalise();
    }
    return tweaker;
}

void CopyLayerBaseline(benchmark::State& state)
{
    // Header and entries of all 20 modules, so the copy moves as many bytes as the layer's packets
    // hold.
    const size_t bytes = size_t(kModules) * (CalibrationPacket::kHeaderSize + CalibrationPacket::kEntrySize * kEntries);
    std::vector<uint8_t> from(bytes, 0x5A);
    // Both vectors are written when they are constructed, so the first touch of their memory is
    // not part of the timing.
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Together with ClobberMemory this makes the copied bytes count as used. Without them the
        // compiler could drop the memcpy, as nothing reads its result.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(CopyLayerBaseline)->Unit(benchmark::kMicrosecond);

void RebuildLayerForOneAdjustment(benchmark::State& state)
{
    auto tweaker = readLayer();
    // Applied once outside the loop, so the timed edits meet a layer that already carries another
    // adjustment.
    tweaker->applyAdjustment(-1, {CalibrationAdjustment::RedLevel, 95, 0, 0});
    int32_t offset = 0;
    for (auto _ : state) {
        // The increment comes before the remainder, so the offsets run 1, 2, up to 99, then 0, and
        // two edits in a row never carry the same value.
        tweaker->applyAdjustment(-1, {CalibrationAdjustment::AbsoluteOffset, 1, 1, ++offset % 100});
        benchmark::DoNotOptimize(tweaker->moduleCalibration(kModules - 1).working.entries());
    }
}
BENCHMARK(RebuildLayerForOneAdjustment)->Unit(benchmark::kMicrosecond);

// --- the adjuster's edits over a selection of panels ---------------------------------------

constexpr uint32_t kPanels = 60;
constexpr uint16_t kPanelModulesAcross = 2; // a 32 x 32 panel of four modules of 16 x 16
constexpr uint16_t kPanelPixels = 32;
constexpr uint8_t kCalibrationFeature = 9;

void ensureApplication()
{
    // The service's preview timer wants an application; no event loop runs.
    static int argc = 1;
    static char name[] = "calibration_bench";
    static char* argv[] = {name, nullptr};
    // Created on the first call only, and not at all if the process already has an application,
    // since Qt allows just one.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

// A device that is never asked: the banks are put into the layers by hand.
class QuietDevice : public CalibrationDevice
{
public:
    int sendAndWait(std::vector<uint8_t>, int, std::vector<uint8_t>*) override { return 1; }
    // The same value as the calibModeValue of the first bank in Wall, the factory one: 0x10 * (0 +
    // 1).
    std::optional<std::vector<uint32_t>> layerCalibrationValues() const override { return std::vector<uint32_t>{0x10}; }
    bool writeCalibrationFeature(uint8_t, uint8_t) override { return false; }
};

// A wall of 60 identical panels with ids 0 to 59. All share one template, and each has a device of
// its own.
class Wall : public CalibrationEnvironment
{
public:
    Wall()
    {
        using Bank = FixtureTemplate::CalibrationBank;
        m_type.modulesHorizontal = kPanelModulesAcross;
        m_type.modulesVertical = kPanelModulesAcross;
        FixtureFeature feature;
        feature.name = QStringLiteral("Calibration");
        feature.id = kCalibrationFeature;
        feature.encodeByteCount = 1;
        m_type.features.push_back(feature);
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = kPanelPixels;
        // Must match the id of the feature added above, which is the one the layer's banks refer
        // to.
        layer.colourCalibration.featureId = kCalibrationFeature;
        const uint8_t types[] = {Bank::Type_FACTORY_CALIBRATED, Bank::Type_FIELD_ADJUSTED, Bank::Type_RAM};
        for (int b = 0; b < 3; ++b) {
            Bank bank;
            bank.type = types[b];
            bank.calibModeValue = uint16_t(0x10 * (b + 1));
            // Each module takes 0x2000 bytes and each bank starts on a multiple of 0x10000, so
            // ranges do not overlap. Module 3 of bank 1 begins at 0x16000 and ends at 0x18000,
            // well before bank 2 at 0x20000.
            for (uint32_t m = 0; m < uint32_t(kPanelModulesAcross * kPanelModulesAcross); ++m)
                bank.modules.push_back({uint32_t(b * 0x10000) + m * 0x2000, 0x2000});
            layer.colourCalibration.banks.push_back(bank);
        }
        m_type.layers.push_back(layer);
        for (uint32_t id = 0; id < kPanels; ++id)
            m_devices[id] = std::make_shared<QuietDevice>();
    }

    std::optional<CalibrationFixture> fixture(uint32_t fixtureId) const override
    {
        if (fixtureId >= kPanels)
            return std::nullopt;
        return CalibrationFixture{FixtureTypeKey{}, QStringLiteral("Panel"), 1,
                                  uint32_t(kPanelModulesAcross * kPanelModulesAcross)};
    }
    std::vector<uint32_t> fixtureIds() const override
    {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < kPanels; ++id)
            ids.push_back(id);
        return ids;
    }
    // The key is ignored, as there is only one type. The pointer leads into this object and is
    // valid only while the Wall lives.
    const FixtureTemplate* fixtureTemplate(const FixtureTypeKey&) const override { return &m_type; }
    std::shared_ptr<CalibrationDevice> linkedDevice(uint32_t fixtureId) const override
    {
        // An unknown id gives a null pointer, not an exception.
        const auto found = m_devices.find(fixtureId);
        return found == m_devices.end() ? nullptr : found->second;
    }
    QString fixtureNumberText(uint32_t fixtureId) const override { return QString::number(fixtureId) + QStringLiteral(": "); }

private:
    FixtureTemplate m_type;
    std::map<uint32_t, std::shared_ptr<CalibrationDevice>> m_devices;
};

// The service with every panel selected and its factory banks read.
std::unique_ptr<CalibrationTweaker> selectedWall()
{
    ensureApplication();
    auto service = std::make_unique<CalibrationTweaker>(std::make_unique<Wall>());
    service->activate();
    Pylon::bitvector panels(kPanels);
    for (uint32_t id = 0; id < kPanels; ++id)
        panels.set(id, true);
    service->onSelectionChanged({}, {{CalibrationTweaker::kFixtureArray, panels}});
    // The quiet device delivers no bank data, so the factory banks are filled here with the
    // pattern of readLayer(). A panel for which the service has no layer is passed over.
    for (uint32_t id = 0; id < kPanels; ++id) {
        FixtureTweaker* layer = service->fixtureTweaker(id, 0);
        for (int m = 0; layer && m < layer->moduleCount(); ++m) {
            CalibrationPacket& bank = layer->moduleCalibration(m).factory;
            bank.allocate(layer->entriesPerModule());
            for (uint32_t e = 0; e < layer->entriesPerModule(); ++e)
                for (int k = 0; k < 9; ++k)
                    bank.setMatrixElement(e, k / 3, k % 3, uint16_t(e * 9 + k));
            bank.finalise();
        }
        if (layer)
            layer->setInitialBank(0);
    }
    return service;
}

void AdjustSelectedPanelsDirectly(benchmark::State& state)
{
    const auto service = selectedWall();
    // Looked up once before the loop, so that finding the layers is not charged to the direct
    // edit. The service owns them and has to outlive these pointers.
    std::vector<FixtureTweaker*> layers;
    for (uint32_t id = 0; id < kPanels; ++id)
        layers.push_back(service->findFixtureTweaker(id, 0));
    int32_t level = 0;
    for (auto _ : state) {
        // The remainder binds tighter than the sum: levels run from 51 to 99, then 50, so each
        // edit differs from the one before.
        const CalibrationAdjustment edit{CalibrationAdjustment::RedLevel, 50 + ++level % 50, 0, 0};
        for (FixtureTweaker* layer : layers)
            layer->applyAdjustment(-1, edit);
        benchmark::DoNotOptimize(layers.back()->moduleCalibration(0).working.entries());
    }
}
BENCHMARK(AdjustSelectedPanelsDirectly)->Unit(benchmark::kMicrosecond);

// Uses the same wall and the same series of levels as the direct variant, so the two times can be
// subtracted. The lookup in the last line is timed too, but it is one call against 60 edited
// layers.
void AdjustSelectedPanelsThroughTheService(benchmark::State& state)
{
    const auto service = selectedWall();
    int32_t level = 0;
    for (auto _ : state) {
        const CalibrationAdjustment edit{CalibrationAdjustment::RedLevel, 50 + ++level % 50, 0, 0};
        service->applyAdjustments({edit});
        benchmark::DoNotOptimize(service->findFixtureTweaker(kPanels - 1, 0)->moduleCalibration(0).working.entries());
    }
}
BENCHMARK(AdjustSelectedPanelsThroughTheService)->Unit(benchmark::kMicrosecond);

} // namespace
