// Generators of the fixture edit commands for the random undo/redo test.
#include "command_generators.h"

#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/fixture_property_commands.h"
#include "archive_commands/flexible_fixture_commands.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

using namespace ShowObjects;

namespace CommandTest {

namespace {

// Some layers of the fixture, ascending, at least one.
QList<uint32_t> someLayers(GeneratorContext &g, uint32_t fixtureId)
{
    // Walking the indices upwards with one coin toss per layer gives the ascending order without a
    // sort.
    QList<uint32_t> layers;
    const int count = g.layerCount(fixtureId);
    for (int n = 0; n < count; ++n) {
        if (g.chance(0.5))
            layers.push_back(uint32_t(n));
    }
    // All tosses can fail, for three layers one time in eight, so one layer is then picked.
    // Callers rely on this: the levels generator takes first() of the result.
    if (layers.isEmpty())
        layers.push_back(uint32_t(g.pick(count)));
    return layers;
}

// A fixture with a pixel layout of its own, -1 when there is none.
int64_t flexibleFixture(GeneratorContext &g)
{
    // Collecting the candidates first gives a single pick among them, and an empty list tells the
    // caller that the show has nothing to edit here.
    QList<uint32_t> flexible;
    for (uint32_t id : g.fixtureIds()) {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
        // Either condition is enough: a custom fixture counts even when its layout is None.
        if (fixture->flexiFixInfo.layout != FlexibleFixtureInfo::None || fixture->flexiFixInfo.isCustom)
            flexible.push_back(id);
    }
    // The signed 64-bit result leaves room for -1 beside the whole range of uint32_t ids.
    return flexible.isEmpty() ? -1 : int64_t(flexible[g.pick(flexible.size())]);
}

// Builds a map from fixture to layer to value, calling value() anew for each chosen layer. The
// same fixture may be drawn twice; its layers then merge and a later value overwrites an earlier
// one, so the map can hold fewer fixtures than asked for.
template <typename T, typename Value>
LayerValues<T> layerValues(GeneratorContext &g, int fixtures, Value value)
{
    LayerValues<T> values;
    for (int i = 0; i < fixtures; ++i) {
        const int64_t id = g.fixture();
        // Without a fixture the map goes back empty, so the scale and mirror generators still
        // build a command, where others return nullptr.
        if (id < 0)
            break;
        for (uint32_t layer : someLayers(g, uint32_t(id)))
            values[uint32_t(id)][layer] = value();
    }
    return values;
}

} // namespace

std::vector<CommandGenerator> fixtureEditGenerators()
{
    // Each entry pairs a name with a lambda that draws its arguments from the context and returns
    // a newly allocated command, keeping no pointer to it. Several return nullptr when there is no
    // suitable object to edit.
    return {
        {"move fixtures",
         [](GeneratorContext &g) -> ArchiveCommand * {
             FixtureOperations::MoveList moves;
             // The count is drawn once, when the loop starts. Moves are appended to a list, so a
             // fixture drawn twice appears twice, unlike in layerValues.
             for (int i = g.between(1, 3); i > 0; --i) {
                 const int64_t id = g.fixture();
                 if (id < 0)
                     return nullptr;
                 FixtureOperations::LayerOffsets offsets;
                 for (uint32_t layer : someLayers(g, uint32_t(id)))
                     offsets.push_back({layer, QPointF(g.value(0, 20000) / 4.0, g.value(0, 8000) / 8.0)});
                 moves.push_back({uint32_t(id), offsets});
             }
             return new MoveFixtureCommand(moves, g.sequence(), 1);
         }},
        {"rotate fixtures",
         [](GeneratorContext &g) -> ArchiveCommand * {
             FixtureOperations::RotationList rotations;
             for (int i = g.between(1, 2); i > 0; --i) {
                 const int64_t id = g.fixture();
                 if (id < 0)
                     return nullptr;
                 std::map<uint32_t, int16_t> turns;
                 // The range runs ten degrees past the limit on both sides, so most turns are
                 // accepted while a refusal still turns up now and then.
                 for (uint32_t layer : someLayers(g, uint32_t(id)))
                     turns[layer] = int16_t(g.value(-190, 190)); // past ±180 is refused
                 rotations.push_back({uint32_t(id), turns});
             }
             return new RotateFixtureCommand(rotations, g.sequence(), g.pick(2));
         }},
        {"scale fixtures",
         [](GeneratorContext &g) -> ArchiveCommand * {
             // Eighths from 0.125 to 5, so a scale of zero is not produced.
             return new ScaleFixtureCommand(layerValues<double>(g, g.between(1, 2), [&] { return g.value(1, 40) / 8.0; }),
                                            g.sequence());
         }},
        {"mirror fixtures",
         [](GeneratorContext &g) -> ArchiveCommand * {
             return new MirrorFixtureCommand(layerValues<uint8_t>(g, g.between(1, 2), [&] { return uint8_t(g.value(0, 1)); }),
                                             g.sequence());
         }},
        {"set fixture levels",
         [](GeneratorContext &g) -> ArchiveCommand * {
             QList<FixtureParameterSelection> selections;
             for (int i = g.between(1, 2); i > 0; --i) {
                 const int64_t id = g.fixture();
                 if (id < 0)
                     return nullptr;
                 const QList<uint32_t> layers = someLayers(g, uint32_t(id));
                 // The constructor takes one layer, here the lowest, and the next line replaces
                 // the list with all chosen layers.
                 FixtureParameterSelection selection(int(id), layers.first());
                 selection.layers = layers;
                 selections.push_back(selection);
             }
             // One parameter index and one level, from the full 16-bit range, apply to all the
             // selections.
             return new SetFixtureParameterCommand(selections, g.pick(4), uint16_t(g.value(0, 65535)), g.sequence());
         }},
        {"renumber a fixture",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = g.fixture();
             const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
             // Checked before the switch, because case 1 dereferences the directory and converts
             // the id to unsigned.
             if (id < 0 || !directory)
                 return nullptr;
             double number = g.value(1, 2100);
             switch (g.value(0, 3)) {
             // Half a step above 65535, the highest number allowed.
             case 0: number = 65535.5; break; // refused
             case 1: number = FixtureDirectoryOps::numberOf(*directory, uint32_t(id)); break; // its own: refused
             // Fixture numbers are doubles, so 12.5 is a different number from 12.
             case 2: number = g.value(1, 2100) + 0.5; break;
             default: break; // often another fixture's: asks, exchanges on Yes
             }
             return new SetFixtureNumberCommand(uint32_t(id), number, g.sequence());
         }},
        {"set fixture lock",
         [](GeneratorContext &g) -> ArchiveCommand * { return new SetFixtureLockCommand(g.fixtures(g.between(1, 4)), g.valueChance(0.5)); }},
        {"toggle fixture lock",
         [](GeneratorContext &g) -> ArchiveCommand * { return new ToggleFixtureLockCommand(g.fixtures(g.between(1, 4))); }},
        {"split or join layers",
         [](GeneratorContext &g) -> ArchiveCommand * { return new SplitLayersCommand(g.fixtures(g.between(1, 4)), g.valueChance(0.5)); }},
        {"set pixel count",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = flexibleFixture(g);
             // Zero pixels is part of the range, while the spacing below starts at 1.
             return id < 0 ? nullptr : new SetFlexiFixPixelCountCommand(uint32_t(id), uint32_t(g.value(0, 60)), g.sequence());
         }},
        {"set pixel spacing",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = flexibleFixture(g);
             return id < 0 ? nullptr : new SetFlexiFixPixelSpacingCommand(uint32_t(id), uint32_t(g.value(1, 60)), g.sequence());
         }},
        {"set pixel positions",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = flexibleFixture(g);
             if (id < 0)
                 return nullptr;
             QVector<PixelData> pixels;
             // The list may be empty. Coordinates run from -250 to 250 in halves, and the braces
             // make the three draws happen left to right, so the order of draws is fixed by the
             // language.
             for (int i = g.value(0, 30); i > 0; --i)
                 pixels.push_back({g.value(-500, 500) / 2.0, g.value(-500, 500) / 2.0, g.valueChance(0.8)});
             return new SetFlexiFixCustomPixelsCommand(uint32_t(id), pixels, g.sequence());
         }},
        {"flip pixels",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = flexibleFixture(g);
             if (id < 0)
                 return nullptr;
             // Sized for the largest number of fixture objects, so that the id of a fixture can
             // serve directly as its bit index.
             Pylon::bitvector set(MAX_N_FIXTURE_OBJECTS);
             set.set(uint64_t(id));
             return new FlipFlexiFixPixelsCommand(set, g.value(0, 1));
         }},
        {"toggle a dot",
         [](GeneratorContext &g) -> ArchiveCommand * {
             const int64_t id = flexibleFixture(g);
             if (id < 0)
                 return nullptr;
             const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id);
             // The last valid index is count - 1. With no pixels the range would be 0 to -1, so no
             // command is made.
             const int count = fixture->flexiFixInfo.pixels.size();
             return count == 0 ? nullptr : new ToggleDotEnabledCommand(uint32_t(id), g.value(0, count - 1));
         }},
    };
}

} // namespace CommandTest
