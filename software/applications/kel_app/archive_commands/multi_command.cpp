/*
 * Runs a list of commands as one step by passing each call on to the children in turn. The
 * questions asked beforehand end at the first child that objects, and its answer stands for the
 * whole step.
 */
#include "archive_commands/multi_command.h"

MultiCommand::MultiCommand(const QString &text, const QList<ArchiveCommand *> &children, QUndoCommand *parent)
    : ArchiveCommand(text, parent), m_children(children)
{
}

// The children are plain pointers owned here, so a command given to the constructor must not be
// deleted or owned elsewhere.
MultiCommand::~MultiCommand()
{
    for (ArchiveCommand *child : m_children)
        delete child;
}

bool MultiCommand::validate()
{
    // Stops at the first refusal, which becomes the whole step's.
    for (ArchiveCommand *child : m_children) {
        if (!child->validate())
            return refuse(child->refusal());
    }
    return true;
}

QString MultiCommand::lockedReason() const
{
    // An empty string means that a child has no objection.
    for (const ArchiveCommand *child : m_children) {
        const QString reason = child->lockedReason();
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

QString MultiCommand::redoRefusal() const
{
    for (const ArchiveCommand *child : m_children) {
        const QString reason = child->redoRefusal();
        if (!reason.isEmpty())
            return reason;
    }
    return QString();
}

void MultiCommand::redo()
{
    for (ArchiveCommand *child : m_children)
        child->redo();
}

void MultiCommand::undo()
{
    for (auto it = m_children.crbegin(); it != m_children.crend(); ++it)
        (*it)->undo();
}
