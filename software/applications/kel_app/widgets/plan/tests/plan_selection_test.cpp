/*
 * Checks the snapshot that PlanSelection::fromSelectionManager takes of a SelectionManager: its
 * kind, its ids, the flags about the selected fixtures and the queries for lock state and common
 * type. The tests select something in the shared manager, take a snapshot and read it, and take a
 * new one after changing the selection. ClearAndSelect replaces what an earlier step selected,
 * while Select adds to it, so the order of the steps counts.
 */
#include "plan_selection.h"
#include "selection_test_fixture.h"

using namespace SelectionKeys;
using namespace PlanTest;

namespace {

using PlanSelectionTest = KelSelectionTest;

TEST_F(PlanSelectionTest, KindsAndTheFixturesBehindThem)
{
    // Two layers of fixture 7 come down to the single id 7: the ids of a layer snapshot name
    // fixtures, not layers.
    manager->selectLayers(bits(layerCount, {layerKey(7, 0), layerKey(7, 2)}), SelectionManager::ClearAndSelect);
    PlanSelection layers = PlanSelection::fromSelectionManager(*manager);
    EXPECT_EQ(layers.kind, 1);
    EXPECT_EQ(listOf(layers.ids), (std::vector<uint64_t>{7}));

    manager->selectFlexiPixel(12, 0, SelectionManager::ClearAndSelect);
    manager->selectFlexiPixel(12, 5, SelectionManager::Select);
    manager->selectFlexiPixel(12, 9, SelectionManager::Select);
    const PlanSelection pixels = PlanSelection::fromSelectionManager(*manager);
    EXPECT_EQ(pixels.kind, 10);
    // A pixel id is fixture * 4096 + pixel, so pixel 5 of fixture 12 is 49157. fixtures() turns
    // the three pixels back into the one fixture 12.
    EXPECT_EQ(listOf(pixels.ids), (std::vector<uint64_t>{12 * 4096, 12 * 4096 + 5, 12 * 4096 + 9}));
    EXPECT_EQ(listOf(pixels.fixtures()), (std::vector<uint64_t>{12}));

    manager->selectModule(41, SelectionManager::ClearAndSelect);
    manager->selectModule(45, SelectionManager::Select);
    EXPECT_EQ(listOf(PlanSelection::fromSelectionManager(*manager).fixtures()), (std::vector<uint64_t>{2}));

    manager->select(tree.model.index(0, 0), QItemSelectionModel::ClearAndSelect); // controller entry
    const PlanSelection nothing = PlanSelection::fromSelectionManager(*manager);
    EXPECT_EQ(nothing.kind, -1);
    EXPECT_TRUE(nothing.isEmpty());
}

// The flags are gathered in a pass that goes on past free-pixel fixtures and ends with the first
// other one, which is still counted. A flag such as hasMultiLayer therefore tells what was seen up
// to there, not what the whole selection holds.
TEST_F(PlanSelectionTest, FlagPassStopsAtTheFirstFixtureThatIsNotFreePixel)
{
    addFixture(kFreePixelKey, 3, 6);
    addFixture(ShowObjectsTest::kTwoLayerKey, 9);
    manager->selectFixtures(bits(fixtureCount, {3, 9}), SelectionManager::ClearAndSelect);
    PlanSelection s = PlanSelection::fromSelectionManager(*manager);
    EXPECT_TRUE(s.hasFlexiblePixels);
    EXPECT_FALSE(s.singleFlexible);
    EXPECT_TRUE(s.hasMultiLayer);
    EXPECT_NE(s.hasSplit, s.hasUnsplit);
    EXPECT_FALSE(s.allFreePixel);
    EXPECT_FALSE(s.firstGrouped);

    manager->selectFixture(3, SelectionManager::ClearAndSelect);
    s = PlanSelection::fromSelectionManager(*manager);
    EXPECT_TRUE(s.singleFlexible);
    EXPECT_TRUE(s.allFreePixel);

    // A rectangular first fixture ends the pass before the two-layer one is seen.
    addFixture(ShowObjectsTest::kOneLayerKey, 5);
    addGroup({5});
    manager->selectFixtures(bits(fixtureCount, {5, 9}), SelectionManager::ClearAndSelect);
    s = PlanSelection::fromSelectionManager(*manager);
    EXPECT_FALSE(s.hasMultiLayer);
    EXPECT_FALSE(s.allFreePixel);
    EXPECT_TRUE(s.firstGrouped);
}

TEST_F(PlanSelectionTest, LockStatesAndCommonType)
{
    addFixture(ShowObjectsTest::kOneLayerKey, 1, 0, true);
    addFixture(ShowObjectsTest::kOneLayerKey, 2, 0, true);
    addFixture(ShowObjectsTest::kTwoLayerKey, 4);
    const uint32_t group = addGroup({1, 2});

    manager->selectFixtures(bits(fixtureCount, {1, 2}), SelectionManager::ClearAndSelect);
    PlanSelection fixtures = PlanSelection::fromSelectionManager(*manager);
    EXPECT_TRUE(fixtures.allFixturesLockedEquals(true));
    EXPECT_FALSE(fixtures.allFixturesLockedEquals(false));
    EXPECT_FALSE(fixtures.allGroupsLockedEquals(false)) << "not a group snapshot";
    ASSERT_TRUE(fixtures.commonNodeType().has_value());
    EXPECT_EQ(*fixtures.commonNodeType(), ShowObjectsTest::kOneLayerKey);

    manager->selectFixture(4, SelectionManager::Select);
    EXPECT_FALSE(PlanSelection::fromSelectionManager(*manager).commonNodeType().has_value());

    manager->selectGroup(group, SelectionManager::ClearAndSelect);
    const PlanSelection groups = PlanSelection::fromSelectionManager(*manager);
    // Both members are locked, yet the answer is false: the fixture query does not look through a
    // group to its members. The group has a lock state of its own, which is off here.
    EXPECT_FALSE(groups.allFixturesLockedEquals(true));
    EXPECT_TRUE(groups.allGroupsLockedEquals(false));
    EXPECT_EQ(listOf(groups.fixtures()), (std::vector<uint64_t>{1, 2}));
}

// For devices the common type comes from the nodes themselves and needs no fixture on them. Node
// 32 has another type, and adding it to the selection takes the common type away.
TEST_F(PlanSelectionTest, DevicesOfTwoTypesShareNone)
{
    addNode(30, ShowObjectsTest::kOneLayerKey);
    addNode(31, ShowObjectsTest::kOneLayerKey);
    addNode(32, ShowObjectsTest::kTwoLayerKey);
    manager->selectNodes(bits(nodeCount, {30, 31}), SelectionManager::ClearAndSelect);
    PlanSelection devices = PlanSelection::fromSelectionManager(*manager);
    EXPECT_EQ(devices.kind, 8);
    EXPECT_EQ(*devices.commonNodeType(), ShowObjectsTest::kOneLayerKey);
    EXPECT_TRUE(listOf(devices.fixtures()).empty()) << "devices without a fixture add none";

    manager->selectNode(32, SelectionManager::Select);
    EXPECT_FALSE(PlanSelection::fromSelectionManager(*manager).commonNodeType().has_value());
}

} // namespace
