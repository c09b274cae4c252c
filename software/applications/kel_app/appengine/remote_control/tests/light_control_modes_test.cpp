/*
 * Checks that mode names and mode settings translate into each other without loss. Parsing takes a
 * name and an optional fixture type key, fills a spec and returns whether the name was understood;
 * the writing functions go the other way. Built-in names need no fixture type, while the DMX modes
 * of a fixture are looked up in the library by the key. The tests share the two-mode template that
 * the fixture adds to its library.
 */
#include "remote_control/light_control_modes.h"

#include "dmx_mode_template.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <gtest/gtest.h>

using namespace RemoteControl;
using namespace ShowObjects::Control::Colour;

namespace {

// The fields after ok describe the expected spec and are compared only when parsing should
// succeed, so failing cases leave them at their defaults.
struct ParseCase {
    const char* name;
    bool withFixtureType;
    bool ok;
    uint8_t kind = None;
    uint8_t dmxMode = 0;
    bool segmentsGiven = false;
    uint32_t value = 0;
};

class LightControlModeNames : public ::testing::Test {
protected:
    void SetUp() override { library.addShowTemplate(RemoteControlTest::dmxModeTemplate(), 280); }
    // Each test gets a fresh fixture object and so its own library. A template added in one test
    // is not seen by the others.
    FixtureLibrary library;
};

}  // namespace

TEST_F(LightControlModeNames, ReadsNamesBackExactly)
{
    // "4 segments" reads as a given segment count with value 4, "16 pixels per segment" as no
    // given count with value 16. The overflow case exceeds 4294967295, the largest value of a
    // 32-bit field, and must be refused, not wrapped.
    const ParseCase cases[] = {
        {"T6 - Intensity", false, true, Intensity},
        {"T6 - RGB", false, true, Rgb},
        {"T6 - Basic", true, true, Basic},
        {"T6 - Global Control", false, true, ShowObjects::Control::Colour::GlobalControl},
        {"T6 - Hybrid (4 segments)", false, true, Hybrid, 0, true, 4},
        {"T6 - Pixel Map (16 pixels per segment)", false, true, PixelMap, 0, false, 16},
        {"Par - 8 Bit", true, true, FixtureDmxMode, 1},
        {"Par - Simple", true, true, FixtureDmxMode, 3},
        // Failures: no segment settings, the display-only form, case, blanks, overflow.
        {"T6 - Hybrid", false, false},
        {"T6 - Pixel Map (4 segments of 16 pixels)", false, false},
        {"t6 - rgb", false, false},
        {"T6 - RGB ", false, false},
        {"T6 - Hybrid (99999999999 segments)", false, false},
        {"", true, false},
        // A fixture DMX mode needs the fixture type, and a name the type has.
        {"Par - 8 Bit", false, false},
        {"Par - Other", true, false},
        {"Par - ", true, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spec for each case, so that no value left by an earlier name can make a check
        // pass.
        ColourControlSpec spec;
        const std::optional<FixtureTypeKey> key =
            c.withFixtureType ? std::optional<FixtureTypeKey>(RemoteControlTest::kParKey) : std::nullopt;
        ASSERT_EQ(parseModeName(QString::fromUtf8(c.name), key, spec, library), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(spec.mode.kind, c.kind);
        EXPECT_EQ(spec.mode.hasDmxModeValue, c.kind == FixtureDmxMode);
        if (c.kind == FixtureDmxMode)
            EXPECT_EQ(spec.mode.dmxModeValue, c.dmxMode);
        // The segment fields are compared only for the two kinds whose names carry a number.
        if (c.kind == Hybrid || c.kind == PixelMap) {
            EXPECT_EQ(spec.segmentCountGiven, c.segmentsGiven);
            EXPECT_EQ(spec.segmentValue, c.value);
        }
    }
}

TEST_F(LightControlModeNames, UnknownOrModelessFixtureTypeReadsNoDmxMode)
{
    ColourControlSpec spec;
    EXPECT_FALSE(parseModeName("Par - 8 Bit", FixtureTypeKey{}, spec, library));
    EXPECT_FALSE(parseModeName("Par - 8 Bit", FixtureTypeKey{1, 2, 3, 4}, spec, library));

    // The copy gets a key of its own, so the intact template stays in the library under kParKey.
    FixtureTemplate broken = RemoteControlTest::dmxModeTemplate();
    broken.typeKey = {0x7A01, 9, 9, 0};
    broken.features[0].name.clear();  // the mode feature is no longer valid
    library.addShowTemplate(broken, 280);
    EXPECT_FALSE(parseModeName("Par - 8 Bit", broken.typeKey, spec, library));
}

TEST_F(LightControlModeNames, WrittenSegmentNamesReadBack)
{
    for (const uint8_t kind : {Hybrid, PixelMap}) {
        for (const bool given : {true, false}) {
            // The 12 is the number that is read back, as segments or as pixels per segment
            // depending on given. The last argument selects the display form, which names both
            // numbers and which the parser refuses, so it is false here.
            const QString name = segmentSuffix(kind, given, 12, 3, false);
            SCOPED_TRACE(name.toStdString());
            ColourControlSpec spec;
            ASSERT_TRUE(parseModeName(name, std::nullopt, spec, library));
            EXPECT_EQ(spec.mode.kind, kind);
            EXPECT_EQ(spec.segmentCountGiven, given);
            EXPECT_EQ(spec.segmentValue, 12u);
        }
    }
    EXPECT_EQ(segmentSuffix(PixelMap, false, 16, 4, true), "T6 - Pixel Map (4 segments of 16 pixels)");
}

TEST_F(LightControlModeNames, NamesOfKindsAndPlannedModes)
{
    // A fixture DMX mode has no fixed name, because the name depends on the fixture type. Kinds
    // without a name give an empty string, and so does a number such as 200.
    EXPECT_EQ(modeName(FixtureDmxMode), QString());
    EXPECT_EQ(modeName(None), QString());
    EXPECT_EQ(modeName(200), QString());
    const FixtureTemplate* par = library.findTemplate(RemoteControlTest::kParKey);
    ASSERT_TRUE(par);
    // Mode value 3 is labelled "Simple" in the template, and the name joins the type's name with
    // that label. Without a template there is nothing to look up, so the result is empty.
    EXPECT_EQ(exactModeName(par, {FixtureDmxMode, 3}), "Par - Simple");
    EXPECT_EQ(exactModeName(nullptr, {FixtureDmxMode, 3}), QString());
    EXPECT_EQ(exactModeName(par, {Hybrid, 0, true, 4, 4}), "T6 - Hybrid (4 segments)");
    EXPECT_EQ(exactModeName(par, {Rgb}), "T6 - RGB");
}
