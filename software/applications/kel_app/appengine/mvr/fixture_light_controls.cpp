#include "kel_app/appengine/mvr/fixture_light_controls.h"

#include "show_objects/objects/catalogue/show_types.h"

namespace Mvr {

std::map<uint32_t, Archive::TypedObjectPtr<ShowObjects::ColourControl>> lightControlsByFixture()
{
    using namespace ShowObjects;
    std::map<uint32_t, Archive::TypedObjectPtr<ColourControl>> controls;
    if (Archive::ArchiveArray *array = Archive::getArray(COLOUR_CONTROL_ARRAY_ID)) {
        for (uint32_t id = 0; id < array->capacity(); ++id) {
            const auto control = Archive::objectCast<ColourControl>(array->getEntry(id));
            if (control && control->controlledArray == FIXTURE_ARRAY_ID)
                controls.emplace(control->controlledObject, control);
        }
    }
    return controls;
}

} // namespace Mvr
