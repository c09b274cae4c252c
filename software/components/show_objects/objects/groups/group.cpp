/*
 * Keeps a group's fixtures as a bit set indexed by fixture id, and a separate ordered list of
 * group ids. Changes to several fixtures check the whole set before touching it, so they apply
 * completely or not at all. Reading accepts older stream versions and passes their anchor and
 * rotation on to the transformation code, as a group no longer stores them.
 */
#include "show_objects/objects/groups/group.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/transformations.h"

namespace ShowObjects {

void resizeToFixtureSet(Pylon::bitvector& set) { set.resize(MAX_N_FIXTURE_OBJECTS); }

void fixturesOfLayerBits(const Pylon::bitvector& layers, Pylon::bitvector& fixtures)
{
    resizeToFixtureSet(fixtures);
    // Bits are added without clearing `fixtures` first, and layer bits that map to the same
    // fixture set a single bit.
    for (uint64_t bit = layers.findFromWord(0); bit != Pylon::bitvector::none; bit = layers.findNext(bit))
        fixtures.set(layerBitIndexFixture(bit));
}

Group::Group() : fixtureIds(MAX_N_FIXTURE_OBJECTS) {}

// The set keeps the size it comes with, and addFixture refuses ids at or beyond that size.
Group::Group(const Pylon::bitvector& fixtures) : fixtureIds(fixtures) {}

int32_t Group::typeId() const { return GroupType; }

bool Group::addFixture(uint32_t id)
{
    if (id >= fixtureIds.size() || fixtureIds.test(id))
        return false;
    fixtureIds.set(id);
    return true;
}

bool Group::addFixtures(const Pylon::bitvector& set)
{
    // The first pass only tests. Adding {2, 3} to a group of {1, 2} fails on 2 and leaves 3 out;
    // an empty set succeeds.
    for (uint64_t bit = set.findFromWord(0); bit != Pylon::bitvector::none; bit = set.findNext(bit))
        if (bit >= fixtureIds.size() || fixtureIds.test(bit))
            return false;
    for (uint64_t bit = set.findFromWord(0); bit != Pylon::bitvector::none; bit = set.findNext(bit))
        fixtureIds.set(bit);
    return true;
}

bool Group::removeFixture(uint32_t id)
{
    if (!fixtureIds.test(id))
        return false;
    fixtureIds.clear(id);
    return true;
}

bool Group::removeFixtures(const Pylon::bitvector& set)
{
    // One fixture that is not a member rejects the whole set: removing {2, 5} from {1, 2} keeps 2.
    for (uint64_t bit = set.findFromWord(0); bit != Pylon::bitvector::none; bit = set.findNext(bit))
        if (!fixtureIds.test(bit))
            return false;
    for (uint64_t bit = set.findFromWord(0); bit != Pylon::bitvector::none; bit = set.findNext(bit))
        fixtureIds.clear(bit);
    return true;
}

void Group::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    readBaseObject(in, *this);
    in.read(name, QStringLiteral("name"));
    in.read(colour, QStringLiteral("colour"));
    QPoint anchor;
    int16_t rotation = 0;
    // Fields must be consumed in stream order even when their values go unused. Version 60, for
    // example, holds the anchor, anchorLocked and the rotation, but not locked.
    if (v < 70)
        in.read(anchor, QStringLiteral("rotationAnchor"));
    anchorLocked = false;
    if (v >= 25)
        in.read(anchorLocked, QStringLiteral("anchorLocked"));
    if (v < 70)
        in.read(rotation, QStringLiteral("rotation"));
    readBitvector(in, fixtureIds, QStringLiteral("fixtureIds"));
    // The stored set may have another length; equality compares sizes and addFixture checks
    // against them, so the size is brought to the common one.
    resizeToFixtureSet(fixtureIds);
    if (v < 70) {
        // The old placement needs the id of the group, which the caller supplies as user data 0.
        // Without it the anchor and rotation are dropped.
        const QVariant id = in.getUserData(0);
        if (id.isValid())
            legacyGroupTransformation(id.toUInt(), anchor, rotation);
    }
    // Reset first, so that a reused object does not keep its old lock when the stream is older
    // than version 90.
    locked = false;
    if (v >= 90)
        in.read(locked, QStringLiteral("locked"));
}

void Group::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    out.write(name, QStringLiteral("name"));
    out.write(colour, QStringLiteral("colour"));
    out.write(anchorLocked, QStringLiteral("anchorLocked"));
    writeBitvector(out, fixtureIds, QStringLiteral("fixtureIds"));
    out.write(locked, QStringLiteral("locked"));
}

bool Group::operator==(const Group& o) const
{
    // Of the colour, only red, green and blue count. Sets of different length are unequal even
    // when the same fixtures are in them.
    return name == o.name && colour.red() == o.colour.red() && colour.green() == o.colour.green()
        && colour.blue() == o.colour.blue() && anchorLocked == o.anchorLocked && locked == o.locked
        && fixtureIds.size() == o.fixtureIds.size() && fixtureIds.words() == o.fixtureIds.words();
}

int32_t GroupList::typeId() const { return GroupListType; }

void GroupList::read(InStream& in)
{
    readBaseObject(in, *this);
    // Entries are appended below, so a reused object must start empty. Order and duplicates are
    // kept as stored.
    list.clear();
    const uint32_t n = beginReadContainer(in, TypeCode::List, QStringLiteral("list"));
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        in.read(id, indexKey(i));
        list.push_back(id);
    }
    endContainer(in, TypeCode::List);
}

void GroupList::write(OutStream& out) const
{
    writeBaseObject(out, *this);
    // The count goes out before the entries because read relies on it to know how many follow.
    beginWriteContainer(out, TypeCode::List, QStringLiteral("list"), uint32_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        out.write(list[i], indexKey(uint32_t(i)));
    endContainer(out, TypeCode::List);
}

}  // namespace ShowObjects
