/*
 * Makes fixtures and groups agree on who belongs where, keeping a membership only if both sides
 * state it. The first pass clears the group of fixtures whose group is absent or does not list
 * them. The second takes out of each group the fixtures that are absent or do not name it. Neither
 * pass adds a membership, so a fixture naming group 2 but listed by group 5 ends in no group.
 */
#include "kel_app/main/show/fixture_group_repair.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <vector>

using namespace ShowObjects;

namespace FixtureGroupRepair {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("FixtureGroupRepair", source);
}

// Ids beyond the limit are answered here with null, so a damaged groupId counts as a group that
// does not exist.
Archive::TypedObjectPtr<Group> group(uint32_t id)
{
    if (id >= MAX_N_GROUPS)
        return {};
    return Archive::objectCast<Group>(Archive::getContextObject(GROUP_ARRAY_ID, id));
}

// Takes 64 bits because the ids are bit positions from a group's list, which may run past the
// fixture limit.
Archive::TypedObjectPtr<Fixture> fixture(uint64_t id)
{
    if (id >= MAX_N_FIXTURE_OBJECTS)
        return {};
    return Archive::objectCast<Fixture>(Archive::getContextObject(FIXTURE_ARRAY_ID, int64_t(id)));
}

// The number the operator knows the fixture by; its name where the directory gives it none.
QString fixtureNumber(const Fixture &fixture)
{
    const auto directory = Archive::objectCast<FixtureDirectory>(
        Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    // Without a directory, or without an entry in it, the quoted name is used, so a repair line
    // can always be written.
    if (directory) {
        const auto found = directory->reverseMap.find(int32_t(fixture.objectId()));
        if (found != directory->reverseMap.end())
            return QString::number(found->second, 'g', 15);
    }
    return QStringLiteral("\"%1\"").arg(fixture.name);
}

} // namespace

QStringList repair()
{
    // Both arrays are needed: with one absent, every membership would look broken and be removed.
    if (!Archive::getArray(FIXTURE_ARRAY_ID) || !Archive::getArray(GROUP_ARRAY_ID))
        return {};

    QStringList repairs;
    // Ids are gathered first and the fixtures changed after the loop, so the array is not modified
    // while it is being iterated.
    std::vector<uint32_t> letGo;
    for (auto fixtures = Archive::ArrayIterator<Fixture>(Archive::iterateInContext(FIXTURE_ARRAY_ID));
         fixtures.next();) {
        const Fixture &member = *fixtures.current();
        // A fixture without a group has nothing to clear; a group that lists it all the same is
        // dealt with in the second pass.
        if (member.groupId == NO_OBJECT_ID)
            continue;
        const auto named = group(member.groupId);
        // The size is compared before the bit is tested, as a group's list can be shorter than the
        // fixture's id: id 40 in a list of 32 bits counts as not listed.
        if (!named) {
            repairs << text("Fixture %1 named group %2, which the show does not hold, and was let go of it.")
                           .arg(fixtureNumber(member), QString::number(member.groupId));
        } else if (uint64_t(member.objectId()) >= named->fixtureIds.size()
                   || !named->fixtureIds.test(uint64_t(member.objectId()))) {
            repairs << text("Fixture %1 named group \"%2\", which did not list it, and was let go of it.")
                           .arg(fixtureNumber(member), named->name);
        } else {
            continue;
        }
        letGo.push_back(uint32_t(member.objectId()));
    }
    for (const uint32_t id : letGo) {
        Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id))->groupId = NO_OBJECT_ID;
    }

    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterateInContext(GROUP_ARRAY_ID)); groups.next();) {
        const Group &listing = *groups.current();
        const uint32_t groupId = uint32_t(listing.objectId());
        // As long as the group's own list, so each bit found there has a place here. The strays
        // are collected apart because the loop is still walking that list.
        Pylon::bitvector strays(listing.fixtureIds.size());
        for (const uint64_t bit : listing.fixtureIds) {
            const auto listed = fixture(bit);
            // Sees the fixtures as the first pass left them, with their groups already cleared.
            if (listed && listed->groupId == groupId)
                continue;
            strays.set(bit);
            if (listed)
                repairs << text("Group \"%1\" listed fixture %2, which does not name that group, and no longer lists it.")
                               .arg(listing.name, fixtureNumber(*listed));
            else
                repairs << text("Group \"%1\" listed a fixture the show does not hold, and no longer lists it.")
                               .arg(listing.name);
        }
        // A group is opened for change only if at least one stray was found, and then loses them
        // all in one call.
        if (strays.findFromWord(0) != Pylon::bitvector::none)
            Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, groupId))->removeFixtures(strays);
    }
    return repairs;
}

} // namespace FixtureGroupRepair
