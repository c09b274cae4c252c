/*
 * Wraps group edits as undoable steps: a function builds one command on the heap and passes it to
 * execute(), whose result tells the caller whether the step was made. The checks and the work lie
 * in the commands' own validate() and redo(), so nothing is tested here.
 */
#include "archive_commands/archive_command_functions.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/group_commands.h"
#include "archive_commands/group_property_commands.h"
#include "archive_commands/ungroup_commands.h"


namespace ArchiveCommands {

QList<int> createGroups(const QList<GroupCreateInfo>& groups)
{
    // The pointer is kept because the new ids exist only once redo() has filled them in. They are
    // read only after execute() reports success; a refused step gives an empty list.
    auto* command = new CreateGroupsCommand(groups);
    return execute(command) ? command->createdGroupIds() : QList<int>();
}

QList<int> createGroupsAndFixtures(const QList<PlanClipboardGroup>& groups)
{
    auto* command = new CreateGroupsAndFixturesCommand(groups);
    return execute(command) ? command->createdGroupIds() : QList<int>();
}

bool addFixturesToGroup(int groupId, const Pylon::bitvector& fixtures)
{
    return execute(new AddFixturesToGroupCommand(groupId, fixtures));
}

bool ungroupFixtures(const Pylon::bitvector& fixtures) { return execute(new UngroupFixturesCommand(fixtures)); }

bool deleteGroups(const Pylon::bitvector& groups) { return execute(new DeleteGroupsCommand(groups)); }

bool moveGroup(const std::map<uint32_t, QPointF>& offsets, int sequence) { return execute(new MoveGroupCommand(offsets, sequence)); }

bool rotateGroups(const std::map<uint32_t, uint16_t>& rotations, int sequence)
{
    return execute(new RotateGroupsCommand(rotations, sequence));
}

// Any keepPosition other than 0 makes the command work out a new offset for a rotated group, so
// that its position stays while the anchor moves.
bool setGroupRotationPoint(const std::map<uint32_t, QPointF>& anchors, int sequence, int keepPosition)
{
    return execute(new SetGroupRotationPointCommand(anchors, sequence, keepPosition));
}

bool setGroupColour(const Pylon::bitvector& groups, const Archive::RGBColour& colour)
{
    return execute(new SetGroupColourCommand(groups, colour));
}

bool setGroupName(const Pylon::bitvector& groups, const QString& name) { return execute(new SetGroupNameCommand(groups, name)); }

bool setGroupLock(const Pylon::bitvector& groups, bool lock) { return execute(new SetGroupLockCommand(groups, lock)); }

bool toggleGroupLock(const Pylon::bitvector& groups) { return execute(new ToggleGroupLockCommand(groups)); }

}  // namespace ArchiveCommands
