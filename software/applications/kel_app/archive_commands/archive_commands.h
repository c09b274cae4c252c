#pragma once

#include <QString>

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

// Validates, runs, commits and records the command; a command a lock refuses (lockedReason)
// does not run. On false the caller still owns it.
// A change context already open on this thread makes it throw the archive's exception.
bool push(ArchiveCommand *command);
// push, deleting the command unless it was taken. The caller hands it over in every case.
bool execute(ArchiveCommand *command);

// Undo or redo one step of the current stack; nothing without a stack or a step. A step whose
// change the archive refuses leaves show, command and stack index as they were. So does a step
// whose command a lock refuses now: the step stays available for after the unlock, and the
// returned text (also logged) says why nothing happened. Empty otherwise. An edit still held back
// (see pending_edits.h) is committed first, as a step of its own.
QString undo();
QString redo();

// True only during a command's first run, inside push.
bool isFirstExecution();

// The command recorded at a position of the current stack, or null.
ArchiveCommand *command(int index);

} // namespace ArchiveCommands
