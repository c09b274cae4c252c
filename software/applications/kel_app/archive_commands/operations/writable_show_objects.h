#pragma once
// The show's fixture directory and template copies, opened for change in the calling
// thread's change context.

#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"

#include "pylon_core/archive/object_ptr.h"

namespace WritableShowObjects {

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory();
Archive::TypedObjectPtr<FixtureTemplateCache> templateCache();

} // namespace WritableShowObjects
