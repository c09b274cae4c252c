/*
 * Builds a small show around one record with a preset id, and a command that swaps its own value
 * with that id. SetUp() commits the record with id 0 before it makes the test's stack current. The
 * command logs its validate, run and executed calls, so a test can check their order beside the
 * committed id.
 */
#include "command_test_support.h"

#include "archive_commands/archive_commands.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

using ShowObjects::ActivePresetInfo;

namespace CommandTest {

int SwapPresetIdCommand::alive = 0;

uint32_t committedPresetId()
{
    return Archive::getObject<ActivePresetInfo>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId)
        ->setupPropsPresetId;
}

SwapPresetIdCommand::SwapPresetIdCommand(uint32_t v, QStringList *log, const QString &name)
    : ArchiveCommand(name), value(v), m_log(log), m_name(name)
{
    ++alive;
}

SwapPresetIdCommand::~SwapPresetIdCommand() { --alive; }

bool SwapPresetIdCommand::validate()
{
    m_log->append(m_name + QStringLiteral(" validate"));
    return accept;
}

void SwapPresetIdCommand::redo()
{
    m_log->append(m_name + (ArchiveCommands::isFirstExecution() ? QStringLiteral(" first") : QStringLiteral(" run")));
    const auto info = Archive::objectCast<ActivePresetInfo>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId));
    // One swap serves both directions: with 0 in the record and 5 in the command, redo leaves 5
    // and 0, and undo swaps them back.
    std::swap(info->setupPropsPresetId, value);
    if (afterChange)
        afterChange();
}

// After edits from 0 to 5 and then to 8, the older command still holds 0, so a single undo returns
// to 0.
bool SwapPresetIdCommand::mergeWith(const QUndoCommand *other)
{
    // The older command keeps the value from before the first edit.
    return dynamic_cast<const SwapPresetIdCommand *>(other) != nullptr;
}

void SwapPresetIdCommand::executed(bool afterUndo)
{
    m_log->append(m_name + (afterUndo ? QStringLiteral(" executed undo") : QStringLiteral(" executed")));
}

void FrontEndTest::SetUp()
{
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::ChangeContext context;
    auto info = std::make_unique<ActivePresetInfo>();
    info->setupPropsPresetId = 0;
    Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId,
                       Archive::ObjectPtr(std::move(info)));
    context.commit();
    ArchiveCommands::setUndoStack(&stack);
}

void FrontEndTest::TearDown()
{
    ArchiveCommands::setUndoStack(nullptr);
    // Clearing deletes the commands the stack owns, and each destructor lowers the count, so this
    // has to come before the check that none is left alive.
    stack.clear();
    EXPECT_EQ(SwapPresetIdCommand::alive, 0);
    Archive::resetDatabasesForTest();
}

} // namespace CommandTest
