#pragma once

#include "archive_commands/archive_command.h"

#include <QString>

#include <cstdint>
#include <functional>

class ArchiveCommand;
class QUndoStack;

// The one road by which the program changes the open show: a command is validated, run once
// inside a change context on the default database, committed, and only then recorded on the
// current undo stack (merged with its predecessor where the two allow it). Undo and redo run
// the same way. All of it runs on the GUI thread.
//
// The stack holds a small entry per command that never runs the command itself while the
// front end moves the stack's index: a commit that fails therefore never leaves a half-taken
// step on the stack, and the undone steps above the index survive a refused push.
namespace ArchiveCommands {

// Makes the stack current (null allowed); the previous stack is neither deleted nor kept.
void setUndoStack(QUndoStack *stack);
QUndoStack *undoStack();

// Makes a stack current while it lives and the one before current again after: the steps one
// editor takes and walks on a stack of its own, while every other push goes where it went.
class StackScope
{
public:
    explicit StackScope(QUndoStack *stack);
    ~StackScope();
    StackScope(const StackScope &) = delete;
    StackScope &operator=(const StackScope &) = delete;

private:
    QUndoStack *m_before;
};

// Validates, runs, commits and records the command; a command a lock refuses (lockedReason)
// does not run. On false the caller still owns it. Refused (and logged) while another step
// runs and commits: a handler that hears a change queues what must follow it.
// A change context already open on this thread makes it throw the archive's exception.
bool push(ArchiveCommand *command);
// push, deleting the command unless it was taken. The caller hands it over in every case.
bool execute(ArchiveCommand *command);

// Why the last push was refused by its command's check (also logged), empty when it was taken
// or refused silently. The page that pushed reads it once push has returned and shows it: a
// refusal read here counts as said (refusalSaid).
CommandRefusal lastRefusal();
// Hears every such refusal as push returns it, outside any step (the program's status line);
// null for none. It opens no box itself: `serial` names the refusal for refusalSaid, and
// `byOperator` says whether the push came from the operator's own input (OperatorScope).
using RefusalListener = std::function<void(const CommandRefusal &refusal, uint64_t serial, bool byOperator)>;
void setRefusalListener(RefusalListener listener);
// Whether a page has read the refusal `serial` (or a later one) through lastRefusal, to say it.
bool refusalSaid(uint64_t serial);

// While it lives, what is pushed comes from the operator's own input (a key, a click, a drag, a
// drop) or, with false, from the program (a timer, a console, a queued call), whatever encloses
// it: a refusal of the operator's own action is said to the operator where it was asked for.
class OperatorScope
{
public:
    explicit OperatorScope(bool byOperator);
    ~OperatorScope();
    OperatorScope(const OperatorScope &) = delete;
    OperatorScope &operator=(const OperatorScope &) = delete;

private:
    bool m_before;
};

// Undo or redo one step of the current stack; nothing without a stack or a step. A step whose
// command a lock refuses now (or whose redo it refuses, redoRefusal) leaves show, command and
// stack index as they were: the step stays available for later, and the returned text (also
// logged) says why nothing happened. A step whose change the archive refuses leaves the show as
// it was, says so in the returned text once, and is passed over from then on, so that the
// history moves on. Empty otherwise. An edit still held back (see
// pending_edits.h) is committed first, as a step of its own.
QString undo();
QString redo();

// True only during a command's first run, inside push.
bool isFirstExecution();
// True while an undo or redo runs and commits: the show goes back to what it held, and a handler
// that hears the change adds nothing to it.
bool isWalkingHistory();
// True while any step runs and commits (a push, an undo or a redo): nothing can be pushed then.
bool isRunningStep();

// The command recorded at a position of the current stack, or null.
ArchiveCommand *command(int index);

} // namespace ArchiveCommands
