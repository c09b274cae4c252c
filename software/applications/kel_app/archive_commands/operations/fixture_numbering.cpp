/*
 * Gives a fixture a number, swapping with the present holder when it is taken, and returns the old
 * number so that the change can be reversed.
 */
#include "archive_commands/operations/fixture_operations.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

using namespace ShowObjects;

namespace FixtureOperations {

double setFixtureNumber(uint32_t fixtureId, double number)
{
    const auto directory =
        Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    return changeFixtureNumber(fixtureId, number, *directory);
}

double changeFixtureNumber(uint32_t fixtureId, double number, FixtureDirectory &directory)
{
    const double old = FixtureDirectoryOps::numberOf(directory, fixtureId);
    // A fixture that already holds the number matches neither branch below, and nothing changes.
    const auto holder = directory.map.find(number);
    if (holder == directory.map.end()) {
        FixtureDirectoryOps::renumber(directory, old, number);
    } else if (uint32_t(holder->second) != fixtureId) {
        // The two fixtures exchange numbers through a free one.
        const double spare = FixtureDirectoryOps::nextFreeNumber(directory);
        if (spare == FixtureDirectoryOps::MAX_DECIMAL)
            throw Archive::archive_exception(30, fixtureId, FIXTURE_ARRAY_ID, 0xFFFFFFFFu);
        // renumber refuses a taken target, hence three steps. If A has 5, B has 7 and 1 is free,
        // giving A 7 moves B to 1, A to 7, then B to 5.
        FixtureDirectoryOps::renumber(directory, number, spare);
        FixtureDirectoryOps::renumber(directory, old, number);
        FixtureDirectoryOps::renumber(directory, spare, old);
    }
    return old;
}

} // namespace FixtureOperations
