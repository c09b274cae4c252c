/*
 * Opens show objects for change through the archive and returns them cast to their type, so
 * callers need not know the array ids.
 */
#include "archive_commands/operations/writable_show_objects.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

namespace WritableShowObjects {

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory()
{
    // The directory and the template cache share the singleton array and are told apart by id.
    return Archive::objectCast<ShowObjects::FixtureDirectory>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
}

Archive::TypedObjectPtr<FixtureTemplateCache> templateCache()
{
    return Archive::objectCast<FixtureTemplateCache>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureTemplateCacheId));
}

Archive::TypedObjectPtr<ShowObjects::Fixture> fixture(uint32_t id)
{
    // The id is not checked here; what the archive returns for it is passed on.
    return Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
}

Archive::TypedObjectPtr<ShowObjects::Group> group(uint32_t id)
{
    return Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, id));
}

Pylon::bitvector emptyFixtureSet()
{
    // Sized by the limit, not by the fixtures present.
    return Pylon::bitvector(ShowObjects::MAX_N_FIXTURE_OBJECTS);
}

} // namespace WritableShowObjects
