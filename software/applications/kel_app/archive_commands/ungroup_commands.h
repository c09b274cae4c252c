/*
 * Both commands own their removal operations through unique_ptr, so a removal can be absent until
 * it is created and then lives as long as the command does. Ungrouping overrides validate() and
 * also keeps state of its own for the fixtures that stay behind. Group deletion adds a fixture
 * removal instead and keeps the validate() it inherits.
 */
#pragma once
// Undoable commands that take groups apart: ungrouping keeps the fixtures, deleting
// groups deletes their fixtures too; both take the controls that go with them.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/colour_control_operations.h"
#include "archive_commands/operations/fixture_deletion.h"
#include "archive_commands/operations/fixture_placements.h"
#include "archive_commands/operations/group_operations.h"
#include "archive_commands/operations/motion_control_operations.h"

#include <map>
#include <memory>

class UngroupFixturesCommand : public ArchiveCommand {
public:
    explicit UngroupFixturesCommand(const Pylon::bitvector& fixtures);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    // A copy held by value, so redo() and undo() do not depend on the caller's bit vector
    // outliving the constructor call.
    Pylon::bitvector m_fixtures;
    std::unique_ptr<GroupRemoval> m_groupRemoval;
    std::unique_ptr<ColourControlRemoval> m_colourControlRemoval;
    std::unique_ptr<MotionControlRemoval> m_motionControlRemoval;
    std::map<uint32_t, uint32_t> m_previousGroupIds;
    std::map<uint32_t, bool> m_previousLocks;
    bool m_executed = false;
    FixturePlacements m_placementsBefore;
    FixturePlacements m_placementsAfter;
};

class DeleteGroupsCommand : public ArchiveCommand {
public:
    explicit DeleteGroupsCommand(const Pylon::bitvector& groups);
    void redo() override;
    void undo() override;

private:
    std::unique_ptr<GroupRemoval> m_groupRemoval;
    std::unique_ptr<FixtureRemoval> m_fixtureRemoval;
    std::unique_ptr<ColourControlRemoval> m_colourControlRemoval;
    std::unique_ptr<MotionControlRemoval> m_motionControlRemoval;
};
