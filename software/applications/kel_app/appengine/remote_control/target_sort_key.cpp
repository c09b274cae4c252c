/*
 * Builds the key by which colour and motion controls are sorted, from the object each one
 * controls. Both overloads pass the controlled array and object to keyFor, which looks up a
 * fixture's number and name or a group's name in the archive. Whatever cannot be found keeps the
 * key's default, so a missing object still gets a usable key.
 */
#include "remote_control/target_sort_key.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

namespace RemoteControl {

using namespace ShowObjects;

namespace {

// Numbers beyond the int range (and fixtures without one) clamp, so huge numbers still
// sort after smaller ones instead of wrapping.
int truncatedNumber(double number)
{
    // NaN is tested by itself because it fails every comparison and its conversion to int is
    // undefined.
    if (std::isnan(number) || number >= double(INT_MAX))
        return INT_MAX;
    if (number <= double(INT_MIN))
        return INT_MIN;
    // The fraction is dropped: fixtures 5.2 and 5.7 both get 5, and their names then decide the
    // order.
    return int(number);
}

TargetSortKey keyFor(uint32_t array, uint32_t object)
{
    TargetSortKey key;
    if (array == FIXTURE_ARRAY_ID) {
        const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        if (directory) {
            const auto found = directory->reverseMap.find(int32_t(object));
            if (found != directory->reverseMap.end())
                key.number = truncatedNumber(found->second);
        }
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, object))
            key.name = fixture->name;
    } else if (array == GROUP_ARRAY_ID) {
        if (const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, object))
            key.name = group->name;
    }
    return key;
}

}  // namespace

TargetSortKey targetSortKey(const ColourControl& control)
{
    return keyFor(control.controlledArray, control.controlledObject);
}

TargetSortKey targetSortKey(const MotionControl& control)
{
    return keyFor(control.controlledArray, control.controlledObject);
}

}  // namespace RemoteControl
