#pragma once
// Undoable edits of fixture numbers and locks.

#include "archive_commands/archive_command.h"

#include "pylon_core/containers/bitvector.h"

#include <map>

// What giving a fixture a number would do to the show as it is now.
struct FixtureNumberCheck
{
    enum Outcome { Free, OwnNumber, Taken, Refused };
    Outcome outcome = Refused;
    // Taken: the fixture that holds the number.
    int64_t holder = -1;
    // Taken: the question to ask before the two fixtures exchange numbers. Refused: why (empty
    // when there is nothing to say).
    QString title;
    QString text;
};

class SetFixtureNumberCommand : public ArchiveCommand
{
public:
    // exchangeWith: the fixture holding the number that the operator agreed to exchange with
    // (asked with check()'s question before the command was made); -1 for none. A number held
    // by any other fixture when the command runs is refused.
    SetFixtureNumberCommand(uint32_t fixtureId, double number, int sequence, int64_t exchangeWith = -1);

    static FixtureNumberCheck check(uint32_t fixtureId, double number);

    bool validate() override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return 15; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    uint32_t m_fixtureId;
    double m_number;
    int m_sequence;
    int64_t m_exchangeWith;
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
