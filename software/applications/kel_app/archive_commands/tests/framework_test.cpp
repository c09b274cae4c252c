// The undo front end: validation, one context per step, merging, the composite command and
// what a refused change leaves behind.
#include "command_test_support.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/multi_command.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/fixtures/fixture.h"

using namespace CommandTest;

namespace {

class ArchiveCommandsTest : public FrontEndTest
{
};

TEST_F(ArchiveCommandsTest, PushRunsOnceAsFirstExecutionThenUndoAndRedoSwap)
{
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    EXPECT_EQ(committedPresetId(), 5u);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), "a");

    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
    EXPECT_EQ(stack.index(), 0);
    ArchiveCommands::undo(); // nothing left: no run, no change
    ArchiveCommands::redo();
    EXPECT_EQ(committedPresetId(), 5u);
    ArchiveCommands::redo(); // at the top
    EXPECT_EQ(stack.index(), 1);

    EXPECT_EQ(log, QStringList({"a validate", "a first", "a executed", "a run", "a executed undo", "a run",
                                "a executed"}));
}

TEST_F(ArchiveCommandsTest, RefusedBeforeRunningLeavesNothing)
{
    struct Case
    {
        const char *name;
        bool withStack;
        bool accept;
        QStringList expectedLog;
    };
    const Case cases[] = {
        {"no undo stack", false, true, {}},
        {"validate refuses", true, false, {"c validate"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ArchiveCommands::setUndoStack(c.withStack ? &stack : nullptr);
        auto *command = new SwapPresetIdCommand(7, &log, "c");
        command->accept = c.accept;
        EXPECT_FALSE(ArchiveCommands::execute(command));
        EXPECT_EQ(SwapPresetIdCommand::alive, 0) << "execute frees a refused command";
        EXPECT_EQ(committedPresetId(), 0u);
        EXPECT_EQ(stack.count(), 0);
        EXPECT_EQ(log, c.expectedLog);
        ArchiveCommands::undo();
        ArchiveCommands::redo();
        EXPECT_EQ(committedPresetId(), 0u);
    }
}

TEST_F(ArchiveCommandsTest, MergedEditsUndoAsOneStep)
{
    for (uint32_t v : {3u, 4u, 9u}) {
        auto *command = new SwapPresetIdCommand(v, &log);
        command->mergeId = 42;
        ASSERT_TRUE(ArchiveCommands::execute(command));
    }
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(SwapPresetIdCommand::alive, 1) << "merged commands are freed";
    EXPECT_EQ(committedPresetId(), 9u);
    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
    ArchiveCommands::redo();
    EXPECT_EQ(committedPresetId(), 9u);
}

TEST_F(ArchiveCommandsTest, PushAfterUndoDropsUndoneStepsAndDoesNotMergeWithThem)
{
    auto *first = new SwapPresetIdCommand(3, &log, "first");
    first->mergeId = 42;
    ASSERT_TRUE(ArchiveCommands::execute(first));
    ArchiveCommands::undo();
    auto *second = new SwapPresetIdCommand(6, &log, "second");
    second->mergeId = 42;
    ASSERT_TRUE(ArchiveCommands::execute(second));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), "second");
    EXPECT_EQ(ArchiveCommands::command(0), second);
    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
}

TEST_F(ArchiveCommandsTest, DifferentMergeIdsOrMinusOneStayApart)
{
    const int ids[][2] = {{-1, -1}, {1, 2}};
    for (const auto &pair : ids) {
        stack.clear();
        for (int id : pair) {
            auto *command = new SwapPresetIdCommand(uint32_t(10 + id), &log);
            command->mergeId = id;
            ASSERT_TRUE(ArchiveCommands::execute(command));
        }
        EXPECT_EQ(stack.count(), 2);
    }
}

TEST_F(ArchiveCommandsTest, MultiCommandRedoesInOrderUndoesInReverseAndKeepsItsText)
{
    // The second child swaps the value the first one wrote: only the reverse order of undo
    // brings the start value back.
    QList<ArchiveCommand *> children{new SwapPresetIdCommand(1, &log, "x"), new SwapPresetIdCommand(2, &log, "y")};
    ASSERT_TRUE(ArchiveCommands::execute(new MultiCommand("both", children)));
    EXPECT_EQ(committedPresetId(), 2u);
    EXPECT_EQ(stack.undoText(), "both");
    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
    ArchiveCommands::redo();
    EXPECT_EQ(committedPresetId(), 2u);
    EXPECT_EQ(log, QStringList({"x validate", "y validate", "x first", "y first", "y run", "x run", "x run",
                                "y run"}));
}

TEST_F(ArchiveCommandsTest, MultiCommandStopsAskingAtTheFirstRefusal)
{
    auto *refusing = new SwapPresetIdCommand(1, &log, "x");
    refusing->accept = false;
    QList<ArchiveCommand *> children{refusing, new SwapPresetIdCommand(2, &log, "y")};
    EXPECT_FALSE(ArchiveCommands::execute(new MultiCommand("both", children)));
    EXPECT_EQ(log, QStringList({"x validate"}));
    EXPECT_TRUE(ArchiveCommands::execute(new MultiCommand("none", {})));
}

TEST_F(ArchiveCommandsTest, ArchiveFailureInFirstRunLeavesNoTraceAndClearsTheFlag)
{
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    auto *failing = new SwapPresetIdCommand(8, &log, "f");
    const uint64_t pixelsBefore = ShowObjects::totalPixelCount().load();
    // A command that counted new pixels before the archive refused its change.
    failing->afterChange = [] {
        ShowObjects::totalPixelCount() += 1000;
        throw Archive::archive_exception(3, 0, 0, 0);
    };
    EXPECT_FALSE(ArchiveCommands::execute(failing));
    EXPECT_EQ(committedPresetId(), 5u);
    EXPECT_EQ(ShowObjects::totalPixelCount().load(), pixelsBefore);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(ArchiveCommands::isFirstExecution());
    log.clear();
    ArchiveCommands::undo();
    EXPECT_EQ(log, QStringList({"a run", "a executed undo"}));
}

TEST_F(ArchiveCommandsTest, ArchiveFailureInUndoKeepsTheIndex)
{
    auto *command = new SwapPresetIdCommand(5, &log, "a");
    ASSERT_TRUE(ArchiveCommands::execute(command));
    const uint64_t pixelsBefore = ShowObjects::totalPixelCount().load();
    command->afterChange = [] {
        ShowObjects::totalPixelCount() -= 1000;
        throw Archive::archive_exception(3, 0, 0, 0);
    };
    ArchiveCommands::undo();
    EXPECT_EQ(stack.index(), 1);
    EXPECT_EQ(committedPresetId(), 5u);
    EXPECT_EQ(ShowObjects::totalPixelCount().load(), pixelsBefore);
}

TEST_F(ArchiveCommandsTest, PushInsideAnOpenContextReachesTheCaller)
{
    Archive::ChangeContext outer;
    auto *command = new SwapPresetIdCommand(5, &log);
    EXPECT_THROW(ArchiveCommands::push(command), Archive::archive_exception);
    delete command;
    EXPECT_TRUE(log.isEmpty() || log == QStringList({"swap validate"}));
}

} // namespace
