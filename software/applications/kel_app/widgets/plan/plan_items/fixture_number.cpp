/*
 * Looks up a fixture's number by id in the show directory's reverse map; a missing directory or
 * entry gives +infinity, a value for which FixtureDrawContext::drawLabel draws nothing.
 */
#include "fixture_number.h"

#include "kel_app/main/show_access.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <limits>

double fixtureNumber(uint32_t fixtureId)
{
    const auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId, false));
    if (!directory)
        return std::numeric_limits<double>::infinity();
    const auto found = directory->reverseMap.find(int32_t(fixtureId));
    return found == directory->reverseMap.end() ? std::numeric_limits<double>::infinity() : found->second;
}
