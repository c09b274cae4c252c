/*
 * Checks that colour target tables and the colour status survive being written as tokens and read
 * back, at the current format and at older version numbers. Most cases pass an object through
 * roundTrip, where the version decides whether a key keeps its layer; one writes its tokens by
 * hand to imitate two neighbouring old layouts.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

TEST(ColourTargets, LookupRoundTripKeepsTheLayerFromVersion281)
{
    ColourTargetLookup lookup;
    lookup.targets[{9, 0}] = {400, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    lookup.targets[{2, 0}] = {100, 0.31, 0.32, 0.7, 0.29, 0.17, 0.7, 0.14, 0.05};
    lookup.targets[{9, 1}] = {300, 0.3127, 0.329, 0.6, 0.3, 0.3, 0.6, 0.15, 0.06};
    EXPECT_EQ(roundTrip(lookup, 281), lookup);
    EXPECT_EQ(roundTrip(lookup, kSnapshotVersion), lookup) << "undo snapshots keep the layer";

    // A file of an earlier version names no layer: its keys read as layer 0, as before.
    ColourTargetLookup layered;
    layered.targets[{5, 3}] = {};
    const ColourTargetLookup old = roundTrip(layered, 280);
    ASSERT_EQ(old.targets.size(), 1u);
    EXPECT_EQ(old.targets.begin()->first, (ColourTargetKey{5, 0}));
}

TEST(ColourTargets, StatusKeysKeepTheirLayer)
{
    ColourStatus status;
    status.detectedKeys = {{1, 0}, {1, 1}};
    status.setLinkedKeys({{{1, 1}, {7, 2}}});
    EXPECT_EQ(roundTrip(status, 281), status);
    // Without layers {1, 0} and {1, 1} both read as {1, 0}, so two detected keys shrink to one.
    // The linked keys stay two, because their first numbers 1 and 7 differ.
    const ColourStatus old = roundTrip(status, 280);
    EXPECT_EQ(old.detectedKeys, (std::set<ColourTargetKey>{{1, 0}}));
    EXPECT_EQ(old.linkedKeys.value(0), (std::set<ColourTargetKey>{{1, 0}, {7, 0}}));
}

TEST(ColourTargets, Version51CarriesAnExtraValue)
{
    for (uint16_t v : {uint16_t(51), uint16_t(52)}) {
        TokenWriter w;
        w.base().begin(TypeCode::Map, "targets").put("size", uint32_t(0)).end(TypeCode::Map);
        if (v == 51)
            w.put("showColourWindow", uint16_t(1));
        TokenInStream in = w.reader(v);
        ColourTargetLookup l;
        ASSERT_NO_THROW(l.read(in)) << v;
        EXPECT_TRUE(in.atEnd()) << v;
    }
}

TEST(ColourTargets, StatusRoundTrip)
{
    ColourStatus status;
    EXPECT_TRUE(status.showColourWindow);
    status.detectedKeys = {{1, 0}, {7, 0}};
    // The empty set in the middle must keep its place, as linked sets are looked up by index.
    status.setLinkedKeys({{{1, 0}, {7, 0}}, {}, {{3, 0}}});
    status.showColourWindow = false;
    status.setObjectId(ColourStatusId);
    EXPECT_EQ(roundTrip(status), status);
    EXPECT_EQ(status.clone()->objectId(), -1);
}
