/*
 * Tests Group, a fixed-size bit set of fixture ids with a few attributes, together with GroupList,
 * FixtureDirectory and the mapping between layer bits and fixtures. Group streams of older
 * versions are built token by token, and placement data that Group no longer holds is looked up in
 * LegacyTransformations, which is shared by all reads.
 */
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/transformations.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

Pylon::bitvector setOf(std::initializer_list<uint32_t> ids)
{
    Pylon::bitvector bits(MAX_N_FIXTURE_OBJECTS);
    for (uint32_t id : ids)
        bits.set(id);
    return bits;
}

// Tokens must come in the order the reader expects for version v. Byte 0 sets bits 0 and 2, each
// later byte i only its top bit, 8 * i + 7. The byte count is rounded up, so 100 bits take 13
// bytes and the last one sets bit 103, outside the stored size.
Tokens legacyGroup(uint16_t v, uint32_t storedBits)
{
    TokenWriter w;
    w.base().put("name", QString("G")).put("colour", Archive::RGBColour(1, 2, 3));
    if (v < 70)
        w.put("rotationAnchor", QPoint(100, 200));
    if (v >= 25)
        w.put("anchorLocked", true);
    if (v < 70)
        w.put("rotation", int16_t(90));
    w.begin(TypeCode::Bitvector, "fixtureIds").put("bitvectorSize", storedBits);
    for (uint32_t i = 0; i < (storedBits + 7) / 8; ++i)
        w.put(QString::number(i), uint8_t(i == 0 ? 0x05 : 0x80));
    w.end(TypeCode::Bitvector);
    if (v >= 90)
        w.put("locked", true);
    return w.tokens();
}

}  // namespace

TEST(Group, SetOperationsAreAllOrNothing)
{
    Group g;
    EXPECT_EQ(g.fixtureIds.size(), MAX_N_FIXTURE_OBJECTS);
    EXPECT_TRUE(g.addFixture(3));
    EXPECT_FALSE(g.addFixture(3));
    // Fixture 3 is already in, so the whole call fails and 1 stays out. Removal works alike: {1,
    // 2} fails for the missing 2 and keeps 1.
    EXPECT_FALSE(g.addFixtures(setOf({1, 3})));
    EXPECT_FALSE(g.fixtureIds.test(1));
    EXPECT_TRUE(g.addFixtures(setOf({1, 1999})));
    EXPECT_FALSE(g.removeFixtures(setOf({1, 2})));
    EXPECT_TRUE(g.fixtureIds.test(1));
    EXPECT_TRUE(g.removeFixtures(setOf({1, 3})));
    EXPECT_FALSE(g.removeFixture(3));
    EXPECT_TRUE(g.removeFixture(1999));
    EXPECT_EQ(g.fixtureIds.count(), 0u);
    EXPECT_FALSE(g.addFixture(2000));
}

TEST(Group, VersionTable)
{
    struct Case { uint16_t v; uint32_t bits; bool anchorLocked; bool locked; bool legacyPlacement; };
    // Versions pair up around the changes at 25, 70 and 90. The sizes cover sets shorter than the
    // 2000 bits of a group, equal to it and longer.
    const Case cases[] = {
        {24, 100, false, false, true},
        {25, 100, true, false, true},
        {69, 2008, true, false, true},
        {70, 16, true, false, false},
        {89, 16, true, false, false},
        {90, 2000, true, true, false},
    };
    for (const Case& c : cases) {
        // Without this, the entry for group 7 left by version 69 would still be counted at version
        // 70.
        LegacyTransformations::clear();
        TokenInStream in(legacyGroup(c.v, c.bits), c.v);
        // User data slot 0 carries the group's id, the key under which the old placement is filed.
        in.setUserData(0, 7);
        Group g;
        ASSERT_NO_THROW(g.read(in)) << c.v;
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(g.anchorLocked, c.anchorLocked) << c.v;
        EXPECT_EQ(g.locked, c.locked) << c.v;
        EXPECT_EQ(g.fixtureIds.size(), MAX_N_FIXTURE_OBJECTS) << c.v;
        EXPECT_TRUE(g.fixtureIds.test(0) && !g.fixtureIds.test(1) && g.fixtureIds.test(2));
        // Bit 15 is set in the stored bytes; bits past 2000 are dropped.
        EXPECT_EQ(g.fixtureIds.test(15), c.bits > 15) << c.v;
        uint64_t expected = 2;  // bits 0 and 2 of the first byte
        // Counts the top bits that survive both limits. For 100 bits, bytes 1 to 11 count and bit
        // 103 does not, giving 13; for 2008 bits, bit 2007 is dropped, giving 251.
        for (uint32_t i = 1; i < (c.bits + 7) / 8; ++i)
            expected += (8 * i + 7 < std::min(c.bits, MAX_N_FIXTURE_OBJECTS)) ? 1 : 0;
        EXPECT_EQ(g.fixtureIds.count(), expected) << c.v;
        EXPECT_EQ(LegacyTransformations::groups().count(7), c.legacyPlacement ? 1u : 0u) << c.v;
        if (c.legacyPlacement) {
            EXPECT_EQ(LegacyTransformations::groups().at(7), (GroupTransformation{{0, 0}, {100, 200}, 90}));
        }
    }
}

TEST(Group, RoundTripListAndDirectory)
{
    Group g(setOf({0, 5, 1999}));
    g.name = "Left wing";
    g.colour = Archive::RGBColour(10, 20, 30);
    g.locked = true;
    g.setObjectId(2);
    EXPECT_EQ(roundTrip(g), g);
    EXPECT_EQ(g.clone()->objectId(), -1);

    GroupList list;
    list.list = {4, 1, 9};
    EXPECT_EQ(roundTrip(list), list);
    EXPECT_TRUE(roundTrip(GroupList()).list.isEmpty());

    FixtureDirectory dir;
    dir.map = {{1.0, 7}, {2.5, 3}};
    dir.reverseMap = {{7, 1.0}, {3, 2.5}};
    dir.setObjectId(FixtureDirectoryId);
    TokenOutStream out;
    dir.write(out);
    TokenInStream in(out.tokens(), CURRENT_SHOW_VERSION);
    FixtureDirectory back;
    back.read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(sameDirectory(back, dir));
    const auto c = dir.clone();
    EXPECT_EQ(c->objectId(), -1);
    EXPECT_TRUE(sameDirectory(static_cast<FixtureDirectory&>(*c), dir));
}

TEST(LayerBits, FixturesOfLayerBits)
{
    Pylon::bitvector fixtures;
    fixturesOfLayerBits(Pylon::bitvector(), fixtures);
    EXPECT_EQ(fixtures.size(), MAX_N_FIXTURE_OBJECTS);
    EXPECT_EQ(fixtures.count(), 0u);

    Pylon::bitvector layers(100);
    for (uint32_t i = 40; i < 60; ++i)
        layers.set(i);
    // The output argument starts too large and with a bit set, to show that it is resized and its
    // old content cleared.
    Pylon::bitvector big(3000);
    big.set(2999);
    fixturesOfLayerBits(layers, big);
    EXPECT_EQ(big.size(), MAX_N_FIXTURE_OBJECTS);
    EXPECT_EQ(big.count(), 1u);
    // Each fixture owns 20 consecutive layer bits, so 40 to 59 all belong to fixture 2, and 3 * 20
    // + 19 = 79.
    EXPECT_TRUE(big.test(2));
    EXPECT_EQ(layerBitIndex(3, 19), 79u);
    EXPECT_EQ(layerBitIndexFixture(79), 3u);
    EXPECT_EQ(layerBitIndexLayer(79), 19u);
}
