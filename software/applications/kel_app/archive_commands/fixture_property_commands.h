#pragma once
// Undoable edits of fixture numbers and locks.

#include "archive_commands/archive_command.h"

#include "pylon_core/containers/bitvector.h"

#include <map>

class SetFixtureNumberCommand : public ArchiveCommand
{
public:
    SetFixtureNumberCommand(uint32_t fixtureId, double number, int sequence);

    bool validate() override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return 15; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    uint32_t m_fixtureId;
    double m_number;
    int m_sequence;
    // Whether the first run exchanged numbers with another fixture.
    bool m_exchanged = false;
};

// Locks or unlocks the fixtures of the set that are in no group.
class SetFixtureLockCommand : public ArchiveCommand
{
public:
    SetFixtureLockCommand(const Pylon::bitvector &fixtures, bool lock);

    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    Pylon::bitvector m_fixtures;
    bool m_lock;
    // Each changed fixture's lock before the last run; undo gives every fixture its own back.
    std::map<uint32_t, bool> m_locks;
    bool m_ran = false;
};

// Inverts each fixture's lock and keeps the anchor locks of their groups in step.
class ToggleFixtureLockCommand : public ArchiveCommand
{
public:
    explicit ToggleFixtureLockCommand(const Pylon::bitvector &fixtures);

    void redo() override;
    void undo() override { redo(); }

private:
    Pylon::bitvector m_fixtures;
    std::map<uint32_t, bool> m_fixtureLocks;
    std::map<uint32_t, bool> m_anchorLocks;
};
