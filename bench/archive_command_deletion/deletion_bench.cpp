// Deleting every fixture of the full-scale show (with its groups, colour and motion
// controls) as an undoable command, and its undo, against an archive change context that
// removes and restores the same objects directly. The command should stay within 3x of the
// direct change; the scaling runs show whether a step grows faster than the show.

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_creation_commands.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QUndoStack>
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

using namespace ShowObjects;

namespace {

// Builds the whole show again from an empty archive. The benchmark library may call a benchmark
// function several times while it settles the iteration count, so each call has to start from the
// same state. The fixture library is one instance for the process, which is why the templates of
// the last call are removed before the types are installed again.
void makeShow(uint32_t fixtures)
{
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    // Keeps a periodic save from falling into a timed section.
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = fixtures;
    // One colour control per fixture, so the controls grow with the benchmark argument. The other
    // counts keep the defaults of FullShowCounts.
    counts.colourControls = fixtures;
    ShowObjectsTest::populateFullShow(counts);
}

Pylon::bitvector allFixtures()
{
    // Bits are indexed by object id, not by position in the array, so the set is sized for the
    // largest id and gaps between ids do no harm.
    Pylon::bitvector set(MAX_N_FIXTURE_OBJECTS);
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next())
        set.set(uint32_t(it.current()->objectId()));
    return set;
}

// The same objects taken out and put back in one context each, with no bookkeeping beyond
// the handles: what the command's work costs at the least.
struct DirectDeletion {
    // Keyed by array id, then object id. restore() therefore walks the objects in key order, which
    // need not be the order in which remove() took them out.
    std::map<std::pair<uint32_t, uint32_t>, Archive::ObjectPtr> removed;
    std::vector<Archive::ObjectPtr> presetsBefore;
    Archive::ObjectPtr directoryBefore;
    Archive::ObjectPtr groupListBefore;

    // Everything happens in one change context with one commit. The handles left in removed are
    // what restore() later puts back.
    void remove()
    {
        // Taken before anything goes: the fixtures whose placements leave the presets.
        const Pylon::bitvector fixtures = allFixtures();
        Archive::ChangeContext context;
        for (const uint32_t arrayId : {COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID, FIXTURE_ARRAY_ID, GROUP_ARRAY_ID}) {
            // The handles are collected before the first removal, because removing objects inside
            // the loop would change the array the iterator is walking.
            std::vector<Archive::ObjectPtr> objects;
            auto it = Archive::iterate(arrayId);
            while (it.next())
                objects.push_back(it.current());
            for (const Archive::ObjectPtr& object : objects) {
                Archive::removeObject(arrayId, object);
                removed[{arrayId, uint32_t(object->objectId())}] = object;
            }
        }
        const auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        // Every fixture is gone by now, so the directory is emptied as a whole. Both maps go
        // together, since they describe the same entries from two sides.
        directory->map.clear();
        directory->reverseMap.clear();
        Archive::objectCast<GroupList>(Archive::modifyObject(SINGLETON_ARRAY_ID, GroupListId))->list.clear();
        auto presets = Archive::ArrayIterator<CapturePreset>(Archive::iterate(CAPTURE_PRESET_ARRAY_ID));
        // Ids are gathered first for the same reason as above: modifyObject touches the array that
        // is being iterated.
        std::vector<uint32_t> presetIds;
        while (presets.next())
            presetIds.push_back(uint32_t(presets.current()->objectId()));
        for (const uint32_t id : presetIds) {
            const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
            for (const uint64_t f : fixtures)
                preset->removeFixtureTransformation(uint32_t(f));
            // Group ids are not remembered, so every possible index is tried. A preset thus costs
            // one call per fixture plus MAX_N_GROUPS calls: with 500 fixtures that is 500 +
            // MAX_N_GROUPS, and the second part stays the same at 2000.
            for (uint32_t g = 0; g < MAX_N_GROUPS; ++g)
                preset->removeGroupTransformation(g);
        }
        context.commit();
    }

