// Random sequences of commands, valid and refused, mixed with undo and redo, on the
// full-scale generated show: after every step the show equals the one recorded when the
// stack last reached that index by a push, and undoing everything gives the start back, also
// after a save in binary form and a read back. Commands that only change which group a fixture
// is in leave every layer of every fixture where it was on the plan. The seed is printed;
// KEL_COMMAND_SEED repeats a run.
#include "command_generators.h"
#include "random_answers.h"
#include "show_snapshot.h"

#include "archive_commands/archive_command.h"
#include "archive_commands/archive_commands.h"

#include "main/fixture_geometry.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_widgets/prompt/prompt.h"

#include "pylon_core/archive/archive.h"

#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

using namespace CommandTest;

namespace {

// Where every layer of every fixture sits on the plan of the edit preset, group placement applied.
std::map<std::pair<uint32_t, int>, QPolygonF> layerPlaces()
{
    std::map<std::pair<uint32_t, int>, QPolygonF> places;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
        if (!type)
            continue;
        for (int n = 0; n < type->numLayers(); ++n)
            places[{uint32_t(it.current()->objectId()), n}] = fixtureLayerPolygon(fixture, n, 0, *type, true, true, false);
    }
    return places;
}

// The first layer that moved, empty when none did.
std::string movedLayer(const std::map<std::pair<uint32_t, int>, QPolygonF> &before,
                       const std::map<std::pair<uint32_t, int>, QPolygonF> &after)
{
    for (const auto &entry : before) {
        const auto found = after.find(entry.first);
        if (found == after.end())
            continue;
        for (int i = 0; i < entry.second.size() && i < found->second.size(); ++i) {
            const QPointF shift = found->second[i] - entry.second[i];
            if (std::abs(shift.x()) > 1e-6 || std::abs(shift.y()) > 1e-6)
                return " fixture " + std::to_string(entry.first.first) + " layer " + std::to_string(entry.first.second)
                     + " moved by (" + std::to_string(shift.x()) + ", " + std::to_string(shift.y()) + ")";
        }
    }
    return {};
}

bool onlyRegroups(const char *name)
{
    for (const char *regroup : {"create group", "add fixtures to group", "ungroup"})
        if (std::strcmp(name, regroup) == 0)
            return true;
    return false;
}

class ShowPropertyTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void runSequence(uint32_t seed);
};

// Seeds that once found a fault, run every time.
class ShowPropertyKnownSeedTest : public ShowPropertyTest, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_F(ShowPropertyTest, RandomCommandsUndoAndRedoReproduceTheShowExactly)
{
    runSequence(chooseSeed());
}

TEST_P(ShowPropertyKnownSeedTest, ReproducesTheShowExactly)
{
    runSequence(GetParam());
}

// 46: a parameter edit naming one fixture twice. 4097180733: an MVR import renumbering one
// fixture into the number another it renumbered left, undone and redone.
INSTANTIATE_TEST_SUITE_P(Seeds, ShowPropertyKnownSeedTest, ::testing::Values(46u, 4097180733u));

