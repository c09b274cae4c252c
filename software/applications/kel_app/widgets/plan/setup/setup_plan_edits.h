#pragma once

#include "archive_commands/operations/fixture_operations.h"

#include "pylon_core/containers/bitvector.h"

#include <QPointF>
#include <functional>
#include <map>

// The undoable edits the Setup plan makes to the placement in the working capture preset:
// moves of fixtures, layers and groups by a plan delta, rotations by an angle, and group
// rotation points. A mouse drag passes its sequence number so that its steps merge into one
// undo step; keyboard edits pass -1.
namespace SetupPlanEdits {

// Layer offsets of the fixtures (all their layers) and of the single layers (keys
// fixture x 4 + layer) moved by the delta, turned into the frame of each fixture's group.
FixtureOperations::MoveList fixtureMoves(const Pylon::bitvector &fixtures, const Pylon::bitvector &layerKeys,
                                         const QPointF &delta);
bool moveFixtures(const Pylon::bitvector &fixtures, const Pylon::bitvector &layerKeys, const QPointF &delta,
                  int sequence);
bool moveGroups(const Pylon::bitvector &groups, const QPointF &delta, int sequence);

// The layers of a fixture to turn: bit i set for layer i.
using LayerMask = std::function<Pylon::bitvector(uint32_t fixture)>;
// Each chosen layer's rotation grows by the angle, wrapped into -179 .. 180. False when
// nothing was to turn.
bool rotateFixtures(const Pylon::bitvector &fixtures, const LayerMask &layers, int angle);
bool rotateGroups(const Pylon::bitvector &groups, int angle);
// Commits the group's rotation point; every commit takes the next process-wide sequence.
bool setGroupRotationPoint(uint32_t group, const QPointF &point);

// Fixtures that may not be moved or turned: locked themselves, or members of a locked group.
class LockedFixtures
{
public:
    LockedFixtures();

    bool isLocked(uint32_t fixture) const { return m_bits.test(fixture); }
    bool touches(const Pylon::bitvector &fixtures) const;
    // A fixture's own flag as it was read or changed; sets or clears its bit.
    void setFixtureFlag(uint32_t fixture, bool locked);
    // A fixture read for the first time: only ever sets its bit.
    void addFixture(uint32_t fixture, bool locked);
    // A group read or changed: every current member takes the group's flag (members that
    // left keep their bit until they change themselves).
    void setGroupFlag(const Pylon::bitvector &members, bool locked);
    void addGroup(const Pylon::bitvector &members, bool locked);
    void clear();

    const Pylon::bitvector &bits() const { return m_bits; }

private:
    Pylon::bitvector m_bits;
};

} // namespace SetupPlanEdits
