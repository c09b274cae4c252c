/*
 * Checks that project properties are read correctly from files of many versions, keep their rules
 * when edited, and decide which fixtures suit a show mode; the MVR preferences are covered at the
 * end. A builder lays out the tokens of a chosen version, a helper reads them and insists that
 * none remain, and the tests compare the fields with expected values or defaults. Token order in
 * the builder is part of the format, so a new field has to go in at the place where the reader
 * asks for it.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/settings/stored_passcode.h"

#include "show_support/test_templates.h"
#include "support/token_stream.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// A project properties object as a file of version v holds it.
Tokens legacyProject(uint16_t v, uint32_t edidFlags = 0x200001, double scaleFactor = 2.0)
{
    TokenWriter w;
    w.base();
    // From 73 the pitch is a fraction, from 20 to 72 a whole number, and before 20 it is absent.
    // The table below therefore expects 6.5, 7.0 and the default of 40.0 for the three ranges.
    if (v >= 73)
        w.put("dotPitch", 6.5);
    else if (v >= 20)
        w.put("dotPitch", uint16_t(7));
    if (v < 20) {
        w.put("fanControl", uint8_t(1));
        if (v >= 6)
            w.put("colourTemp", uint16_t(6500));
        else
            w.put("colourProfile", uint8_t(0));
    }
    // Version 4 alone carries these two values, so the reader must test for that exact version and
    // not for a range.
    if (v == 4)
        w.put("maxBrightness", uint8_t(90)).put("gammaCurve", uint32_t(1));
    if (v >= 234)
        w.put("canvasSize", QSize(640, 480));
    else if (v >= 20)
        w.put("maxActiveAreaWidth", uint16_t(640)).put("maxActiveAreaHeight", uint16_t(480));
    if (v >= 40) {
        w.put("backgroundImageName", QString("bg.png")).put("backgroundImage", QByteArray("PNG"));
        // Older files hold one factor, newer ones a pair of sizes. With a factor of 2.0 the reader
        // must arrive at 100 / 2 = 50 for the image size, while from 238 it takes the 150 as
        // written.
        if (v < 238)
            w.put("backgroundImageScaleFactor", scaleFactor);
        else
            w.begin(BackgroundImageScaleType, "backgroundImageScale").put("showSize", 300.0).put("imageSize", 150.0)
                .end(BackgroundImageScaleType);
        if (v >= 198)
            w.put("backgroundImageOpacity", 0.25);
        w.put("enableRemoteControl", false);
        if (v <= 92)
            w.put("k2Enable", true);
        w.put("k2MulticastAddress", uint32_t(0xEF000001)).put("saveVersion", QByteArray("\x05\x02\x01\x00", 4));
    }
    if (v >= 80)
        w.put("screenLockPassword", QString("2468"));
    // From 236 the resolutions are a counted list of records. Files from 88 to 235 pack them into
    // one word of flags, which the reader has to expand into the same kind of list.
    if (v >= 236) {
        w.begin(TypeCode::Vector, "edidResolutions").put("size", uint32_t(1));
        w.begin(EdidResolutionType, "0").put("hRes", uint32_t(3840)).put("vRes", uint32_t(2160)).put("rate", 30.0f)
            .put("preferred", true).end(EdidResolutionType);
        w.end(TypeCode::Vector);
    } else if (v >= 88) {
        w.put("edidResolutionFlags", edidFlags);
    }
    if (v == 91)
        w.put("remoteControlProtocol", uint8_t(1));
    if (v >= 91 && v < 112)
        w.put("artnetUniverse", uint32_t(4));
    if (v >= 101)
        w.put("lockedGlobalPreset", uint32_t(1)).put("lockedVideoPreset", uint32_t(2)).put("lockedSetupPreset", uint32_t(3));
    if (v >= 133)
        w.put("lockedFeaturePreset", uint32_t(4));
    // The mode sits in the low byte: 0x102 must read as 2, the same mode that versions 110 to 170
    // store as a plain number.
    if (v >= 171)
        w.put("interpolationMode", uint32_t(0x102));
    else if (v >= 110)
        w.put("pixelMappingMode", uint32_t(2));
    // From 194 each input is a group holding protocol and universe without names, so only their
    // order tells the two apart. Earlier files use named fields for the same values.
    if (v >= 194) {
        w.begin(ControlUniverseType, "globalControl").put("", uint32_t(2)).put("", uint16_t(9)).end(ControlUniverseType);
        w.begin(ControlUniverseType, "motionControl").put("", uint32_t(4)).put("", uint16_t(0)).end(ControlUniverseType);
    } else if (v >= 114) {
        w.put("globalControlInput", uint32_t(2)).put("globalControlUniverse", uint16_t(9));
        // The start address exists in version 114 only; the reader has to consume it there or the
        // fields after it would shift.
        if (v < 115)
            w.put("globalControlStartAddress", int16_t(1));
        w.put("motionControlInput", uint32_t(4)).put("motionControlUniverse", uint16_t(0));
    }
    if (v >= 173)
        w.put("dmxLossBehaviour", uint8_t(1));
    if (v >= 195)
        w.put("unpatchedDmxOverride", true);
    if (v >= 197)
        w.put("displayMode", uint8_t(2)).put("liveDisplayMode", uint8_t(3));
    if (v >= 231)
        w.put("dmxUniverseBoundaryBehaviour", uint8_t(0));
    return w.tokens();
}

// Reads one object and treats leftover tokens as an error. Without that check, a reader that
// ignored the last fields of a version would still pass.
ProjectProperties readProject(const Tokens& t, uint16_t v)
{
    TokenInStream in(t, v);
    ProjectProperties p;
    p.read(in);
    if (!in.atEnd())
        throw std::runtime_error("tokens left");
    return p;
}

}  // namespace

TEST(ProjectProperties, VersionTable)
{
    struct Case { uint16_t v; double pitch; QSize canvas; double imageSize; uint32_t boundary; uint8_t mode; uint32_t globalProtocol; size_t edid; };
    // Rows sit at or beside the versions where the layout changes. Where a file lacks a field the
    // row expects a fallback: image size 100 before 40, protocol 8 before 114. The last column
    // counts resolutions: none before 88, two from the flags 0x200001, and one from the list that
    // starts at 236.
    const Case cases[] = {
        {4, 40.0, QSize(), 100.0, 1, 0, 8, 0},
        {19, 40.0, QSize(), 100.0, 1, 0, 8, 0},
        {20, 7.0, QSize(640, 480), 100.0, 1, 0, 8, 0},
        {72, 7.0, QSize(640, 480), 50.0, 1, 0, 8, 0},
        {91, 6.5, QSize(640, 480), 50.0, 1, 0, 8, 2},
        {114, 6.5, QSize(640, 480), 50.0, 1, 2, 2, 2},
        {171, 6.5, QSize(640, 480), 50.0, 1, 2, 2, 2},
        {230, 6.5, QSize(640, 480), 50.0, 1, 2, 2, 2},
        {231, 6.5, QSize(640, 480), 50.0, 0, 2, 2, 2},
        {237, 6.5, QSize(640, 480), 50.0, 0, 2, 2, 1},
        {238, 6.5, QSize(640, 480), 150.0, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        ProjectProperties p;
        ASSERT_NO_THROW(p = readProject(legacyProject(c.v), c.v)) << c.v;
        EXPECT_DOUBLE_EQ(p.dotPitch, c.pitch) << c.v;
        EXPECT_EQ(p.canvasSize, c.canvas) << c.v;
        EXPECT_DOUBLE_EQ(p.backgroundImageScale.imageSize, c.imageSize) << c.v;
        EXPECT_EQ(p.dmxUniverseBoundaryBehaviour, c.boundary) << c.v;
        EXPECT_EQ(p.interpolationMode, c.mode) << c.v;
        EXPECT_EQ(p.globalControl.protocol, c.globalProtocol) << c.v;
        EXPECT_EQ(size_t(p.edidResolutions.size()), c.edid) << c.v;
    }
    // A new project starts at 0, yet files before 231 must read as 1. The reader therefore has to
    // set 1 for them itself and cannot rely on the default.
    EXPECT_EQ(ProjectProperties().dmxUniverseBoundaryBehaviour, 0u);
}

TEST(ProjectProperties, LegacyEdidFlagsAndScaleFactor)
{
    // 0x200001 has bits 0 and 21 set. They expand in ascending order to 800 x 600 and 1920 x 1080,
    // both at 50 and neither of them preferred.
    const ProjectProperties p = readProject(legacyProject(100, 0x200001), 100);
    ASSERT_EQ(p.edidResolutions.size(), 2);
    EXPECT_EQ(p.edidResolutions[0], (EdidResolution{800, 600, 50, false}));
    EXPECT_EQ(p.edidResolutions[1], (EdidResolution{1920, 1080, 50, false}));
    // Three bits are set but one resolution comes out, so a set bit does not always add an entry.
    const ProjectProperties q = readProject(legacyProject(100, 0x100000 | 0x80 | 0x1000000), 100);
    ASSERT_EQ(q.edidResolutions.size(), 1);
    EXPECT_EQ(q.edidResolutions[0], (EdidResolution{1280, 1024, 60, false}));

    const ProjectProperties r = readProject(legacyProject(237, 0, 2.0), 237);
    EXPECT_DOUBLE_EQ(r.backgroundImageScale.showSize, 100.0);
    EXPECT_DOUBLE_EQ(r.backgroundImageScale.imageSize, 50.0);
    // A zero factor in a broken file keeps the image unscaled instead of infinite.
    EXPECT_DOUBLE_EQ(readProject(legacyProject(237, 0, 0.0), 237).backgroundImageScale.imageSize, 100.0);
}

TEST(ProjectProperties, RoundTripKeepsControlInputsAndHashesPassword)
{
    ProjectProperties p;
    // Choosing Art-Net for motion moves the global input to Art-Net as well, and the universe set
    // next on the global input reaches both. This is why both are expected as Art-Net 12 after the
    // round trip.
    p.setMotionControlInput(Control::ArtNet);
    p.setGlobalControlUniverse(12);
    p.canvasSize = QSize(1920, 1080);
    p.setEdidResolutions({{1920, 1080, 60, true}, {1280, 720, 50, false}});
    p.saveVersion = Pylon::SoftwareVersion{6, 1, 0, 0};
    p.setScreenLockPassword("0000");
    const ProjectProperties back = roundTrip(p);
    EXPECT_EQ(back, p);
    EXPECT_EQ(back.globalControl, Control::Universe::artNet(12));
    EXPECT_EQ(back.motionControl, Control::Universe::artNet(12));
    EXPECT_TRUE(StoredPasscode::matches(back.screenLockPassword, "0000"));
    const ProjectProperties old = readProject(legacyProject(200), 200);
    EXPECT_TRUE(StoredPasscode::matches(old.screenLockPassword, "2468"));
    // The clear value of the old file is hashed once, when read: every later save writes
    // that same hash instead of paying for a new one.
    auto storedForm = [](const ProjectProperties& project) {
        // Gives the password exactly as it is written, or an empty string if the field is missing.
        // The caller's isHashed check would catch the latter.
        TokenOutStream out;
        project.write(out);
        for (const Token& t : out.tokens())
            if (t.key == "screenLockPassword")
                return t.value.toString();
        return QString();
    };
    const QString firstSave = storedForm(old);
    EXPECT_TRUE(StoredPasscode::isHashed(firstSave));
    EXPECT_EQ(storedForm(old), firstSave);
}

TEST(ProjectProperties, ControlInputCoupling)
{
    ProjectProperties p;
    // K2 for motion leaves the global input on its default of sACN, and the global input may then
    // go to DMX without disturbing K2.
    p.setMotionControlInput(Control::K2);
    EXPECT_EQ(p.globalControl.protocol, uint32_t(Control::sACN));
    p.setGlobalControlInput(Control::DMX);
    EXPECT_EQ(p.motionControl.protocol, uint32_t(Control::K2));
    EXPECT_EQ(p.globalControl, Control::Universe::dmx());
    // Art-Net and sACN are shared by both inputs: setting either side moves the other to the same
    // protocol. The global input leaves DMX here because of an edit to motion alone.
    p.setMotionControlInput(Control::ArtNet);
    EXPECT_EQ(p.globalControl.protocol, uint32_t(Control::ArtNet));
    p.setGlobalControlInput(Control::sACN);
    EXPECT_EQ(p.motionControl.protocol, uint32_t(Control::sACN));
    // The universe is shared as well, so an edit on the motion side shows up on the global side.
    p.setMotionControlUniverse(44);
    EXPECT_EQ(p.globalControl.universe, 44);
    EXPECT_EQ(p.motionControl.universe, 44);
    // K2 has no universe of its own: whatever universe comes with it, the global input stays.
    for (const uint16_t universe : {uint16_t(0), uint16_t(7)}) {
        p.setMotionControlInput(Control::K2);
        p.setMotionControlUniverse(universe);
        EXPECT_EQ(p.globalControl, Control::Universe::sacn(44)) << universe;
        EXPECT_EQ(p.motionControl, Control::Universe::k2()) << universe;
    }
}

TEST(ProjectProperties, ShowModeAndPlatformChecks)
{
    const FixtureTemplate coarse = [] {
        FixtureTemplate t = panelTemplate({1, 1, 1, 0}, "Coarse", {{8, 8}});
        t.layers[0].horizontalPixelPitch = t.layers[0].verticalPixelPitch = 2.5;
        return t;
    }();
    FixtureTemplate flexible = coarse;
    flexible.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
    // In real-world mode a rigid fixture of pitch 2.5 does not suit a project of pitch 5.21. A
    // flexible shape is let through, and the other two scale modes accept the same rigid fixture.
    ProjectCache realWorld{RealWorld, 5.21, QSize()};
    EXPECT_FALSE(suitsShowMode(coarse, realWorld));
    EXPECT_TRUE(suitsShowMode(flexible, realWorld));
    EXPECT_TRUE(suitsShowMode(coarse, {OneToOne, 5.21, QSize()}));
    EXPECT_TRUE(suitsShowMode(coarse, {FreeScale, 5.21, QSize()}));
    EXPECT_TRUE(pitchesWithin(FixtureTemplate(), 100, 200));
    EXPECT_TRUE(suitsDotPitch(coarse, 2.5));
    // The project here has an empty canvas size, which means no limit, so even an absurd size
    // fits.
    EXPECT_TRUE(fitsPlatformSize(QSizeF(1e9, 1e9), realWorld));
    // 100 x 50 pixels at a pitch of 2.0 give a limit of 200 x 100. The limit itself still fits,
    // while 200.5 is over it.
    const ProjectCache canvas{RealWorld, 2.0, QSize(100, 50)};
    EXPECT_TRUE(fitsPlatformSize(QSizeF(200, 100), canvas));
    EXPECT_FALSE(fitsPlatformSize(QSizeF(200.5, 100), canvas));
    EXPECT_EQ(scaleModeName(1), "1:1");
    EXPECT_EQ(scaleModeName(3), "");
}

TEST(MvrPreferences, StreamFormAndNames)
{
    MvrPreferences m;
    m.mappingMode = 3;
    m.scalingMode = 1;
    m.pixelPitchReference = 6.25;
    EXPECT_EQ(roundTrip(m), m);
    TokenOutStream out;
    m.write(out);
    // One token for each of the three values set above; any extra token would change the stored
    // form.
    EXPECT_EQ(out.tokens().size(), 3u);
    EXPECT_EQ(mvrMappingModeName(5), "Bottom");
    // An unknown mapping falls back to a real name, unlike scaleModeName above, which returns an
    // empty string. The import text does likewise and treats 8 as 0.
    EXPECT_EQ(mvrMappingModeName(9), "Front");
    EXPECT_EQ(mvrScaleModeName(7), "Scale fixture offsets to fill workspace (keep aspect ratio)");
    EXPECT_EQ(mvrExportMappingText(1), "T6 X-Axis -> MVR Y-Axis Inverse\nT6 Y-Axis -> MVR Z-Axis Inverse");
    EXPECT_EQ(mvrImportMappingText(8), mvrImportMappingText(0));
}
