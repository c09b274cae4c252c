/*
 * Turns selections held as bit sets into archive commands. The moves and turns read the present
 * placement, work out new absolute offsets or angles, and hand the whole list to one command; with
 * nothing left to change they return false and send none. Moves read the working preset, fixture
 * turns the committed fixtures. Turns are checked against the workspace before they are sent.
 * LockedFixtures stands apart: it keeps one bit per fixture, fed from fixture and group flags.
 */
#include "setup_plan_edits.h"

#include "setup_plan_geometry.h"
#include "turn_limits.h"

#include "archive_commands/archive_command_functions.h"
#include "main/show_access.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <atomic>

namespace SetupPlanEdits {

namespace {

constexpr uint32_t kFixtureCount = 2000;
constexpr int kLayersPerKey = 4;

Archive::TypedObjectPtr<ShowObjects::CapturePreset> workingPreset()
{
    return Archive::objectCast<ShowObjects::CapturePreset>(showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, false));
}

Archive::TypedObjectPtr<ShowObjects::Fixture> committedFixture(uint32_t id)
{
    return Archive::objectCast<ShowObjects::Fixture>(showObject(ShowObjects::FIXTURE_ARRAY_ID, id, false));
}

// The delta as seen by a fixture: turned into its group's frame when the group is turned.
QPointF fixtureDelta(const ShowObjects::CapturePreset &preset, uint32_t fixtureId, const QPointF &delta)
{
    const auto fixture = committedFixture(fixtureId);
    // A fixture that is gone or has no group lives in the plan's own frame, so the delta needs no
    // turning.
    if (!fixture || fixture->groupId == ShowObjects::NO_OBJECT_ID)
        return delta;
    return SetupPlan::toGroupFrame(delta, preset.groupTransformation(fixture->groupId).rotation);
}

} // namespace

FixtureOperations::MoveList fixtureMoves(const Pylon::bitvector &fixtures, const Pylon::bitvector &layerKeys,
                                         const QPointF &delta)
{
    FixtureOperations::MoveList moves;
    const auto preset = workingPreset();
    if (!preset)
        return moves;
    for (const uint64_t f : fixtures) {
        // Leaving the loop here relies on the ids coming in rising order: after the first one out
        // of range, none in range may follow.
        if (f >= kFixtureCount)
            break;
        const auto transformations = preset->fixtureTransformations(uint32_t(f));
        const QPointF d = fixtureDelta(*preset, uint32_t(f), delta);
        FixtureOperations::LayerOffsets offsets;
        for (int i = 0; i < transformations.layers.size(); ++i)
            offsets.append({uint32_t(i), transformations.layers[i].offset + d});
        moves.append({uint32_t(f), offsets});
    }
    for (const uint64_t key : layerKeys) {
        // Key 4003 is layer 3 of fixture 1000, since 1000 x 4 + 3 = 4003.
        const uint32_t f = uint32_t(key / kLayersPerKey);
        const int layer = int(key % kLayersPerKey);
        if (f >= kFixtureCount)
            break;
        const auto transformations = preset->fixtureTransformations(f);
        if (layer >= transformations.layers.size())
            continue;
        // The offset starts from the preset, not from the entries built above. A layer named by
        // its fixture and by its key therefore gets the same absolute offset twice, not a double
        // move.
        const QPair<uint32_t, QPointF> offset{uint32_t(layer),
                                              transformations.layers[layer].offset + fixtureDelta(*preset, f, delta)};
        // A fixture has one entry in the list, so a further layer joins the entry already there.
        auto entry = std::find_if(moves.begin(), moves.end(), [f](const auto &move) { return move.first == f; });
        if (entry != moves.end())
            entry->second.append(offset);
        else
            moves.append(qMakePair(f, FixtureOperations::LayerOffsets{offset}));
    }
    return moves;
}

bool moveFixtures(const Pylon::bitvector &fixtures, const Pylon::bitvector &layerKeys, const QPointF &delta,
                  int sequence)
{
    const auto moves = fixtureMoves(fixtures, layerKeys, delta);
    return !moves.isEmpty() && ArchiveCommands::moveFixture(moves, sequence, 1);
}

