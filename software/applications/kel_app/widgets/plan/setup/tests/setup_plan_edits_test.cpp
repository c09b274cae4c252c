/*
 * Runs setup plan edits on a small test show and reads the result back from the committed capture
 * preset 0, so the checks see what the commands stored. Moves take fixture bits, layer bits, a
 * distance and a sequence number; fixture rotations take a mask that picks layers. An edit returns
 * false when there is nothing to do. The last test stands apart: it steps one lock table through
 * group and fixture changes.
 */
#include "setup_plan_edits.h"

#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/tests/small_show.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <gtest/gtest.h>

namespace {

using namespace SetupPlanEdits;
using SmallShow::ids;

class SetupPlanEditsTest : public SmallShow::SmallShowTest
{
protected:
    QPointF layerOffset(uint32_t fixture, int layer = 0) const
    {
        const auto preset = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return preset->fixtureTransformations(fixture).layers.value(layer).offset;
    }
    int layerRotation(uint32_t fixture, int layer = 0) const
    {
        const auto preset = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return preset->fixtureTransformations(fixture).layers.value(layer).rotation;
    }
    int groupRotation(uint32_t group) const
    {
        const auto preset = committed<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return preset->groupTransformation(group).rotation;
    }
    // The mask is the same for each fixture: four slots with only bit 0 set, so rotations reach
    // layer 0, the one layerRotation() reads by default.
    static LayerMask allLayers()
    {
        return [](uint32_t) { return ids(4, {0}); };
    }
};

TEST_F(SetupPlanEditsTest, DragStepsOfOneSequenceAreOneUndoStep)
{
    const uint32_t a = addFixture(1, {100, 100});
    const uint32_t b = addFixture(2, {300, 100});
    // Fixture a is named by its own bit and b by the key of its layer 0, four keys to a fixture.
    // Both calls carry sequence 7, and the second distance adds to the first: b goes from 300 to
    // 310 to 330.
    ASSERT_TRUE(moveFixtures(ids(2000, {a}), ids(8000, {b * 4}), {10, 5}, 7));
    ASSERT_TRUE(moveFixtures(ids(2000, {a}), ids(8000, {b * 4}), {20, 0}, 7));
    EXPECT_EQ(layerOffset(a), QPointF(120, 105) + QPointF(10, 0));
    EXPECT_EQ(layerOffset(b), QPointF(330, 105));
    EXPECT_EQ(stack.count(), 1);
    ArchiveCommands::undo();
    EXPECT_EQ(layerOffset(a), QPointF(100, 100));
    EXPECT_EQ(layerOffset(b), QPointF(300, 100));

    // Keyboard moves pass -1 and stand alone.
    ASSERT_TRUE(moveFixtures(ids(2000, {a}), Pylon::bitvector(8000), {1, 0}, -1));
    ASSERT_TRUE(moveFixtures(ids(2000, {a}), Pylon::bitvector(8000), {1, 0}, -1));
    // Two, not three: the undone drag is dropped once a new command follows it, and the two moves
    // with -1 stay apart.
    EXPECT_EQ(stack.count(), 2);
    // Nothing to move is no command.
    EXPECT_FALSE(moveFixtures(Pylon::bitvector(2000), Pylon::bitvector(8000), {1, 0}, -1));
}

TEST_F(SetupPlanEditsTest, FixtureAndLayerOfOneFixtureShareItsEntry)
{
    const uint32_t a = addFixture(1, {0, 0});
    // Key a * 4 is a layer of fixture a, so both selections meet in one entry. Further down, key
    // 8500 would belong to fixture 2125, beyond the 2000 in the table.
    const auto moves = fixtureMoves(ids(2000, {a}), ids(8000, {a * 4}), {5, 5});
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].first, a);
    EXPECT_EQ(moves[0].second.size(), 2);
    // Keys past the fixture table are skipped.
    EXPECT_TRUE(fixtureMoves(Pylon::bitvector(2000), ids(9000, {8500}), {5, 5}).isEmpty());
}

TEST_F(SetupPlanEditsTest, MemberOfATurnedGroupMovesInTheGroupsFrame)
{
    const uint32_t a = addFixture(1, {100, 100});
    const uint32_t g = addGroup({a});
    ASSERT_TRUE(rotateGroups(ids(100, {g}), 90));
    ASSERT_EQ(groupRotation(g), 90);
    // Read after the turn, so that only the move itself is measured.
    const QPointF before = layerOffset(a);
    ASSERT_TRUE(moveFixtures(ids(2000, {a}), Pylon::bitvector(8000), {10, 0}, 3));
    const QPointF moved = layerOffset(a) - before;
    // The distance (10, 0) is stored as (0, -10) inside a group turned by 90.
    EXPECT_NEAR(moved.x(), 0.0, 1e-9);
    EXPECT_NEAR(moved.y(), -10.0, 1e-9);
}

TEST_F(SetupPlanEditsTest, RotationsWrapAndGoOnlyToTheChosenLayers)
{
    const uint32_t a = addFixture(1);
    ASSERT_TRUE(rotateFixtures(ids(2000, {a}), allLayers(), 170));
    ASSERT_EQ(layerRotation(a), 170);
    // 170 + 90 = 260, which wraps to 260 - 360 = -100.
    ASSERT_TRUE(rotateFixtures(ids(2000, {a}), allLayers(), 90));
    EXPECT_EQ(layerRotation(a), -100);
    // A mask without a bit leaves no layer to turn.
    EXPECT_FALSE(rotateFixtures(ids(2000, {a}), [](uint32_t) { return Pylon::bitvector(4); }, 90));

    const uint32_t g = addGroup({a});
    ASSERT_TRUE(rotateGroups(ids(100, {g}), -180));
    EXPECT_EQ(groupRotation(g), 180);
    EXPECT_FALSE(rotateGroups(Pylon::bitvector(100), 45));
}

TEST(LockedFixturesTest, GroupLocksFollowTheGroupAndTheFixture)
{
    LockedFixtures locked;
    const auto members = ids(2000, {1, 2, 3});
    struct Step
    {
        const char *name;
        std::function<void()> apply;
        std::vector<bool> expected; // fixtures 1 to 4
    };
    // The steps build on each other, so their order matters. A lock doesn't remember who set it:
    // the third step also clears fixture 3, which had been locked on its own, while fixture 2, no
    // longer among the members, stays locked.
    const Step steps[] = {
        {"fixture 3 locks itself", [&] { locked.addFixture(3, true); }, {false, false, true, false}},
        {"locked group locks members", [&] { locked.addGroup(members, true); }, {true, true, true, false}},
        {"unlocking clears all current members", [&] { locked.setGroupFlag(ids(2000, {1, 3}), false); },
         {false, true, false, false}},
        {"a member that left keeps its bit", [&] { locked.setGroupFlag(ids(2000, {1}), true); },
         {true, true, false, false}},
        {"the fixture's own change wins", [&] { locked.setFixtureFlag(2, false); }, {true, false, false, false}},
        {"ids past the table are ignored", [&] { locked.setFixtureFlag(2500, true); }, {true, false, false, false}},
    };
    for (const Step &step : steps) {
        step.apply();
        for (uint32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(locked.isLocked(f), step.expected[f - 1]) << step.name << ", fixture " << f;
    }
    // One locked fixture in the set is enough, here 1; 0 and 4 are both unlocked.
    EXPECT_TRUE(locked.touches(ids(2000, {0, 1})));
    EXPECT_FALSE(locked.touches(ids(2000, {0, 4})));
}

} // namespace
