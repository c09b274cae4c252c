#pragma once

#include <QUndoCommand>

// Base of every undoable show edit. A command is validated once before its first execution
// and then alternates between redo and undo, each time inside a change context of its own
// opened by the front end (ArchiveCommands).
class ArchiveCommand : public QUndoCommand
{
public:
    explicit ArchiveCommand(QUndoCommand *parent = nullptr);
    ArchiveCommand(const QString &text, QUndoCommand *parent = nullptr);
    ~ArchiveCommand() override;

    // Consulted once before the first execution. A refusal shows its own warning through the
    // prompt interface and returns false; a command that would change nothing refuses silently.
    virtual bool validate();
    // Why a lock the operator set keeps this command from changing the show now, or empty. The
    // front end asks before every run, the first and each undo and redo, so that a lock holds
    // against replays of edits made before it was set.
    virtual QString lockedReason() const;
    // Why a redo cannot run now although nothing locks it (what it would put back is gone from
    // the library, say), or empty. The front end asks before each redo; the step stays.
    virtual QString redoRefusal() const;
    // Runs after every push, redo (false) and undo (true).
    virtual void executed(bool afterUndo);
};
