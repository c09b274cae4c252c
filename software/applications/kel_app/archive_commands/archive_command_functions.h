#pragma once
// The make-and-execute function of each command type: the editing views call only these.
// Each builds its command from copies of the arguments and hands it to
// ArchiveCommands::execute; true when the command was validated, run and recorded (or
// merged). The functions that create objects return the new ids instead (empty: nothing
// was created). "sequence" is the edit sequence number of one continuous edit, -1 for a
// single edit.

#include "archive_commands/fixture_placement_commands.h"
#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/group_operations.h"

#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "pylon_core/archive/stream_types.h"
#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <map>

namespace ArchiveCommands {

// Fixtures.
QList<uint32_t> createFixtures(const QVector<ShowObjects::FixtureCreateInfo>& records, bool createGroup);
bool deleteFixtures(const Pylon::bitvector& fixtures);
// origin: 1 from the plan view, 0 from panels and dialogs.
bool moveFixture(const FixtureOperations::MoveList& moves, int sequence, int origin);
// Absolute rotations; the layer's reference point stays.
bool setFixtureRotation(const FixtureOperations::RotationList& rotations, int sequence);
// Absolute rotations; each layer turns about the centre of its outline.
bool rotateFixtures(const FixtureOperations::RotationList& rotations);
bool scaleFixtures(const LayerValues<double>& scales, int sequence);
bool mirrorFixtures(const LayerValues<uint8_t>& mirrored, int sequence);
// parameter: 0 intensity, 1 red, 2 green, 3 blue.
bool setFixtureParameter(const QList<FixtureParameterSelection>& selections, int parameter, uint16_t value, int sequence);
bool setFixtureNumber(uint32_t fixtureId, double number, int sequence);
bool setFixtureLock(const Pylon::bitvector& fixtures, bool lock);
bool toggleFixtureLock(const Pylon::bitvector& fixtures);
bool splitLayers(const Pylon::bitvector& fixtures, bool split);
bool flipFlexiFixPixels(const Pylon::bitvector& fixtures, bool vertical);
bool setFlexiFixCustomPixels(uint32_t fixtureId, const QVector<ShowObjects::PixelData>& pixels, int sequence);
bool setFlexiFixPixelCount(uint32_t fixtureId, uint32_t count, int sequence);
bool setFlexiFixPixelSpacing(uint32_t fixtureId, uint32_t spacing, int sequence);
bool toggleDotEnabled(uint32_t fixtureId, int pixelIndex);

// Groups.
QList<int> createGroups(const QList<GroupCreateInfo>& groups);
QList<int> createGroupsAndFixtures(const QList<PlanClipboardGroup>& groups);
bool addFixturesToGroup(int groupId, const Pylon::bitvector& fixtures);
bool ungroupFixtures(const Pylon::bitvector& fixtures);
bool deleteGroups(const Pylon::bitvector& groups);
bool moveGroup(const std::map<uint32_t, QPointF>& offsets, int sequence);
bool rotateGroups(const std::map<uint32_t, uint16_t>& rotations, int sequence);
bool setGroupRotationPoint(const std::map<uint32_t, QPointF>& anchors, int sequence, int keepPosition);
bool setGroupColour(const Pylon::bitvector& groups, const Archive::RGBColour& colour);
bool setGroupName(const Pylon::bitvector& groups, const QString& name);
bool setGroupLock(const Pylon::bitvector& groups, bool lock);
bool toggleGroupLock(const Pylon::bitvector& groups);

// Not undoable and never recorded: stores the thermal page's passcode, hashed, in its own
// change context; nothing changes when the show has no thermal settings. False then.
bool setThermalPasscode(const QString& passcode);

}  // namespace ArchiveCommands
