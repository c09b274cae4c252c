#pragma once
// The show's fixture directory, template copies, fixtures and groups, opened for change in
// the calling thread's change context; and the empty fixture set the commands start from.

#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <cstdint>

namespace ShowObjects {
class Fixture;
class Group;
} // namespace ShowObjects

namespace WritableShowObjects {

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory();
Archive::TypedObjectPtr<FixtureTemplateCache> templateCache();
Archive::TypedObjectPtr<ShowObjects::Fixture> fixture(uint32_t id);
Archive::TypedObjectPtr<ShowObjects::Group> group(uint32_t id);

// A set over every fixture id the show can hold, none set.
Pylon::bitvector emptyFixtureSet();

} // namespace WritableShowObjects
