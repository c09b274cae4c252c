#include "archive_commands/operations/writable_show_objects.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

namespace WritableShowObjects {

Archive::TypedObjectPtr<ShowObjects::FixtureDirectory> fixtureDirectory()
{
    return Archive::objectCast<ShowObjects::FixtureDirectory>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
}

Archive::TypedObjectPtr<FixtureTemplateCache> templateCache()
{
    return Archive::objectCast<FixtureTemplateCache>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureTemplateCacheId));
}

} // namespace WritableShowObjects
