/*
 * Fetches a fixture or group by id as a typed pointer that borrows from the caller's holder.
 */
#include "show_objects/objects/colour_controls/show_lookup.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

namespace ShowObjects {
namespace ShowLookup {

const Fixture* fixture(uint32_t id, Archive::ObjectPtr& holder)
{
    // Returns before the holder is touched, so a holder used earlier keeps its old object.
    if (id >= MAX_N_FIXTURE_OBJECTS)
        return nullptr;
    holder = Archive::getContextObject(FIXTURE_ARRAY_ID, id);
    // Gives null both for an empty holder and for an object of another type.
    return dynamic_cast<const Fixture*>(holder.get());
}

const Group* group(uint32_t id, Archive::ObjectPtr& holder)
{
    if (id >= MAX_N_GROUPS)
        return nullptr;
    holder = Archive::getContextObject(GROUP_ARRAY_ID, id);
    return dynamic_cast<const Group*>(holder.get());
}

}  // namespace ShowLookup
}  // namespace ShowObjects
