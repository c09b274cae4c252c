#pragma once

#include "archive_commands/archive_command.h"

#include <QList>

// Several commands that are validated, run and undone as one step. Children are redone first
// to last and undone last to first, so that a child that builds on an earlier one's change is
// taken back before it.
class MultiCommand : public ArchiveCommand
{
public:
    MultiCommand(const QString &text, const QList<ArchiveCommand *> &children, QUndoCommand *parent = nullptr);
    ~MultiCommand() override;

    bool validate() override;
    QString lockedReason() const override;
    QString redoRefusal() const override;
    void redo() override;
    void undo() override;

    const QList<ArchiveCommand *> &children() const { return m_children; }

private:
    QList<ArchiveCommand *> m_children; // owned
};
