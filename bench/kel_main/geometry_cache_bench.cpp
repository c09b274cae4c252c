// The geometry cache at the platform's full scale: 2000 fixtures holding 520000 pixels.

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/plan_services.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <benchmark/benchmark.h>

using namespace ShowObjects;

namespace {

constexpr int kFixtures = 2000;
constexpr int kColumns = 20; // 20 x 13 = 260 pixels a fixture, 520000 in all
constexpr int kRows = 13;

// Rectangular panels; free pixels side by side on their pitch; free pixels a pitch apart,
// which no merging of neighbours can shorten.
enum Layout { Panels = 0, FreePixelsOnPitch = 1, FreePixelsApart = 2 };

// Fixtures side by side in the captured frame; the first one can be shifted.
class Frame : public VideoModuleMapping
{
public:
    double firstShift = 0;
    double moduleSourceX(uint32_t slot, int) const override { return (slot % 50) * 42.0 + (slot == 0 ? firstShift : 0); }
    double moduleSourceY(uint32_t slot, int) const override { return (slot / 50) * 28.0; }
};

// A show of 2000 fixtures in 20 groups; free-pixel types place every pixel on its own.
class FullShow
{
public:
    explicit FullShow(int layout)
    {
        const bool freePixels = layout != Panels;
        const double spacing = layout == FreePixelsApart ? 20.0 : 10.0;
        ShowValues::setCurrentPixelPitch(10.0);
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());

        FixtureTemplate t;
        t.typeKey = FixtureTypeKey{9, 1, 1, 0};
        t.name = QStringLiteral("Panel");
        FixtureTemplate::Layer layer;
        layer.shape = freePixels ? FixtureTemplate::Shape_FREE_PIXEL : FixtureTemplate::Shape_RECTANGLE;
        layer.horizontalPixels = kColumns;
        layer.verticalPixels = kRows;
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10.0;
        if (freePixels) {
            layer.freePixels.realWorldPixels.outline = QSizeF(kColumns * spacing, kRows * spacing);
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kColumns; ++x)
                    layer.freePixels.realWorldPixels.pixels.append(QPointF(x * spacing, y * spacing));
        }
        t.layers = {layer};
        library.addShowTemplate(t, 280);

        Archive::ChangeContext context;
        SetupCaptureProperties setup;
        for (int id = 0; id < kFixtures; ++id) {
            auto fixture = std::make_unique<Fixture>();
            fixture->fixTypeKey = t.typeKey;
            fixture->pixelSize = {QSize(kColumns, kRows)};
            fixture->groupId = uint32_t(id % 20);
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            LayerTransformations list = makeLayerTransformations(1);
            list.layers[0].offset = QPointF((id % 50) * 210.0, (id / 50) * 140.0);
            list.layers[0].rotation = int16_t((id % 4) * 90);
            setup.fixtureTransformations[uint32_t(id)] = list;
        }
        for (uint32_t g = 0; g < 20; ++g) {
            auto group = std::make_unique<Group>();
            for (int id = int(g); id < kFixtures; id += 20)
                group->addFixture(uint32_t(id));
            Archive::addObject(GROUP_ARRAY_ID, g, Archive::ObjectPtr(std::move(group)));
            setup.transformations[g] = GroupTransformation{QPointF(g, g), QPointF(5000, 3000), int16_t(g % 2 ? 15 : 0)};
        }
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(setup);
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();

        cache.setLibrary(&library);
        cache.setVideoModuleMapping(&frame);
        cache.rebuildAll();
    }
    ~FullShow() { Archive::resetDatabasesForTest(); }

    FixtureLibrary library;
    Frame frame;
    GeometryCache cache;
};

// One fixture changed: the path is computed anew, and that fixture's pixels have moved in
// the captured frame.
void processPending(benchmark::State &state)
{
    FullShow show(int(state.range(0)));
    show.cache.processPending(); // the path as it stood before the change
    for (auto _ : state) {
        show.frame.firstShift = show.frame.firstShift == 0 ? 1 : 0;
        show.cache.setLayerRect(0, show.cache.fixtureEntry(0).layers[0].rect); // drops the stored path
        benchmark::DoNotOptimize(show.cache.processPending());
    }
    state.counters["pixels"] = double(kFixtures * kColumns * kRows);
}
BENCHMARK(processPending)->ArgName("layout")->Arg(Panels)->Arg(FreePixelsOnPitch)->Arg(FreePixelsApart)->Unit(benchmark::kMillisecond);

// The first path after a show has been loaded: nothing of it is kept yet.
void processPendingAfterLoad(benchmark::State &state)
{
    FullShow show(int(state.range(0)));
    for (auto _ : state) {
        show.cache.invalidateAll();
        show.cache.rebuildAll();
        benchmark::DoNotOptimize(show.cache.processPending());
    }
}
BENCHMARK(processPendingAfterLoad)->ArgName("layout")->Arg(Panels)->Arg(FreePixelsOnPitch)->Arg(FreePixelsApart)->Unit(benchmark::kMillisecond);

// One step of a drag of every fixture: the new offset, then the world bounds the plan
// asks for, which brings all 2000 entries up to date.
void dragStep(benchmark::State &state)
{
    FullShow show(Panels);
    Pylon::bitvector all(kFixtures);
    for (int id = 0; id < kFixtures; ++id)
        all.set(uint64_t(id));
    show.cache.beginFixtureDrag(all, Pylon::bitvector(kFixtures * 4));
    double x = 0;
    for (auto _ : state) {
        x += 1.0;
        show.cache.setDragOffset(QPointF(x, x / 2));
        benchmark::DoNotOptimize(show.cache.fixturesBoundingRect(all, true));
    }
}
BENCHMARK(dragStep)->Unit(benchmark::kMicrosecond);

} // namespace
