/*
 * Keeps the fixture array and the two directory maps, number to id and id to number, in step. Each
 * editing step changes both maps together, and those that add, restore or remove a fixture also
 * change the archive array. The tests that lead to fail() come before the first write, so a
 * refused step leaves the directory as it was.
 */
#include "archive_commands/operations/fixture_directory_ops.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

namespace FixtureDirectoryOps {

namespace {

constexpr uint32_t kNoId = 0xFFFFFFFFu;

[[noreturn]] void fail(int32_t code, uint32_t objectId, uint32_t databaseId)
{
    throw Archive::archive_exception(code, objectId, ShowObjects::FIXTURE_ARRAY_ID, databaseId);
}

} // namespace

// With 1, 2 and 4 held, the search from 1 returns 3. At 2^53 adding one rounds back to the same
// double, which ends the loop.
double nextFreeNumber(const ShowObjects::FixtureDirectory &directory, double start)
{
    // Of one more numbers than the directory holds, one is free; a start where adding one no
    // longer moves on, or that is no number, has none.
    double number = start;
    for (size_t step = 0; step <= directory.map.size() && std::isfinite(number); ++step) {
        if (!directory.map.count(number))
            return number;
        const double after = number + 1;
        if (after == number)
            break;
        number = after;
    }
    return MAX_DECIMAL;
}

double add(ShowObjects::FixtureDirectory &directory, double number, const Archive::ObjectPtr &fixture,
           uint32_t &objectId, uint32_t databaseId)
{
    if (number == MAX_DECIMAL)
        number = nextFreeNumber(directory);
    // Also catches the infinity that nextFreeNumber returns when it finds none.
    if (!std::isfinite(number) || directory.map.count(number))
        fail(28, kNoId, databaseId);
    objectId = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, fixture, databaseId);
    directory.map[number] = int32_t(objectId);
    directory.reverseMap[int32_t(objectId)] = number;
    return number;
}

Archive::ObjectPtr remove(ShowObjects::FixtureDirectory &directory, double number, uint32_t databaseId)
{
    const auto found = directory.map.find(number);
    if (found == directory.map.end())
        return Archive::ObjectPtr();
    // Copied out because erase() below invalidates found, and the reverse map still needs the id.
    const int32_t id = found->second;
    const Archive::ObjectPtr fixture = Archive::getContextObject(ShowObjects::FIXTURE_ARRAY_ID, id, databaseId);
    if (fixture)
        Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, fixture, databaseId);
    directory.map.erase(found);
    directory.reverseMap.erase(id);
    return fixture;
}

void renumber(ShowObjects::FixtureDirectory &directory, double from, double to)
{
    const auto found = directory.map.find(from);
    if (found == directory.map.end())
        fail(31, kNoId, kNoId);
    // Equal from and to also end here, so callers filter that case out first, as
    // changeFixtureNumber does.
    if (directory.map.count(to))
        fail(30, kNoId, kNoId);
    const int32_t id = found->second;
    directory.map.erase(found);
    directory.map[to] = id;
    // Overwrites the old number, so this map needs no erase.
    directory.reverseMap[id] = to;
}

void restore(ShowObjects::FixtureDirectory &directory, const Archive::ObjectPtr &fixture, double number,
             uint32_t databaseId)
{
    if (!fixture)
        fail(29, kNoId, databaseId);
    // The id is the one the object carries, so callers supply only the number.
    const uint32_t id = fixture->objectId();
    if (directory.map.count(number))
        fail(29, id, databaseId);
    Archive::restoreObject(ShowObjects::FIXTURE_ARRAY_ID, fixture, databaseId);
    directory.map[number] = int32_t(id);
    directory.reverseMap[int32_t(id)] = number;
}

double numberOf(const ShowObjects::FixtureDirectory &directory, uint32_t fixtureId)
{
    const auto found = directory.reverseMap.find(int32_t(fixtureId));
    return found == directory.reverseMap.end() ? MAX_DECIMAL : found->second;
}

} // namespace FixtureDirectoryOps
