// Renumbering all 2000 fixtures of the full-scale show against the same 2000
// SetFixtureNumberCommands run directly (should stay within 2x), and one alignment of all
// fixtures against one MoveFixtureCommand of the same offsets (within 2x). The ratio
// benchmarks report "ratio".

#include "arrangement_geometry.h"
#include "arrangement_operations.h"
#include "renumbering.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/fixture_property_commands.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QApplication>
#include <QUndoStack>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace ShowObjects;
using Clock = std::chrono::steady_clock;

namespace {

// Times two bulk edits of the full-scale show against the same work done with plain commands. Each
// benchmark first calls makeShow, which rebuilds the archive and the fixture types and unlocks the
// fixtures, then runs the direct commands and the bulk edit in turn and sums the time of each.
// Commands go through the undo stack given to setUndoStack, so a benchmark installs its local
// stack before the first edit and withdraws it at the end.
void makeShow()
{
    // Qt keeps references to argc and argv, so they are static; the application stays alive, and a
    // second call finds it and creates none.
    static int argc = 1;
    static char name[] = "fixture_editing_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    // Keeps an automatic save from landing inside a timed span.
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
    Archive::ChangeContext context;
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next())
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, uint32_t(it.current()->objectId())))->locked = false;
    context.commit();
}

// Fixtures in workspace order, as renumbering takes them.
std::vector<uint32_t> positionOrder(const Renumbering &renumbering)
{
    std::vector<FixturePositionRecord> records = renumbering.allFixtureRecords();
    // The order is worked out once, before the loop, so sorting is not charged to the direct
    // commands.
    std::sort(records.begin(), records.end(), RenumberOrder::positionLess);
    std::vector<uint32_t> order;
    for (const auto &record : records)
        order.push_back(record.fixtureId);
    return order;
}

// Starts above every number of the show, so that neither run meets a conflict.
int startOf(int round)
{
    // Even rounds start at 10001 and odd ones at 30001; 2000 fixtures take 10001 to 12000 or 30001
    // to 32000, so the ranges never overlap.
    return 10001 + (round % 2) * 20000;
}

void BM_RenumberAllRatio(benchmark::State &state)
{
    makeShow();
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    Renumbering renumbering(FixtureLibrary::instance(), nullptr);
    const std::vector<uint32_t> order = positionOrder(renumbering);
    Clock::duration direct{}, dialog{};
    int round = 0;
    for (auto _ : state) {
        // round advances twice per pass, so the direct run always starts at 10001 and the bulk run
        // at 30001. Each therefore changes every number the other left.
        int n = startOf(round++);
        auto start = Clock::now();
        for (uint32_t fixture : order)
            ArchiveCommands::execute(new SetFixtureNumberCommand(fixture, n++, 1));
        direct += Clock::now() - start;

        start = Clock::now();
        renumbering.renumberAllFixtures(startOf(round++));
        dialog += Clock::now() - start;
        // Deletes the commands without undoing them, outside both timed spans, so the new numbers
        // stay and the stack does not grow from pass to pass.
        stack.clear();
    }
    state.counters["ratio"] = double(dialog.count()) / double(direct.count());
    // The stack is a local, so the pointer to it is withdrawn before it is destroyed.
    ArchiveCommands::setUndoStack(nullptr);
}

void BM_AlignRatio(benchmark::State &state)
{
    makeShow();
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    // Has room for ids 0 to 1999, so every fixture id must lie below 2000.
    Pylon::bitvector all(2000);
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next())
        all.set(uint64_t(it.current()->objectId()));
    Clock::duration direct{}, aligned{};
    int round = 0;
    for (auto _ : state) {
        // The first pass aligns right, the next left, so that a pass does not just repeat the edge
        // of the one before.
        const FixtureArrangement::Alignment k = round++ % 2 ? FixtureArrangement::Left : FixtureArrangement::Right;
        // Rebuilt in each pass from the current positions, before either clock starts.
        FixtureArrangement::SelectionGeometry geometry;
        FixtureArrangement::buildGeometry(geometry, FixtureArrangement::kFixtureKind, all, FixtureLibrary::instance());
        // The offsets the alignment stores, moved by one command of the baseline.
        FixtureOperations::MoveList moves;
        // Layer positions become offsets from the group, shifted by one unit so that the move
        // changes something: a layer at x = 130 in a group at 100 gets 31.
        for (const auto &record : geometry.fixtures) {
            FixtureOperations::LayerOffsets offsets;
            for (const auto &layer : record.layers)
                offsets.append({uint32_t(layer.layer), layer.position - record.groupOffset + QPointF(1, 0)});
            moves.append({record.fixtureId, offsets});
        }
        auto start = Clock::now();
        ArchiveCommands::execute(new MoveFixtureCommand(moves, -1, 0));
        direct += Clock::now() - start;

        start = Clock::now();
        FixtureArrangement::align(geometry, k);
        aligned += Clock::now() - start;
        stack.clear();
    }
    // Uses the sums over all passes, so 300 ms aligned against 200 ms direct gives 1.5.
    state.counters["ratio"] = double(aligned.count()) / double(direct.count());
    ArchiveCommands::setUndoStack(nullptr);
}

BENCHMARK(BM_RenumberAllRatio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlignRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
