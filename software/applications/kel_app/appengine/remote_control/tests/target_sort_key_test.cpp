/*
 * Checks the key that orders controls by their target, made of a number and a name. The test
 * builds a small show in the archive: four fixtures, the directory that numbers three of them, and
 * one group. It commits the show before any key is computed, since names and numbers are looked up
 * there and not in the control.
 */
#include "remote_control/target_sort_key.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_support/show_database.h"

#include <climits>

using namespace RemoteControl;
using namespace ShowObjects;

namespace {
class TargetSortKeys : public ShowObjectsTest::ShowDatabaseTest {};
}  // namespace

TEST_F(TargetSortKeys, FixturesByTruncatedNumberThenGroupsByName)
{
    Archive::ChangeContext context;
    const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
    auto directory = std::make_unique<FixtureDirectory>();
    // 12.75 has a fraction to cut, and the other two lie far outside the range of int; converting
    // such a double without clamping is undefined in C++.
    const double numbers[] = {12.75, 1e12, -1e12};
    for (uint32_t id = 0; id < 4; ++id) {
        auto fixture = std::make_unique<Fixture>(*t, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid());
        fixture->name = QString("F%1").arg(id);
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        // Fixture 3 stays out of the directory and so has a name but no number.
        if (id < 3) {
            directory->map[numbers[id]] = int32_t(id);
            directory->reverseMap[int32_t(id)] = numbers[id];
        }
    }
    Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
    auto group = std::make_unique<Group>();
    group->name = "Stage";
    Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(group)));
    context.commit();

    const auto colour = [](uint32_t array, uint32_t object) {
        return targetSortKey(ColourControl(Control::ArtNet, 1, 1, array, object, 0, 0, 0, 0, false));
    };
    EXPECT_EQ(colour(FIXTURE_ARRAY_ID, 0), (TargetSortKey{12, "F0"}));
    EXPECT_EQ(colour(FIXTURE_ARRAY_ID, 1), (TargetSortKey{INT_MAX, "F1"}));  // huge numbers clamp, never wrap
    EXPECT_EQ(colour(FIXTURE_ARRAY_ID, 2), (TargetSortKey{INT_MIN, "F2"}));
    EXPECT_EQ(colour(FIXTURE_ARRAY_ID, 3), (TargetSortKey{INT_MAX, "F3"}));  // no number
    EXPECT_EQ(colour(GROUP_ARRAY_ID, 0), (TargetSortKey{INT_MAX, "Stage"}));
    // Array 99 yields no target, so the key falls back to INT_MAX with an empty name.
    EXPECT_EQ(colour(99, 0), (TargetSortKey{INT_MAX, QString()}));
    EXPECT_EQ(targetSortKey(MotionControl(Control::K2, 1, GROUP_ARRAY_ID, 0)), (TargetSortKey{INT_MAX, "Stage"}));
    // 12 is below INT_MAX, so the number decides and the names are not needed.
    EXPECT_TRUE(colour(FIXTURE_ARRAY_ID, 0) < colour(GROUP_ARRAY_ID, 0));
}
