#pragma once
// Undoable commands that make groups: from existing fixtures, together with new
// fixtures (a paste of copied groups), and adding fixtures to a group.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/fixture_placements.h"
#include "archive_commands/operations/group_operations.h"

#include <QList>
#include <QPair>
#include <map>
#include <vector>

class CreateGroupsCommand : public ArchiveCommand {
public:
    explicit CreateGroupsCommand(QList<GroupCreateInfo> groups);
    bool validate() override;
    void redo() override;
    void undo() override;
    const QList<int>& createdGroupIds() const { return m_createdGroupIds; }

private:
    QList<GroupCreateInfo> m_groups;
    QList<int> m_createdGroupIds;
    QList<QPair<int, bool>> m_previousFixtureLocks;
    std::map<int, Archive::ObjectPtr> m_removedGroups;
    // The members' placements before and after the first run, and the new groups' own: undo and
    // redo set these, never working a conversion out again over what a console changed since.
    FixturePlacements m_placementsBefore;
    FixturePlacements m_placementsAfter;
    std::vector<GroupPlacements> m_groupPlacements;
};

// A paste of copied groups: each record becomes a new group with new fixtures in it. A
// redo gives back the same groups and fixtures under their ids.
class CreateGroupsAndFixturesCommand : public ArchiveCommand {
public:
    explicit CreateGroupsAndFixturesCommand(QList<PlanClipboardGroup> groups);
    bool validate() override;
    QString redoRefusal() const override;
    void redo() override;
    void undo() override;
    const QList<int>& createdGroupIds() const { return m_createdGroupIds; }
    // Groups first, then their fixtures, record by record.
    QList<int> createdObjectIds() const;

private:
    struct Created {
        QList<uint32_t> fixtureIds;
        QList<double> numbers;
        std::map<uint32_t, Archive::ObjectPtr> savedFixtures;
        Archive::ObjectPtr savedGroup;
        FixturePlacements placements;
        GroupPlacements groupPlacements;
    };

    QList<PlanClipboardGroup> m_groups;
    QList<int> m_createdGroupIds;
    QList<Created> m_created;
    uint64_t m_addedPixelCount = 0;
};

class AddFixturesToGroupCommand : public ArchiveCommand {
public:
    AddFixturesToGroupCommand(int groupId, const Pylon::bitvector& fixtures);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    Pylon::bitvector m_fixtures;
    Pylon::bitvector m_present;  // the listed fixtures that exist
    int m_groupId;
    bool m_executed = false;
    FixturePlacements m_placementsBefore;
    FixturePlacements m_placementsAfter;
};

// The fixtures of the given groups, in one set.
Pylon::bitvector groupMembers(const GroupCreateInfo& info);