    // The three arguments must be handles taken before remove() ran. Their contents are copied
    // into the objects that modifyObject returns, so this relies on the old handles still showing
    // the state from before the removal.
    void restore(const std::vector<Archive::ObjectPtr>& presets, const Archive::ObjectPtr& directory, const Archive::ObjectPtr& list)
    {
        Archive::ChangeContext context;
        for (const auto& entry : removed)
            Archive::restoreObject(entry.first.first, entry.second);
        // After this a second restore() would put no objects back.
        removed.clear();
        const auto writableDirectory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        const auto& source = *Archive::objectCast<FixtureDirectory>(directory);
        writableDirectory->map = source.map;
        writableDirectory->reverseMap = source.reverseMap;
        Archive::objectCast<GroupList>(Archive::modifyObject(SINGLETON_ARRAY_ID, GroupListId))->list =
            Archive::objectCast<GroupList>(list)->list;
        // Presets were only edited, never removed, so their placements are written back one at a
        // time instead of the object being restored.
        for (const Archive::ObjectPtr& before : presets) {
            const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, uint32_t(before->objectId())));
            const auto& source = *Archive::objectCast<CapturePreset>(before);
            // A preset without setup properties had no placements to lose and is left as it is.
            if (source.getSetupProperties())
                for (const auto& f : source.getSetupProperties()->fixtureTransformations)
                    preset->setFixtureTransformation(f.first, f.second);
            if (source.getSetupProperties())
                for (const auto& g : source.getSetupProperties()->transformations)
                    preset->setGroupTransformation(g.first, g.second);
        }
        context.commit();
    }
};

// Has to be called before the deletion, while the presets still hold their placements.
std::vector<Archive::ObjectPtr> presetHandles()
{
    std::vector<Archive::ObjectPtr> presets;
    auto it = Archive::iterate(CAPTURE_PRESET_ARRAY_ID);
    while (it.next())
        presets.push_back(it.current());
    return presets;
}

// Times remove() alone. The restore runs with the clock stopped and leaves a full show for the
// next iteration, so makeShow is needed only once per call.
void BM_DirectRemoval(benchmark::State& state)
{
    makeShow(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto presets = presetHandles();
        const auto directory = Archive::getObject(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        const auto list = Archive::getObject(SINGLETON_ARRAY_ID, GroupListId);
        DirectDeletion direct;
        state.ResumeTiming();
        direct.remove();
        state.PauseTiming();
        direct.restore(presets, directory, list);
        state.ResumeTiming();
    }
    // Gives the fixture count as N, from which Complexity() fits the growth over the three sizes.
    state.SetComplexityN(state.range(0));
}

// The mirror of BM_DirectRemoval: the removal is the untimed preparation and restore() is what
// counts.
void BM_DirectRestore(benchmark::State& state)
{
    makeShow(uint32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto presets = presetHandles();
        const auto directory = Archive::getObject(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        const auto list = Archive::getObject(SINGLETON_ARRAY_ID, GroupListId);
        DirectDeletion direct;
        direct.remove();
        state.ResumeTiming();
        direct.restore(presets, directory, list);
    }
    state.SetComplexityN(state.range(0));
}

void BM_DeleteFixturesCommand(benchmark::State& state)
{
    makeShow(uint32_t(state.range(0)));
    QUndoStack stack;
    // The stack is local, so it is registered here and taken out again before the function
    // returns. Otherwise the commands would be left with a dangling pointer.
    ArchiveCommands::setUndoStack(&stack);
    // Taken once: undo brings the fixtures back under the same ids, so one set serves all
    // iterations.
    const Pylon::bitvector fixtures = allFixtures();
    for (auto _ : state) {
        ArchiveCommands::execute(new DeleteFixturesCommand(fixtures));
        state.PauseTiming();
        ArchiveCommands::undo();
        // The undone command is still on the stack for a redo. Clearing it here keeps memory from
        // growing with the iterations and leaves the command's destruction out of the measured
        // time.
        stack.clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    ArchiveCommands::setUndoStack(nullptr);
}

void BM_DeleteFixturesUndo(benchmark::State& state)
{
    makeShow(uint32_t(state.range(0)));
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    const Pylon::bitvector fixtures = allFixtures();
    // Each iteration starts and ends with the full show: the deletion is prepared with the clock
    // stopped, then its undo is timed.
    for (auto _ : state) {
        state.PauseTiming();
        ArchiveCommands::execute(new DeleteFixturesCommand(fixtures));
        state.ResumeTiming();
        ArchiveCommands::undo();
        state.PauseTiming();
        stack.clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    ArchiveCommands::setUndoStack(nullptr);
}

// Each direct change is registered just before the command it is compared with. The sizes double,
// so a linear step should take about twice as long from one argument to the next, and a quadratic
// one about four times.
BENCHMARK(BM_DirectRemoval)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DeleteFixturesCommand)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DirectRestore)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DeleteFixturesUndo)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
