// The undo front end: validation, one context per step, merging, the composite command and
// what a refused change leaves behind.
#include "command_test_support.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/multi_command.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/fixtures/fixture.h"

using namespace CommandTest;

namespace {

// Drives ArchiveCommands with small commands that swap a number with the committed preset id, then
// checks three things after each step: the committed id, the position and count of the undo stack,
// and the log the commands write. The log gives the order of calls, which the id alone cannot
// show. Commands are configured through their public fields before they are handed over, because
// an accepted command belongs to the stack and a refused one is freed. Failures are raised from
// inside a running command, to see what the front end rolls back.
class ArchiveCommandsTest : public FrontEndTest
{
};

TEST_F(ArchiveCommandsTest, PushRunsOnceAsFirstExecutionThenUndoAndRedoSwap)
{
    // The swap puts 5 in place of the initial 0 and keeps the 0, so one and the same operation
    // serves as undo and as redo.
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

    // Two undos and two redos were asked for, but only three runs follow the push: the calls at
    // either end of the history leave no entry. The first execution is logged as "first" and each
    // later one as "run".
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
    // The empty log of the first case shows that without a stack the command is not even asked to
    // validate.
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
        // The pointer dangles from here on, so the loop reads only the counter of living commands
        // and never the command itself.
        EXPECT_EQ(SwapPresetIdCommand::alive, 0) << "execute frees a refused command";
        EXPECT_EQ(committedPresetId(), 0u);
        EXPECT_EQ(stack.count(), 0);
        EXPECT_EQ(log, c.expectedLog);
        // A refused command must not be reachable through the history either. In the first case
        // these calls also run with no stack set.
        ArchiveCommands::undo();
        ArchiveCommands::redo();
        EXPECT_EQ(committedPresetId(), 0u);
    }
}

TEST_F(ArchiveCommandsTest, MergedEditsUndoAsOneStep)
{
    for (uint32_t v : {3u, 4u, 9u}) {
        auto *command = new SwapPresetIdCommand(v, &log);
        // The id has to be set before execute, since merging is decided while the command is
        // pushed.
        command->mergeId = 42;
        ASSERT_TRUE(ArchiveCommands::execute(command));
    }
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(SwapPresetIdCommand::alive, 1) << "merged commands are freed";
    EXPECT_EQ(committedPresetId(), 9u);
    ArchiveCommands::undo();
    // The merged step goes back to 0, the value before the first edit, and not to 4, the value
    // before the last one. Redo likewise lands on 9, skipping 3 and 4.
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
    // This push discards the undone "first", so that pointer must not be used afterwards.
    ASSERT_TRUE(ArchiveCommands::execute(second));
    EXPECT_EQ(stack.count(), 1);
    // A count of 1 would also result from a wrong merge into the undone step. The text and the
    // pointer identity tell the two apart.
    EXPECT_EQ(stack.undoText(), "second");
    EXPECT_EQ(ArchiveCommands::command(0), second);
    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
}

TEST_F(ArchiveCommandsTest, DifferentMergeIdsOrMinusOneStayApart)
{
    // The first pair shows that two equal ids of -1 do not merge; the second shows that differing
    // ids do not either. The values written are 9 and 9, then 11 and 12, so even a step that
    // changes nothing keeps its own entry.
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
    // After the push x holds 0, y holds 1 and the id is 2. Undoing y gives 1, then undoing x gives
    // 0. Undoing x first would give 0 and then 1, which is not the start value.
    ArchiveCommands::undo();
    EXPECT_EQ(committedPresetId(), 0u);
    ArchiveCommands::redo();
    EXPECT_EQ(committedPresetId(), 2u);
    // The children log their validation and their runs but no "executed" entries, unlike a command
    // pushed on its own.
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
    // With no children there is nobody to refuse, so an empty composite is accepted.
    EXPECT_TRUE(ArchiveCommands::execute(new MultiCommand("none", {})));
}

TEST_F(ArchiveCommandsTest, ArchiveFailureInFirstRunLeavesNoTraceAndClearsTheFlag)
{
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    auto *failing = new SwapPresetIdCommand(8, &log, "f");
    const uint64_t pixelsBefore = ShowObjects::totalPixelCount().load();
    // A command that counted new pixels before the archive refused its change.
    failing->afterChange = [] {
        // The pixel total is a counter apart from the archive's objects, so a correct preset id
        // does not prove that this was put back too.
        ShowObjects::totalPixelCount() += 1000;
        throw Archive::archive_exception(3, 0, 0, 0);
    };
    // The exception stops at execute, which reports it as a plain refusal.
    EXPECT_FALSE(ArchiveCommands::execute(failing));
    EXPECT_EQ(committedPresetId(), 5u);
    EXPECT_EQ(ShowObjects::totalPixelCount().load(), pixelsBefore);
    EXPECT_EQ(stack.count(), 1);
    // The flag has to be reset on the failure path as well, or the next undo would take itself for
    // a first execution.
    EXPECT_FALSE(ArchiveCommands::isFirstExecution());
    log.clear();
    ArchiveCommands::undo();
    EXPECT_EQ(log, QStringList({"a run", "a executed undo"}));
}

