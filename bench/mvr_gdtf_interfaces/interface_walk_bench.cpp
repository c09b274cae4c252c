// Building and walking a scene of N fixtures through the interface objects:
// every step hands out a fresh object from the factory, so this shows what the
// wrappers cost per placed object.

#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <benchmark/benchmark.h>

namespace {

using namespace MvrGdtf;

// A run of 10000 fixtures makes 100 groups, a run of 100 makes just one.
constexpr int kFixturesPerGroup = 100;

void BuildScene(IMediaRessourceVectorInterface* file, int fixtures)
{
    RefPtr<ISceneObj> layer;
    file->CreateLayer(UuidValue{1, 0, 0, 0}, "Layer", &layer);
    // Kept outside the loop because the fixtures up to the next multiple of 100 all go into the
    // group made last.
    RefPtr<ISceneObj> group;
    for (int i = 0; i < fixtures; ++i) {
        // True at i = 0, so a group is there before the first fixture. With 250 fixtures, groups
        // start at 0, 100 and 200, and the last holds 50.
        if (i % kFixturesPerGroup == 0)
            file->CreateGroup(UuidValue{2, uint32_t(i), 0, 0}, TransformMatrixValue(), "Group", layer, &group);
        RefPtr<ISceneObj> fixture;
        // Groups and fixtures both put i in the second word; the first word, 2 or 3, keeps their
        // UUIDs apart.
        file->CreateFixture(UuidValue{3, uint32_t(i), 0, 0}, TransformMatrixValue(), "Fixture", group, &fixture);
        fixture->SetGdtfSpec("Acme@Par.gdtf");
        fixture->SetGdtfMode("Standard");
        // Addresses step by four: fixture 0 gets 1, fixture 1 gets 5.
        fixture->AddAddress(int64_t(i) * 4 + 1, 0);
    }
}

void BM_BuildScene(benchmark::State& state)
{
    for (auto _ : state) {
        auto file = CreateObject<IMediaRessourceVectorInterface>();
        BuildScene(file, static_cast<int>(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The scene is built once before the loop, so only the walk is timed. The walk relies on the shape
// BuildScene gives: one layer, groups under it, fixtures in the groups.
void BM_WalkScene(benchmark::State& state)
{
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    BuildScene(file, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int64_t sum = 0;
        RefPtr<ISceneObj> layer, group;
        file->GetFirstLayer(&layer);
        file->GetFirstChild(layer, &group);
        while (group) {
            RefPtr<ISceneObj> fixture;
            file->GetFirstChild(group, &fixture);
            while (fixture) {
                DmxAddressValue a;
                fixture->GetAddressAt(0, a);
                sum += a.address;
                RefPtr<ISceneObj> next;
                file->GetNextObject(fixture, &next);
                fixture = next;
            }
            RefPtr<ISceneObj> next;
            file->GetNextObject(group, &next);
            group = next;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_BuildScene)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkScene)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
