#pragma once
// A show database with the active-preset record, the current undo stack, and a small swap
// command over that record, for tests of the front end itself.

#include "archive_commands/archive_command.h"

#include <QStringList>
#include <QUndoStack>

#include <functional>
#include <gtest/gtest.h>

namespace CommandTest {

// The record's setupPropsPresetId as the show holds it, committed.
uint32_t committedPresetId();

// Exchanges a stored value with the record's setupPropsPresetId (the swap pattern). Logs each
// run, its first-execution flag and every executed() call.
class SwapPresetIdCommand : public ArchiveCommand
{
public:
    SwapPresetIdCommand(uint32_t value, QStringList *log, const QString &name = QStringLiteral("swap"));
    ~SwapPresetIdCommand() override;

    bool validate() override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return mergeId; }
    bool mergeWith(const QUndoCommand *other) override;
    void executed(bool afterUndo) override;

    uint32_t value;
    int mergeId = -1;
    bool accept = true;
    // Runs after the change, inside the command's context.
    std::function<void()> afterChange;
    static int alive;

private:
    QStringList *m_log;
    QString m_name;
};

class FrontEndTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QUndoStack stack;
    QStringList log;
};

} // namespace CommandTest