// A step the archive refuses to take back (or to repeat) says so once, changes nothing, and is
// passed over from then on: the steps beyond it stay within reach.
TEST_F(ArchiveCommandsTest, ArchiveFailureInUndoOrRedoIsToldOnceAndPassedOver)
{
    struct Case
    {
        const char *name;
        bool failInRedo;
        QString message;
    };
    const Case cases[] = {
        {"undo refused", false, QStringLiteral("\"b\" could not be undone.")},
        {"redo refused", true, QStringLiteral("\"b\" could not be redone.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        log.clear();
        ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
        auto *failing = new SwapPresetIdCommand(6, &log, "b");
        ASSERT_TRUE(ArchiveCommands::execute(failing));
        ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(7, &log, "c")));
        ASSERT_TRUE(ArchiveCommands::undo().isEmpty()); // c
        if (c.failInRedo)
            ASSERT_TRUE(ArchiveCommands::undo().isEmpty()); // b
        // In the undo case this is 6, with a and b applied. In the redo case b has been undone as
        // well and it is 5.
        const uint32_t before = committedPresetId();
        const uint64_t pixelsBefore = ShowObjects::totalPixelCount().load();
        // The hook is installed only now, so that the earlier runs of b succeed and only the step
        // under test fails.
        failing->afterChange = [] {
            ShowObjects::totalPixelCount() -= 1000;
            throw Archive::archive_exception(11, 0, 0, 0);
        };

        const QString told = c.failInRedo ? ArchiveCommands::redo() : ArchiveCommands::undo();
        EXPECT_EQ(told, c.message);
        EXPECT_EQ(committedPresetId(), before) << "a refused step changes nothing";
        EXPECT_EQ(ShowObjects::totalPixelCount().load(), pixelsBefore);
        // Undo started from index 2 and redo from index 1, so each moves one place although the
        // command changed nothing.
        EXPECT_EQ(stack.index(), c.failInRedo ? 2 : 1) << "the history moves past the refused step";

        // Passed over silently both ways from now on; the other steps still run.
        log.clear();
        // Passing over b still uses up one call, but adds nothing to the log: four calls here
        // leave entries for three runs.
        if (c.failInRedo) {
            EXPECT_EQ(ArchiveCommands::redo(), QString()); // c
            EXPECT_EQ(committedPresetId(), 7u);
            EXPECT_EQ(ArchiveCommands::undo(), QString()); // c
            EXPECT_EQ(ArchiveCommands::undo(), QString()); // b, passed over
            EXPECT_EQ(ArchiveCommands::undo(), QString()); // a
            EXPECT_EQ(log, QStringList({"c run", "c executed", "c run", "c executed undo", "a run", "a executed undo"}));
        } else {
            EXPECT_EQ(ArchiveCommands::undo(), QString()); // a
            EXPECT_EQ(committedPresetId(), 0u);
            EXPECT_EQ(ArchiveCommands::redo(), QString()); // a
            EXPECT_EQ(ArchiveCommands::redo(), QString()); // b, passed over
            EXPECT_EQ(stack.index(), 2);
            EXPECT_EQ(log, QStringList({"a run", "a executed undo", "a run", "a executed"}));
        }
        // The refused step keeps its place in the history; it is skipped, not removed.
        EXPECT_EQ(stack.count(), 3);
    }
}

// A handler that hears a step's commit and pushes a step of its own: during a push, an undo or
// a redo its push is refused, and the step being walked is the one that moves.
TEST_F(ArchiveCommandsTest, NothingIsPushedWhileAStepRunsAndCommits)
{
    // Pushed before the handler is connected, so it adds nothing to the recorded states.
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    Archive::ObjectTransponder heard(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId);
    QStringList states;
    QObject::connect(&heard, &Archive::ObjectTransponder::objectChanged, [&] {
        states << QString::fromLatin1(ArchiveCommands::isWalkingHistory() ? "walking" : "pushing");
        EXPECT_TRUE(ArchiveCommands::isRunningStep());
        // The handler runs while the step is still marked as running, and that is why this push is
        // turned down.
        EXPECT_FALSE(ArchiveCommands::execute(new SwapPresetIdCommand(99, &log, "handler")));
    });
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(6, &log, "b")));
    EXPECT_EQ(ArchiveCommands::undo(), QString());
    EXPECT_EQ(committedPresetId(), 5u);
    EXPECT_EQ(ArchiveCommands::redo(), QString());
    EXPECT_EQ(committedPresetId(), 6u);
    // One notification per step: the push of b, its undo and its redo.
    EXPECT_EQ(states, QStringList({"pushing", "walking", "walking"}));
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.index(), 2);
    EXPECT_FALSE(log.contains("handler validate")) << "a refused push asks nothing";
    EXPECT_FALSE(ArchiveCommands::isRunningStep());
}

TEST_F(ArchiveCommandsTest, PushInsideAnOpenContextReachesTheCaller)
{
    Archive::ChangeContext outer;
    auto *command = new SwapPresetIdCommand(5, &log);
    // Unlike execute, push lets the exception through. The command then still belongs to the
    // caller, who has to delete it.
    EXPECT_THROW(ArchiveCommands::push(command), Archive::archive_exception);
    delete command;
    // Either order is accepted: failing before the command is asked to validate, or just after.
    EXPECT_TRUE(log.isEmpty() || log == QStringList({"swap validate"}));
}

} // namespace
