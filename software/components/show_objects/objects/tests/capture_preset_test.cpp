/*
 * Tests how capture presets are stored, read from old versions and edited. The helpers build token
 * lists as files of a given version held them, and readPreset runs the real reader over such a
 * list. Placements that old files kept with fixtures and groups pass through
 * LegacyTransformations, a store shared by the whole process, so tests that use it clear it first.
 * The later tests work on layer lists and on presets with and without a setup part.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// The preset id goes in as user data before the read, because the reader treats preset 0 of old
// files differently. Tokens left over raise an error, so a reader that skips a field fails even
// when the values it did read look right.
CapturePreset readPreset(const Tokens& tokens, uint16_t version, int presetId)
{
    TokenInStream in(tokens, version);
    in.setUserData(0, presetId);
    CapturePreset p;
    p.read(in);
    if (!in.atEnd())
        throw std::runtime_error("tokens left at " + std::to_string(in.position()));
    return p;
}

// A video part as an old file stores it (DVI mode 7, no input before 85).
void oldVideo(TokenWriter& w, uint16_t v)
{
    w.put("", int32_t(0));
    if (v >= 85)
        w.put("", uint8_t(0));
    w.put("", int32_t(7));
    if (v < 88)
        w.put("", uint32_t(0));
    // Two numbers stored from version 2 to 236, absent before and after.
    if (v > 1 && v < 237)
        w.put("", int32_t(0)).put("", int32_t(0));
    w.put("", QRect(0, 0, 1920, 1080));
    // Up to version 6 the second area was only a size; from 7 on it is a full rectangle.
    if (v > 6)
        w.put("", QRect(0, 0, 1920, 1080));
    else
        w.put("", QSize(1920, 1080));
    if (v >= 3)
        w.put("", int32_t(0));
    // From version 74 the video part has its own picture levels. The first, 1, is the brightness
    // VersionTable expects, against 101 from the global part of older files.
    if (v > 73)
        w.put("", uint16_t(1)).put("", uint16_t(2)).put("", uint16_t(3)).put("", uint16_t(4));
    if (v >= 80)
        w.put("", uint16_t(0)).put("", uint16_t(0x7FFF));
    // Both this pair and the single value after it begin with version 131, but the single value
    // ends with version 238.
    if (v > 130)
        w.put("", uint8_t(1)).put("", uint8_t(0));
    if (v >= 131 && v < 239)
        w.put("", uint8_t(7));
}

// The values 101 to 104 differ from the video part's 1 to 4, so a test can tell which part a level
// came from. Version 4 is the one version without a gamma curve.
void oldGlobal(TokenWriter& w, uint16_t v)
{
    if (v < 74)
        w.put("brightness", uint16_t(101)).put("contrast", uint16_t(102)).put("lowlight", uint16_t(103)).put("gain", uint16_t(104));
    if (v != 4)
        w.put("gammaCurve", uint32_t(3));
    if (v >= 5)
        w.put("maxBrightness", uint8_t(80));
    if (v >= 20)
        w.put("colourTemp", uint16_t(5600));
}

Tokens legacyPreset(uint16_t v, uint32_t fade = 25)
{
    TokenWriter w;
    w.base().put("name", QString("Old"));
    // From version 70 the parts are tagged groups behind a mask; before that they lie flat, video
    // first and global second. Mask 3 is global (1) plus video (2), so the setup group is written
    // as null.
    if (v >= 70) {
        w.put("mask", uint8_t(3));
        w.begin(GlobalScreenPropertiesType, "globalProperties");
        oldGlobal(w, v);
        w.end(GlobalScreenPropertiesType);
        w.begin(VideoCapturePropertiesType, "videoProperties");
        oldVideo(w, v);
        w.end(VideoCapturePropertiesType);
        w.null("setupProperties");
    } else {
        oldVideo(w, v);
        oldGlobal(w, v);
    }
    // The fade time appears with version 21 as an unsigned number and becomes signed with version
    // 190. Casting the default of 25 changes nothing.
    if (v >= 190)
        w.put("fadeTime", int32_t(fade));
    else if (v >= 21)
        w.put("fadeTime", fade);
    // The feature part came with version 132. Earlier lists must end without it, or readPreset
    // would report a token left over.
    if (v >= 132)
        w.null("featureProperties");
    return w.tokens();
}

}  // namespace

TEST(CapturePreset, DefaultWritesMaskZeroAndNullGroups)
{
    TokenOutStream out;
    CapturePreset().write(out);
    std::vector<int32_t> nullGroups;
    for (const Token& t : out.tokens())
        if (t.kind == Token::Begin && t.code == TypeCode::Null)
            nullGroups.push_back(t.code);
    // One null group for each of the four parts: global, video, setup and feature.
    EXPECT_EQ(nullGroups.size(), 4u);
    EXPECT_EQ(out.tokens()[3].key, "mask");
    EXPECT_EQ(out.tokens()[3].value.toUInt(), 0u);

    CapturePreset videoOnly;
    videoOnly.setVideoProperties(VideoCaptureProperties());
    TokenOutStream out2;
    videoOnly.write(out2);
    // Video alone sets bit 2 of the mask. Token 4 opens the null group of the global part and
    // token 5 closes it, so the video group opens at token 6.
    EXPECT_EQ(out2.tokens()[3].value.toUInt(), 2u);
    EXPECT_EQ(out2.tokens()[4].code, TypeCode::Null);
    EXPECT_EQ(out2.tokens()[6].code, int32_t(VideoCapturePropertiesType));
}

TEST(CapturePreset, FullRoundTripAndCloneHasNoId)
{
    CapturePreset p;
    p.setObjectId(7);
    p.setName("Show A");
    // A negative time shows that the current format keeps the sign.
    p.setFadeTime(-5);
    p.setGlobalProperties({4, 55, 3200});
    VideoCaptureProperties video;
    video.setNdiSource({"Cam", "1.2.3.4"});
    p.setVideoProperties(video);
    SetupCaptureProperties setup;
    setup.transformations[3] = {{1.5, 2.5}, {10, 20}, 45};
    LayerTransformations list = makeLayerTransformations(2);
    // Split must be set before the offset: only then does setOffset change layer 1 alone and leave
    // the two layers different for the round trip.
    list.split = true;
    list.setOffset({7, 8}, 1);
    list.layers[0].scaleFactor = 0.5;
    list.layers[1].mirrored = 1;
    setup.fixtureTransformations[12] = list;
    p.setSetupProperties(setup);
    FeatureCaptureProperties features;
    // The second feature holds an empty byte array, so the round trip covers a value of no length
    // as well.
    features.fixtureFeatures.push_back({17, FixtureTypeKey{0x5A4B, 2, 3, 1}, {{4, QByteArray("\x01\x02", 2)}, {9, QByteArray()}}});
    p.setFeatureProperties(features);
    // All four parts are present: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(p.mask(), 15);

    const CapturePreset back = roundTrip(p);
    EXPECT_EQ(back, p);
    const auto clone = p.clone();
    EXPECT_EQ(clone->objectId(), -1);
    // The clone has id -1 and the original 7, yet they are equal: the id takes no part in the
    // comparison.
    EXPECT_EQ(static_cast<const CapturePreset&>(*clone), p);

    // Assigning a preset without parts drops them from the target.
    CapturePreset target = p;
    target = CapturePreset();
    EXPECT_EQ(target.mask(), 0);
    EXPECT_EQ(target.getSetupProperties(), nullptr);
}

TEST(CapturePreset, VersionTable)
{
    struct Case { uint16_t v; int presetId; uint8_t mask; uint32_t gamma; uint8_t maxBrightness; uint16_t colourTemp; uint16_t brightness; int32_t fade; };
    // Rows sit around changes of the format. Version 4 gives gamma 0 as it stores none, and the
    // fade time is 0 before it was stored. Version 60 appears twice because preset 0 also gains a
    // setup part, mask 7 = 3 + 4, while preset 1 keeps 3. Between 73 and 74 the brightness changes
    // from the global part's 101 to the video part's 1.
    const Case cases[] = {
        {4, 1, 3, 0, 100, 6500, 101, 0},
        {5, 1, 3, 3, 80, 6500, 101, 0},
        {20, 1, 3, 3, 80, 5600, 101, 0},
        {60, 0, 7, 3, 80, 5600, 101, 25},
        {60, 1, 3, 3, 80, 5600, 101, 25},
        {73, 2, 3, 3, 80, 5600, 101, 25},
        {74, 2, 3, 3, 80, 5600, 1, 25},
        {189, 2, 3, 3, 80, 5600, 1, 25},
        {190, 2, 3, 3, 80, 5600, 1, 25},
    };
    for (const Case& c : cases) {
        // The store outlives a single read, so each row starts with an empty one and cannot see
        // placements from an earlier row or test.
        LegacyTransformations::clear();
        CapturePreset p;
        ASSERT_NO_THROW(p = readPreset(legacyPreset(c.v), c.v, c.presetId)) << c.v;
        EXPECT_EQ(p.mask(), c.mask) << c.v;
        ASSERT_NE(p.getGlobalProperties(), nullptr);
        EXPECT_EQ(p.getGlobalProperties()->gammaCurve, c.gamma) << c.v;
        EXPECT_EQ(p.getGlobalProperties()->maxBrightness, c.maxBrightness) << c.v;
        EXPECT_EQ(p.getGlobalProperties()->colourTemp, c.colourTemp) << c.v;
        ASSERT_NE(p.getVideoProperties(), nullptr);
        EXPECT_EQ(p.getVideoProperties()->brightness, c.brightness) << c.v;
        EXPECT_EQ(p.fadeTime(), c.fade) << c.v;
    }
}

// Before version 190 the fade time was unsigned: what a signed one cannot hold becomes the
// longest it holds, and the preset remembers that it was shortened (only while it is in memory).
TEST(CapturePreset, OldUnsignedFadeTimeIsClampedAndSaysSo)
{
    struct Case { uint16_t v; uint32_t stored; int32_t fade; bool limited; };
    // The limit is tried from both sides: 0x7FFFFFFF fits a signed number and is not marked, while
    // 0x80000000, one more, is cut to 0x7FFFFFFF and marked. Version 190 is signed already, so
    // nothing is cut there.
    const Case cases[] = {
        {100, 0xFFFFFFFF, 0x7FFFFFFF, true},
        {189, 0x80000000, 0x7FFFFFFF, true},
        {189, 0x7FFFFFFF, 0x7FFFFFFF, false},
        {100, 0x7FFFFFFE, 0x7FFFFFFE, false},
        {190, 0x7FFFFFFF, 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        const CapturePreset p = readPreset(legacyPreset(c.v, c.stored), c.v, 3);
        EXPECT_EQ(p.fadeTime(), c.fade) << c.v << " " << c.stored;
        EXPECT_EQ(p.fadeTimeLimited(), c.limited) << c.v << " " << c.stored;
    }

    const CapturePreset shortened = readPreset(legacyPreset(189, 0xFFFFFFFF), 189, 3);
    // A copy (as a change of the show makes one) still knows; a new fade time is not shortened.
    CapturePreset copy(shortened);
    EXPECT_TRUE(copy.fadeTimeLimited());
    copy.setFadeTime(1000);
    EXPECT_FALSE(copy.fadeTimeLimited());
    // Saved and read again, the preset holds the value it was given and nothing more.
    const CapturePreset reread = roundTrip(shortened, 280, 3);
    EXPECT_EQ(reread.fadeTime(), 0x7FFFFFFF);
    EXPECT_FALSE(reread.fadeTimeLimited());
    // The two differ in the shortened mark and are still equal, so the mark is no part of the
    // comparison.
    EXPECT_EQ(reread, shortened);
}

TEST(CapturePreset, Version60ShowMovesFixtureAndGroupPlacementsIntoPresetZero)
{
    LegacyTransformations::clear();
    // What the fixture and group readers of the same file hand over.
    legacyGroupTransformation(2, QPoint(100, 200), 90);
    legacyFixtureEdgeValues(5, 2, 1000, 2000, 3000, 4000);
    legacyFixtureTransformation(5, 2, 0, 40.0, 80.0, 90);
    const CapturePreset zero = readPreset(legacyPreset(60), 60, 0);
    // The old group point (100, 200) becomes the rotation anchor, not the offset, which stays at
    // zero.
    EXPECT_EQ(zero.groupTransformation(2), (GroupTransformation{{0, 0}, {100.0, 200.0}, 90}));
    const LayerTransformations list = zero.fixtureTransformations(5);
    ASSERT_EQ(list.layers.size(), 2);
    EXPECT_FALSE(list.split);
    // The fixture handed over a single placement, but both of its layers carry it, together with
    // the same levels.
    for (const LayerTransformation& t : list.layers) {
        EXPECT_EQ(t.offset, QPointF(40, 80));
        EXPECT_EQ(t.rotation, 90);
        EXPECT_EQ(t.intensity, 1000);
        EXPECT_EQ(t.blue, 4000);
    }
    // Another preset of the same file takes nothing.
    EXPECT_FALSE(readPreset(legacyPreset(60), 60, 1).hasFixtureTransformation(5));
}

TEST(CapturePreset, OldShowsOpenedInTurnDoNotShareLegacyPlacements)
{
    // Two version-60 shows read one after the other, as when a user opens one old show
    // and then another: the second show's preset 0 holds only what its own fixtures
    // and groups handed over.
    LegacyTransformations::clear();
    legacyGroupTransformation(3, QPoint(10, 20), 90);
    legacyFixtureEdgeValues(5, 1, 1000, 1000, 1000, 1000);
    legacyFixtureTransformation(5, 1, 0, 40.0, 80.0, 90);
    const CapturePreset first = readPreset(legacyPreset(60), 60, 0);
    ASSERT_TRUE(first.hasFixtureTransformation(5));

    // The store is deliberately not cleared before the second show. Fixture 5 is used again with
    // other levels, so 1000 in place of 7 would reveal a value left from the first show.
    legacyFixtureEdgeValues(5, 1, 7, 8, 9, 10);
    legacyFixtureTransformation(5, 1, 0, 0.0, 40.0, 0);
    const CapturePreset second = readPreset(legacyPreset(60), 60, 0);
    const LayerTransformations list = second.fixtureTransformations(5);
    ASSERT_EQ(list.layers.size(), 1);
    EXPECT_EQ(list.layers[0].intensity, 7) << "levels of the earlier show";
    EXPECT_EQ(list.layers[0].blue, 10);
    EXPECT_EQ(list.layers[0].offset, QPointF(0, 40));
    // Group 3 was handed over only before the first read. The second preset answers with the
    // default placement, so reading preset 0 must have used up the stored one.
    EXPECT_EQ(second.groupTransformation(3), GroupTransformation{}) << "a group of the earlier show";

    // A show with no fixtures of its own gets none from the shows before it.
    const CapturePreset empty = readPreset(legacyPreset(60), 60, 0);
    EXPECT_FALSE(empty.hasFixtureTransformation(5));
}

// By version 75 the preset stores its own placements, but the levels still come from the fixture
// reader. The result has to join the two: offset and rotation from the preset, intensity 10 and
// green 30 from the store.
TEST(CapturePreset, Version75KeepsOwnPlacementsAndTakesLevels)
{
    LegacyTransformations::clear();
    legacyFixtureEdgeValues(5, 1, 10, 20, 30, 40);
    TokenWriter w;
    w.base().put("name", QString("P0")).put("mask", uint8_t(7));
    w.begin(GlobalScreenPropertiesType, "globalProperties");
    oldGlobal(w, 75);
    w.end(GlobalScreenPropertiesType);
    w.begin(VideoCapturePropertiesType, "videoProperties");
    oldVideo(w, 75);
    w.end(VideoCapturePropertiesType);
    w.begin(SetupCapturePropertiesType, "setupProperties");
    w.begin(TypeCode::Map, "transformations").put("size", uint32_t(0)).end(TypeCode::Map);
    w.begin(TypeCode::Map, "fixtureTransformations").put("size", uint32_t(1)).put("key", uint32_t(5));
    // The value is a single group record, not a list of layers. It must come out as a list with
    // one layer.
    w.begin(GroupTransformationType, "value").put("offset", QPointF(3, 4)).put("rotationAnchor", QPointF(0, 0))
        .put("rotation", int16_t(180)).end(GroupTransformationType);
    w.end(TypeCode::Map);
    w.end(SetupCapturePropertiesType);
    w.put("fadeTime", uint32_t(0));
    const CapturePreset zero = readPreset(w.tokens(), 75, 0);
    const LayerTransformations list = zero.fixtureTransformations(5);
    ASSERT_EQ(list.layers.size(), 1);
    EXPECT_EQ(list.layers[0].offset, QPointF(3, 4));
    EXPECT_EQ(list.layers[0].rotation, 180);
    EXPECT_EQ(list.layers[0].intensity, 10);
    EXPECT_EQ(list.layers[0].green, 30);
}

TEST(CapturePreset, FixtureListVersionsTable)
{
    struct Case { uint16_t v; bool hasSize; bool hasMirrored; bool hasScale; bool split; uint8_t mirrored; double scale; };
    // One feature is added per step: the layer count and split mark by version 150, mirroring by
    // 160 and the scale factor by 161. A missing field must give its default, such as scale 1.0 in
    // version 160.
    const Case cases[] = {
        {140, false, false, false, false, 0, 1.0},
        {150, true, false, false, true, 0, 1.0},
        {160, true, true, false, true, 1, 1.0},
        {161, true, true, true, true, 1, 0.25},
    };
    for (const Case& c : cases) {
        TokenWriter w;
        w.begin(TypeCode::Map, "transformations").put("size", uint32_t(1)).put("key", uint32_t(1));
        w.begin(GroupTransformationType, "value").put("offset", QPointF(1, 1)).put("rotationAnchor", QPointF(2, 2))
            .put("rotation", int16_t(5)).end(GroupTransformationType).end(TypeCode::Map);
        w.begin(TypeCode::Map, "fixtureTransformations").put("size", uint32_t(1)).put("key", uint32_t(9));
        w.begin(LayerTransformationsType, "value");
        // Without a count the record holds exactly one layer.
        if (c.hasSize)
            w.put("size", uint16_t(1));
        w.put("offset", QPointF(6, 7)).put("rotation", int16_t(-90));
        if (c.hasMirrored)
            w.put("mirrored", true);
        if (c.hasScale)
            w.put("scaleFactor", 0.25);
        w.put("intensity", uint16_t(1)).put("red", uint16_t(2)).put("green", uint16_t(3)).put("blue", uint16_t(4));
        if (c.hasSize)
            w.put("split", true);
        w.end(LayerTransformationsType).end(TypeCode::Map);
        TokenInStream in = w.reader(c.v);
        SetupCaptureProperties s;
        ASSERT_NO_THROW(s.read(in)) << c.v;
        EXPECT_TRUE(in.atEnd());
        const LayerTransformations& list = s.fixtureTransformations.at(9);
        ASSERT_EQ(list.layers.size(), 1);
        EXPECT_EQ(list.split, c.split) << c.v;
        EXPECT_EQ(list.layers[0].mirrored, c.mirrored) << c.v;
        EXPECT_DOUBLE_EQ(list.layers[0].scaleFactor, c.scale) << c.v;
        // Blue follows the optional fields, so a 4 here shows that the reader neither skipped a
        // field nor took one too many.
        EXPECT_EQ(list.layers[0].blue, 4);
    }
}

// At version 72 group points are whole numbers. They have to be read as such and then widened,
// giving (1, 2) and (30, 40) unchanged.
TEST(CapturePreset, OldGroupRecordsUseIntegerPoints)
{
    TokenWriter w;
    w.begin(TypeCode::Map, "transformations").put("size", uint32_t(1)).put("key", uint32_t(4));
    w.begin(GroupTransformationType, "value").put("offset", QPoint(1, 2)).put("rotationAnchor", QPoint(30, 40))
        .put("rotation", int16_t(7)).end(GroupTransformationType).end(TypeCode::Map);
    TokenInStream in = w.reader(72);
    SetupCaptureProperties s;
    s.read(in);
    EXPECT_EQ(s.transformations.at(4), (GroupTransformation{{1, 2}, {30, 40}, 7}));
}

// The file stores one id, 3, and the reader gives it to the global, video and setup parts alike.
// The current format keeps them apart, which the round trip checks with 1 and 50.
TEST(ActivePresetInfo, OldFilesShareOneId)
{
    TokenWriter old;
    old.put("id", uint32_t(3));
    TokenInStream in = old.reader(70);
    ActivePresetInfo a;
    a.read(in);
    EXPECT_EQ(a.globalPropsPresetId, 3u);
    EXPECT_EQ(a.videoPropsPresetId, 3u);
    EXPECT_EQ(a.setupPropsPresetId, 3u);
    ActivePresetInfo b;
    b.globalPropsPresetId = 1;
    b.setupPropsPresetId = 50;
    EXPECT_EQ(roundTrip(b), b);
}

TEST(Transformations, LayerListOperations)
{
    LayerTransformations list = makeLayerTransformations(3);
    EXPECT_EQ(makeLayerTransformations(0).layers.size(), 0);
    // While the list is not split, an offset set on any layer goes to all of them. Once it is
    // split, only the named layer changes, so layer 2 moves to (9, 9) and layer 1 stays at (5, 6).
    list.setOffset({5, 6}, 1);
    for (const auto& t : list.layers)
        EXPECT_EQ(t.offset, QPointF(5, 6));
    list.split = true;
    list.setOffset({9, 9}, 2);
    list.setScaleFactor(3.0, 2);
    EXPECT_EQ(list.layers[1].offset, QPointF(5, 6));
    EXPECT_EQ(list.layers[2].offset, QPointF(9, 9));
    list.setEdgeCompensation(1, 500, 7);  // past the end: nothing
    list.setEdgeCompensation(9, 500, 0);  // unknown kind: nothing
    // Builds the expected list afresh from the calls that should have had an effect. Equality then
    // proves that the two ignored calls left nothing behind.
    EXPECT_EQ(list, [] { auto l = makeLayerTransformations(3); l.split = true; l.setOffset({5, 6}, 0); l.setOffset({5, 6}, 1);
                         l.setOffset({9, 9}, 2); l.setScaleFactor(3.0, 2); return l; }());
    list.setEdgeCompensation(2, 123, 1);
    EXPECT_EQ(list.edgeCompensation(2, 1), 123);
    EXPECT_EQ(list.edgeCompensation(5, 1), 0xFFFF);
    // Leaving single layer mode with layer 2 as the source gives its offset (9, 9) to the whole
    // list. Its scale factor of 3.0 is not passed on: the layers end at 1.0.
    list.setSingleLayerMode(false, 2);
    for (const auto& t : list.layers) {
        EXPECT_EQ(t.offset, QPointF(9, 9));
        EXPECT_DOUBLE_EQ(t.scaleFactor, 1.0);
    }
    // The list has layers 0 to 2. An index of 3 throws here, while setEdgeCompensation ignores an
    // index past the end.
    EXPECT_THROW(list.setSingleLayerMode(false, 3), std::out_of_range);
}

TEST(Transformations, PresetAccessorsWithoutSetupPart)
{
    CapturePreset p;
    // Without a setup part there is nowhere to keep a placement: setters report false or do
    // nothing, and getters give defaults. None of these calls creates the part.
    EXPECT_FALSE(p.setGroupTransformation(1, {}));
    EXPECT_FALSE(p.hasGroupTransformation(1));
    EXPECT_EQ(p.groupTransformation(1), GroupTransformation());
    EXPECT_TRUE(p.fixtureTransformations(1).layers.isEmpty());
    p.setFixtureSplit(1, true);
    EXPECT_FALSE(p.hasFixtureTransformation(1));

    p.setSetupProperties({});
    LayerTransformations list = makeLayerTransformations(2);
    list.split = true;
    list.setOffset({1, 1}, 0);
    list.setScaleFactor(2.0, 0);
    list.setOffset({2, 2}, 1);
    EXPECT_TRUE(p.setFixtureTransformation(4, list));
    // Ending the split makes layer 0 count for both: layer 1 moves from (2, 2) to (1, 1), and the
    // scale factor of layer 0 goes from 2.0 back to 1.0.
    p.setFixtureSplit(4, false);
    const LayerTransformations merged = p.fixtureTransformations(4);
    EXPECT_FALSE(merged.split);
    EXPECT_EQ(merged.layers[1].offset, QPointF(1, 1));
    EXPECT_DOUBLE_EQ(merged.layers[0].scaleFactor, 1.0);
}

TEST(CapturePreset, RemovingPlacementsTakesOnlyThatEntryAndNeedsASetupPart)
{
    CapturePreset preset;
    // Removing from a preset without a setup part reports false and does not throw.
    EXPECT_FALSE(preset.removeFixtureTransformation(1));
    SetupCaptureProperties setup;
    setup.fixtureTransformations[1] = makeLayerTransformations(1);
    setup.fixtureTransformations[2] = makeLayerTransformations(2);
    setup.transformations[7] = GroupTransformation{{1, 2}, {3, 4}, 90};
    preset.setSetupProperties(setup);

    EXPECT_TRUE(preset.removeFixtureTransformation(1));
    // The second call for the same id finds nothing and says so; true means that an entry was
    // really taken out. Fixture 2 must survive this.
    EXPECT_FALSE(preset.removeFixtureTransformation(1));
    EXPECT_TRUE(preset.hasFixtureTransformation(2));
    EXPECT_TRUE(preset.removeGroupTransformation(7));
    EXPECT_FALSE(preset.hasGroupTransformation(7));
    EXPECT_FALSE(preset.removeGroupTransformation(7));
}
