// A commit refused because another thread committed a change of the same object between the
// command's change and its commit.
#include "command_test_support.h"

#include "archive_commands/archive_commands.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <atomic>
#include <thread>

using namespace CommandTest;
using ShowObjects::ActivePresetInfo;

namespace {

uint32_t committedVideoPresetId()
{
    return Archive::getObject<ActivePresetInfo>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId)
        ->videoPropsPresetId;
}

// Commits a change of the same record on a thread of its own, once.
std::function<void()> conflictOnce(uint32_t videoPresetId)
{
    auto fired = std::make_shared<bool>(false);
    return [fired, videoPresetId] {
        if (*fired)
            return;
        *fired = true;
        std::thread other([videoPresetId] {
            Archive::ChangeContext context;
            const auto info = Archive::objectCast<ActivePresetInfo>(
                Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId));
            info->videoPropsPresetId = videoPresetId;
            context.commit();
        });
        other.join();
    };
}

class CommitConflictTest : public FrontEndTest
{
};

TEST_F(CommitConflictTest, RefusedPushLeavesShowAndStackAsBefore)
{
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    ArchiveCommands::undo();
    ASSERT_EQ(stack.index(), 0);

    auto *conflicting = new SwapPresetIdCommand(8, &log, "b");
    conflicting->afterChange = conflictOnce(77);
    EXPECT_FALSE(ArchiveCommands::execute(conflicting));

    EXPECT_EQ(SwapPresetIdCommand::alive, 1) << "the refused command is freed, the undone one kept";
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.index(), 0);
    EXPECT_EQ(committedPresetId(), 0u);
    EXPECT_EQ(committedVideoPresetId(), 77u) << "the other thread's change stands";
    ArchiveCommands::redo();
    EXPECT_EQ(committedPresetId(), 5u) << "the undone step can still be redone";
}

TEST_F(CommitConflictTest, UndoAndRedoHoldTheirValuesWhileAnotherThreadCommits)
{
    // A refused undo or redo would lose the values its command hands to the change; the
    // front end keeps the other thread's commits out of the step instead.
    ASSERT_TRUE(ArchiveCommands::execute(new SwapPresetIdCommand(5, &log, "a")));
    std::atomic<bool> stop{false};
    std::atomic<int> otherCommits{0};
    std::thread other([&] {
        for (uint32_t i = 0; i < 1000000 && !stop; ++i) {
            try {
                Archive::ChangeContext context;
                const auto info = Archive::objectCast<ActivePresetInfo>(
                    Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId));
                info->videoPropsPresetId = i;
                context.commit();
                ++otherCommits;
            } catch (const Archive::archive_exception &) {
                // refused because the GUI thread's step committed first
            }
        }
    });
    // Until the other thread has committed between the steps a good number of times.
    for (int i = 0; i < 200 || (otherCommits < 50 && i < 100000); ++i) {
        ArchiveCommands::undo();
        ASSERT_EQ(committedPresetId(), 0u) << "step " << i;
        ArchiveCommands::redo();
        ASSERT_EQ(committedPresetId(), 5u) << "step " << i;
    }
    stop = true;
    other.join();
    EXPECT_GE(otherCommits.load(), 50);
}

} // namespace