void ShowPropertyTest::runSequence(uint32_t seed)
{
    ShowObjectsTest::populateFullShow();
    // As a show load does: the pixel count of every fixture.
    uint64_t pixels = 0;
    auto fixtures = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (fixtures.next()) {
        for (uint64_t n : static_cast<const ShowObjects::Fixture &>(*fixtures.current()).layerPixelCounts())
            pixels += n;
    }
    ShowObjects::totalPixelCount() = pixels;
    std::cout << "command sequence seed " << seed << " (KEL_COMMAND_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    RandomAnswers answers(random);
    Pylon::Prompt::ScopedHandler prompts(&answers);
    const GeneratedColourTargets targets;
    QUndoStack stack;
    ArchiveCommands::setUndoStack(&stack);
    // A failed assertion leaves early: the front end must not keep the stack.
    const std::unique_ptr<QUndoStack, void (*)(QUndoStack *)> current(&stack, [](QUndoStack *) {
        ArchiveCommands::setUndoStack(nullptr);
    });

    // KEL_COMMAND_GENERATORS="move,rotate" keeps only the generators whose names hold one of
    // the words, to chase a failure.
    std::vector<CommandGenerator> generators = commandGenerators();
    const QStringList only = QString::fromLocal8Bit(qgetenv("KEL_COMMAND_GENERATORS")).split(',', Qt::SkipEmptyParts);
    if (!only.isEmpty()) {
        generators.erase(std::remove_if(generators.begin(), generators.end(),
                                        [&](const CommandGenerator &generator) {
                                            return std::none_of(only.begin(), only.end(), [&](const QString &word) {
                                                return QString::fromLatin1(generator.name).contains(word);
                                            });
                                        }),
                         generators.end());
    }
    ASSERT_FALSE(generators.empty());
    std::vector<ShowSnapshot> atIndex{takeSnapshot()};
    int sequence = 1;
    int pushed = 0, refused = 0, merged = 0;
    std::string history; // what ran, for the failure message
    int lastGenerator = -1;
    uint32_t targetSeed = 0;

    for (int step = 0; step < 400; ++step) {
        const int choice = std::uniform_int_distribution<int>(0, 9)(random);
        std::string what;
        if (choice < 6) {
            // Often the previous command again on the same targets with new values, under the
            // same sequence number, so that merges happen; else another command, sometimes
            // under a new sequence number or -1.
            const int roll = std::uniform_int_distribution<int>(0, 9)(random);
            if (roll >= 5 || lastGenerator < 0) {
                lastGenerator = std::uniform_int_distribution<int>(0, int(generators.size()) - 1)(random);
                targetSeed = uint32_t(random());
                if (roll == 0)
                    ++sequence;
            }
            GeneratorContext context(targetSeed, random, roll == 1 ? -1 : sequence);
            const CommandGenerator &generator = generators[size_t(lastGenerator)];
            what = generator.name;
            ArchiveCommand *command = generator.make(context);
            if (!command)
                continue;
            const int indexBefore = stack.index();
            const bool regroup = onlyRegroups(generator.name);
            const auto placesBefore = regroup ? layerPlaces() : std::map<std::pair<uint32_t, int>, QPolygonF>();
            const bool taken = ArchiveCommands::execute(command);
            if (taken && regroup) {
                const std::string moved = movedLayer(placesBefore, layerPlaces());
                ASSERT_TRUE(moved.empty()) << "step " << step << " (" << what << ", seed " << seed << "):" << moved
                                           << "\nsteps:" << history;
            }
            history += " " + what + (taken ? (stack.index() == indexBefore ? "(merged)" : "") : "(refused)") + ";";
            if (taken) {
                ++pushed;
                merged += stack.index() == indexBefore ? 1 : 0;
                atIndex.resize(size_t(stack.index()) + 1);
                atIndex[size_t(stack.index())] = takeSnapshot();
                continue;
            }
            ++refused;
            ASSERT_EQ(stack.index(), indexBefore) << what;
        } else if (choice < 8) {
            what = "undo";
            const QString text = stack.undoText();
            ArchiveCommands::undo();
            history += " undo " + text.toStdString() + ";";
        } else {
            what = "redo";
            const QString text = stack.redoText();
            ArchiveCommands::redo();
            history += " redo " + text.toStdString() + ";";
        }
        const std::string difference =
            snapshotDifference(atIndex[size_t(stack.index())], takeSnapshot(), Comparison::AsTheHistoryRestores);
        ASSERT_TRUE(difference.empty()) << "step " << step << " (" << what << ", seed " << seed << "):" << difference
                                        << "\nsteps:" << history;
    }

    while (stack.canUndo()) {
        const QString text = stack.undoText();
        ArchiveCommands::undo();
        const std::string difference =
            snapshotDifference(atIndex[size_t(stack.index())], takeSnapshot(), Comparison::AsTheHistoryRestores);
        ASSERT_TRUE(difference.empty()) << "undoing all, undo " << text.toStdString() << " to " << stack.index()
                                        << " (seed " << seed << "):" << difference << "\nsteps:" << history;
    }
    const ShowSnapshot undone = takeSnapshot();
    EXPECT_EQ(snapshotDifference(atIndex[0], undone, Comparison::AsTheHistoryRestores), "") << "seed " << seed;
    // The show as saved and read back is the show as it is, genlock and rate included.
    QTemporaryDir folder;
    EXPECT_EQ(snapshotDifference(undone, savedAndReadBack(folder.path(), undone.pixelCount)), "") << "seed " << seed;
    std::cout << pushed << " pushed (" << merged << " merged), " << refused << " refused" << std::endl;
    EXPECT_GT(pushed, 0);
    EXPECT_GT(refused, 0);
    ArchiveCommands::setUndoStack(nullptr);
}

} // namespace