bool moveGroups(const Pylon::bitvector &groups, const QPointF &delta, int sequence)
{
    const auto preset = workingPreset();
    if (!preset)
        return false;
    std::map<uint32_t, QPointF> positions;
    for (const uint64_t g : groups) {
        if (g >= ShowObjects::MAX_N_GROUPS)
            break;
        // A group's offset is in plan coordinates, so its own rotation plays no part here.
        positions[uint32_t(g)] = preset->groupTransformation(uint32_t(g)).offset + delta;
    }
    return !positions.empty() && ArchiveCommands::moveGroup(positions, sequence);
}

bool rotateFixtures(const Pylon::bitvector &fixtures, const LayerMask &layers, int angle)
{
    FixtureOperations::RotationList rotations;
    for (const uint64_t f : fixtures) {
        if (f >= kFixtureCount)
            break;
        const auto fixture = committedFixture(uint32_t(f));
        if (!fixture)
            continue;
        std::map<uint32_t, int16_t> turned;
        for (const uint64_t layer : layers(uint32_t(f))) {
            if (layer >= uint64_t(kLayersPerKey))
                break;
            // The cast reads the stored angle as signed. At 170, a turn of 90 makes 260, which
            // wraps to -100.
            const int now = int16_t(fixture->presetLayerRotation(0, int(layer)));
            turned[uint32_t(layer)] = int16_t(SetupPlan::wrapRotation(now + angle));
        }
        if (!turned.empty())
            rotations.append({uint32_t(f), turned});
    }
    // The keys turn about the centre, and never past the workspace's edge.
    if (const std::optional<int> refused = TurnLimits::refusedFixtureTurn(rotations, true)) {
        // One refused fixture stops the turn for the whole selection, so nothing is half turned.
        TurnLimits::warnTurnRefused(false, *refused);
        return false;
    }
    return !rotations.isEmpty() && ArchiveCommands::rotateFixtures(rotations);
}

bool rotateGroups(const Pylon::bitvector &groups, int angle)
{
    const auto preset = workingPreset();
    if (!preset)
        return false;
    std::map<uint32_t, uint16_t> rotations;
    for (const uint64_t g : groups) {
        if (g >= ShowObjects::MAX_N_GROUPS)
            break;
        const int now = preset->groupTransformation(uint32_t(g)).rotation;
        // Group angles travel as unsigned 16-bit values: -100 is passed on as 65436, and reading
        // it back through int16_t gives -100 again.
        rotations[uint32_t(g)] = uint16_t(int16_t(SetupPlan::wrapRotation(now + angle)));
    }
    if (const std::optional<int> refused = TurnLimits::refusedGroupTurn(rotations)) {
        TurnLimits::warnTurnRefused(true, *refused);
        return false;
    }
    return !rotations.empty() && ArchiveCommands::rotateGroups(rotations, -1);
}

bool setGroupRotationPoint(uint32_t group, const QPointF &point)
{
    // The atomic increment gives two commits different numbers even when they come from different
    // threads; the first commit gets 1.
    static std::atomic<int> counter{0};
    return ArchiveCommands::setGroupRotationPoint({{group, point}}, ++counter, 1);
}

LockedFixtures::LockedFixtures()
    : m_bits(kFixtureCount)
{
}

bool LockedFixtures::touches(const Pylon::bitvector &fixtures) const
{
    for (const uint64_t f : fixtures) {
        if (f >= kFixtureCount)
            break;
        if (m_bits.test(f))
            return true;
    }
    return false;
}

void LockedFixtures::setFixtureFlag(uint32_t fixture, bool locked)
{
    // Ids past the table are ignored, which keeps the bit writes below in range.
    if (fixture >= kFixtureCount)
        return;
    if (locked)
        m_bits.set(fixture);
    else
        m_bits.clear(fixture);
}

void LockedFixtures::addFixture(uint32_t fixture, bool locked)
{
    if (locked && fixture < kFixtureCount)
        m_bits.set(fixture);
}

void LockedFixtures::setGroupFlag(const Pylon::bitvector &members, bool locked)
{
    // A fixture has a single bit for its own flag and its group's, so whichever call comes last
    // decides.
    for (const uint64_t f : members) {
        if (f >= kFixtureCount)
            break;
        setFixtureFlag(uint32_t(f), locked);
    }
}

void LockedFixtures::addGroup(const Pylon::bitvector &members, bool locked)
{
    // An unlocked group must leave the bits alone while a show is read, or it would wipe the lock
    // a member got from addFixture.
    if (locked)
        setGroupFlag(members, true);
}

void LockedFixtures::clear()
{
    m_bits = Pylon::bitvector(kFixtureCount);
}

} // namespace SetupPlanEdits
