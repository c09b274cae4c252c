/*
 * Supplies the defaults by which a command runs unhindered unless a subclass overrides them, and
 * keeps the refusal a failing validate leaves for the front end.
 */
#include "archive_commands/archive_command.h"

ArchiveCommand::ArchiveCommand(QUndoCommand *parent) : QUndoCommand(parent) {}

ArchiveCommand::ArchiveCommand(const QString &text, QUndoCommand *parent) : QUndoCommand(text, parent) {}

ArchiveCommand::~ArchiveCommand() = default;

bool ArchiveCommand::validate() { return true; }

QString ArchiveCommand::lockedReason() const { return QString(); }

QString ArchiveCommand::redoRefusal() const { return QString(); }

void ArchiveCommand::executed(bool) {}

bool ArchiveCommand::refuse(const QString &title, const QString &text)
{
    m_refusal = {title, text};
    return false;
}

bool ArchiveCommand::refuse(const CommandRefusal &refusal)
{
    // Copied as it is, so a part's silent refusal stays silent.
    m_refusal = refusal;
    return false;
}
