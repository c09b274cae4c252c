#pragma once

#include <QString>
#include <QUndoCommand>

// Why a command refused to run, as the operator reads it: the title names the operation
// ("Move Fixture Error"), the text the failed check.
struct CommandRefusal
{
    QString title;
    QString text;
    bool isEmpty() const { return text.isEmpty(); }
};

// Base of every undoable show edit. A command is validated once before its first execution
// and then alternates between redo and undo, each time inside a change context of its own
// opened by the front end (ArchiveCommands).
class ArchiveCommand : public QUndoCommand
{
public:
    explicit ArchiveCommand(QUndoCommand *parent = nullptr);
    ArchiveCommand(const QString &text, QUndoCommand *parent = nullptr);
    ~ArchiveCommand() override;

    // Consulted once before the first execution. A refusal the operator must hear is stated
    // with refuse() and handed back to the caller, which shows it once the push has returned:
    // nothing here opens a box, so nothing can change the show between the check and the run.
    // A command that would change nothing refuses silently.
    virtual bool validate();
    // What the last validate refused with; empty when it did not refuse, or refused silently.
    const CommandRefusal &refusal() const { return m_refusal; }
    // Why a lock the operator set keeps this command from changing the show now, or empty. The
    // front end asks before every run, the first and each undo and redo, so that a lock holds
    // against replays of edits made before it was set.
    virtual QString lockedReason() const;
    // Why a redo cannot run now although nothing locks it (what it would put back is gone from
    // the library, say), or empty. The front end asks before each redo; the step stays.
    virtual QString redoRefusal() const;
    // Runs after every push, redo (false) and undo (true).
    virtual void executed(bool afterUndo);

protected:
    // Records why validate refuses; returns false for validate to return.
    bool refuse(const QString &title, const QString &text);
    // Takes over a part's refusal (a command made of others).
    bool refuse(const CommandRefusal &refusal);

private:
    CommandRefusal m_refusal;
};
