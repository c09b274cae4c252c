// The plan view reads preferences on every drag event, so a read must cost about what
// copying a QVariant out of an array costs. Target: the "ratio" counter (time of the
// preference reads over time of the same copies out of a plain array, timed in alternating
// batches of one run) at most 2.

#include "kel_app/main/services/preferences_manager.h"

#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace {

constexpr int kIds[] = {PreferencesManager::PlanGridSpacing, PreferencesManager::PlanSnapToFixture,
                        PreferencesManager::PlanPositionUnits, PreferencesManager::PlanFixtureCoordinateToolTip};
constexpr int kIdCount = int(sizeof kIds / sizeof kIds[0]);

// A store without settings: every value is its default, as after a first start.
PreferencesManager &preferences()
{
    static QTemporaryDir home; // the MVR defaults create the documents folder
    static const bool homeSet = qputenv("HOME", home.path().toUtf8());
    Q_UNUSED(homeSet)
    static PreferencesManager manager(nullptr);
    return manager;
}

std::array<QVariant, PreferencesManager::kCount> plainArray()
{
    std::array<QVariant, PreferencesManager::kCount> values;
    for (int id = 0; id < PreferencesManager::kCount; ++id)
        values[id] = preferences().value(id);
    return values;
}

// Both loops in alternating batches of one run, so that the ratio does not depend on the
// machine's load between two benchmarks.
void BM_PreferenceReadAgainstArrayCopy(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 4096;
    const auto values = plainArray();
    const PreferencesManager &prefs = preferences();
    Clock::duration arrayTime{}, preferenceTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            QVariant v = values[kIds[i % kIdCount]];
            benchmark::DoNotOptimize(v);
        }
        arrayTime += Clock::now() - start;
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            QVariant v = prefs.value(kIds[i % kIdCount]);
            benchmark::DoNotOptimize(v);
        }
        preferenceTime += Clock::now() - start;
    }
    const double reads = double(state.iterations()) * kBatch;
    state.counters["array_copy_ns"] = std::chrono::duration<double, std::nano>(arrayTime).count() / reads;
    state.counters["preference_read_ns"] = std::chrono::duration<double, std::nano>(preferenceTime).count() / reads;
    state.counters["ratio"] = double(preferenceTime.count()) / double(arrayTime.count());
}
BENCHMARK(BM_PreferenceReadAgainstArrayCopy);

} // namespace
