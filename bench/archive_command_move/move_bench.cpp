// One step of a plan drag of all 2000 fixtures (a MoveFixtureCommand that merges into the
// drag's first step), and the undo of the whole drag, against an archive change context that
// writes the same offsets into the edit preset directly. Each command time should stay within
// 2x of the direct change (the ratio benchmark reports it as "ratio").

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_placement_commands.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QUndoStack>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace ShowObjects;

namespace {

constexpr int kDragSequence = 7;

void makeShow()
{
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
    // A drag moves unlocked fixtures only; the generated show locks some.
    Archive::ChangeContext context;
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next())
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, uint32_t(it.current()->objectId())))->locked = false;
    context.commit();
}

// Layer 0 of every fixture, shifted by step from where it is.
FixtureOperations::MoveList dragStep(double step)
{
    FixtureOperations::MoveList moves;
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    for (const auto &entry : preset->getSetupProperties()->fixtureTransformations)
        moves.push_back({entry.first, {{0, entry.second.layers[0].offset + QPointF(step, step)}}});
    return moves;
}

// The same offsets written straight into the edit preset in one context.
void moveDirectly(const FixtureOperations::MoveList &moves)
{
    Archive::ChangeContext context;
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    for (const auto &entry : moves) {
        LayerTransformations placement = preset->fixtureTransformations(entry.first);
        for (const auto &layer : entry.second)
            placement.setOffset(layer.second, int(layer.first));
        preset->setFixtureTransformation(entry.first, placement);
    }
    context.commit();
}

void BM_DirectPresetChange(benchmark::State &state)
{
    makeShow();
    double step = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const FixtureOperations::MoveList moves = dragStep(step++);
        state.ResumeTiming();
        moveDirectly(moves);
    }
}

void BM_DragStep(benchmark::State &state)
{
    makeShow();
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    ArchiveCommands::execute(new MoveFixtureCommand(dragStep(1), kDragSequence, 1));
    double step = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto *command = new MoveFixtureCommand(dragStep(step++), kDragSequence, 1);
        state.ResumeTiming();
        ArchiveCommands::execute(command); // merges into the drag's first step
    }
    if (stack.count() != 1)
        state.SkipWithError("the drag steps did not merge");
    ArchiveCommands::setUndoStack(nullptr);
}

void BM_DragUndo(benchmark::State &state)
{
    makeShow();
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    for (int i = 1; i <= 5; ++i)
        ArchiveCommands::execute(new MoveFixtureCommand(dragStep(i), kDragSequence, 1));
    for (auto _ : state) {
        ArchiveCommands::undo();
        state.PauseTiming();
        ArchiveCommands::redo();
        state.ResumeTiming();
    }
    ArchiveCommands::setUndoStack(nullptr);
}

// Both command steps as a ratio against the direct change, timed in one run.
void BM_RatioToDirectChange(benchmark::State &state)
{
    makeShow();
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    ArchiveCommands::execute(new MoveFixtureCommand(dragStep(1), kDragSequence, 1));
    using Clock = std::chrono::steady_clock;
    Clock::duration direct{}, drag{}, undo{};
    double step = 2;
    for (auto _ : state) {
        const FixtureOperations::MoveList first = dragStep(step++);
        auto start = Clock::now();
        moveDirectly(first);
        direct += Clock::now() - start;

        auto *command = new MoveFixtureCommand(dragStep(step++), kDragSequence, 1);
        start = Clock::now();
        ArchiveCommands::execute(command);
        drag += Clock::now() - start;

        start = Clock::now();
        ArchiveCommands::undo();
        undo += Clock::now() - start;
        ArchiveCommands::redo();
    }
    state.counters["drag_ratio"] = double(drag.count()) / double(direct.count());
    state.counters["undo_ratio"] = double(undo.count()) / double(direct.count());
    ArchiveCommands::setUndoStack(nullptr);
}

BENCHMARK(BM_DirectPresetChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToDirectChange)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
