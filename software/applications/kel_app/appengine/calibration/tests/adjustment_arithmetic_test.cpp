// The working calibration built from a bank and the operator's adjustments.
#include "appengine/calibration/fixture_tweaker.h"
#include "appengine/calibration/model/row_scaling.h"

#include <gtest/gtest.h>

using namespace Calibration;
using Kind = CalibrationAdjustment::Kind;

namespace {

// Every coefficient of every entry gets the same value, so the expected result of an adjustment
// follows from a single number. The packet is finalised after the last element is set.
CalibrationPacket filledPacket(uint16_t value, uint32_t entries = 2)
{
    CalibrationPacket packet;
    packet.allocate(entries);
    for (uint32_t e = 0; e < entries; ++e)
        for (int k = 0; k < 9; ++k)
            packet.setMatrixElement(e, k / 3, k % 3, value);
    packet.finalise();
    return packet;
}

// For the level kinds the second argument is the percentage, for the matrix kinds it is the row; a
// level needs neither column nor value.
CalibrationAdjustment adjust(Kind kind, int32_t levelOrRow, int32_t column = 0, int32_t value = 0)
{
    return CalibrationAdjustment{kind, levelOrRow, column, value};
}

} // namespace

// Each case applies its adjustments in order to two equal entries. The integer steps truncate:
// 32767 * 150 / 100 is 49150, and the offset of -100 makes it 49050. Results stay within 0 to
// 65535, and the maximum has the last word over the minimum.
TEST(ModuleArithmetic, CoefficientsFollowTheAdjustments)
{
    struct Case
    {
        const char* name;
        uint16_t start;
        std::vector<CalibrationAdjustment> adjustments;
        uint16_t atRow0Col0;
        uint16_t atRow1Col1;
    };
    const Case cases[] = {
        {"module red level 50 halves row 0 only", 0xFFFF, {adjust(Kind::RedLevel, 50)}, 32767, 0xFFFF},
        {"scaling 150 then offset -100", 32767,
         {adjust(Kind::RelativeScaling, 0, 0, 150), adjust(Kind::AbsoluteOffset, 0, 0, -100)}, 49050, 32767},
        {"a scaled product is clamped", 0xFFFF, {adjust(Kind::RelativeScaling, 0, 0, 150)}, 0xFFFF, 0xFFFF},
        {"a large negative offset gives 0", 1234, {adjust(Kind::AbsoluteOffset, 0, 0, -70000)}, 0, 1234},
        {"then a minimum lifts it", 1234,
         {adjust(Kind::AbsoluteOffset, 0, 0, -70000), adjust(Kind::MinimumLevel, 0, 0, 5)}, 5, 1234},
        {"maximum wins over a larger minimum", 1234,
         {adjust(Kind::MinimumLevel, 0, 0, 40000), adjust(Kind::MaximumLevel, 0, 0, 30000)}, 30000, 1234},
        {"an adjustment at (1, 1) leaves (0, 0)", 1000, {adjust(Kind::RelativeScaling, 1, 1, 50)}, 1000, 500},
        {"levels truncate one after the other", 0xFFFF,
         {adjust(Kind::RedLevel, 80), adjust(Kind::GreenLevel, 50)}, 52428, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleCalibration module;
        // The starting bank keeps its default here, so the working copy has to come from the
        // factory data.
        module.factory = filledPacket(c.start);
        for (const auto& a : c.adjustments)
            module.applyAdjustment(a, RgbLevels());
        ASSERT_TRUE(module.working.hasBuffer());
        for (uint32_t e = 0; e < 2; ++e) {
            EXPECT_EQ(module.working.matrixElement(e, 0, 0), c.atRow0Col0);
            EXPECT_EQ(module.working.matrixElement(e, 1, 1), c.atRow1Col1);
        }
        EXPECT_EQ(module.factory.matrixElement(0, 0, 0), c.start) << "the source bank is never changed";
        EXPECT_TRUE(module.unsaved);
        EXPECT_TRUE(module.pendingPreview);
    }
}

TEST(ModuleArithmetic, UnreadSourceIgnoresAdjustmentsAndResetRestores)
{
    ModuleCalibration unread;
    // Without a source bank the adjustment is dropped whole: the level stays neutral too, so it
    // cannot take effect later when a bank arrives.
    unread.applyAdjustment(adjust(Kind::RedLevel, 50), RgbLevels());
    EXPECT_FALSE(unread.working.hasBuffer());
    EXPECT_FALSE(unread.unsaved);
    EXPECT_TRUE(unread.levels.isNeutral());

    ModuleCalibration fromField;
    fromField.factory = filledPacket(100);
    fromField.startingBank = 2; // field adjusted bank not read yet
    // The factory data does not stand in for an unread starting bank. Once the field adjusted bank
    // is there, 2000 * 50 / 100 gives 1000; the factory value would have given 50.
    fromField.applyAdjustment(adjust(Kind::RedLevel, 50), RgbLevels());
    EXPECT_FALSE(fromField.working.hasBuffer());
    fromField.fieldAdjusted = filledPacket(2000);
    fromField.applyAdjustment(adjust(Kind::RedLevel, 50), RgbLevels());
    EXPECT_EQ(fromField.working.matrixElement(0, 0, 0), 1000) << "built from the field adjusted bank";

    fromField.applyAdjustment(adjust(Kind::RelativeScaling, 2, 2, 10), RgbLevels());
    fromField.reset();
    EXPECT_FALSE(fromField.working.hasBuffer());
    EXPECT_TRUE(fromField.levels.isNeutral());
    EXPECT_TRUE(fromField.matrixAdjustments.empty());
    EXPECT_FALSE(fromField.unsaved);
    // The flag outlives the reset, so a module whose edits are gone still counts as not yet
    // previewed.
    EXPECT_TRUE(fromField.pendingPreview);
}

TEST(LayerArithmetic, LayerLevelsAndWholeLayerAdjustmentsReachEveryModuleFromItsOwnBank)
{
    FixtureFeature feature;
    // The arithmetic needs neither a description nor a device: three modules of two entries are
    // enough.
    FixtureTweaker tweaker(nullptr, feature, BankValues(), nullptr, 3, 2, QString());
    for (int m = 0; m < 3; ++m)
        tweaker.moduleCalibration(m).factory = filledPacket(0xFFFF);
    tweaker.moduleCalibration(2).fieldAdjusted = filledPacket(1000);
    tweaker.moduleCalibration(2).startingBank = 2;
    EXPECT_EQ(tweaker.startingBanks(-1), (std::set<int32_t>{0, 2}));
    // Module 3 lies past the last of the three modules, which is answered with -1 instead of a
    // bank.
    EXPECT_EQ(tweaker.startingBanks(3), (std::set<int32_t>{-1}));

    // Index -1 means the whole layer. Module 0 takes its own level first and the layer's second,
    // truncating each time: 65535 * 50 / 100 is 32767, and 32767 * 120 / 100 is 39320. A single
    // factor of 60 percent would give 39321.
    tweaker.applyAdjustment(0, adjust(Kind::RedLevel, 50));
    tweaker.applyAdjustment(-1, adjust(Kind::RedLevel, 120));
    EXPECT_EQ(tweaker.levels().red, 120);
    EXPECT_EQ(tweaker.moduleCalibration(0).working.matrixElement(0, 0, 0), 39320);
    EXPECT_EQ(tweaker.moduleCalibration(1).working.matrixElement(0, 0, 0), 0xFFFF);
    EXPECT_EQ(tweaker.moduleCalibration(2).working.matrixElement(0, 0, 0), 1200);
    EXPECT_EQ(tweaker.moduleCalibration(1).levels.red, 100) << "the layer level is not a module level";

    tweaker.applyAdjustment(-1, adjust(Kind::AbsoluteOffset, 1, 2, 7));
    EXPECT_EQ(tweaker.moduleCalibration(1).working.matrixElement(1, 1, 2), 0xFFFF);
    EXPECT_EQ(tweaker.moduleCalibration(2).working.matrixElement(1, 1, 2), 1007);
    EXPECT_EQ(tweaker.moduleCalibration(2).working.matrixElement(1, 0, 0), 1200);
}

TEST(RowScaling, EveryCoefficientAtEveryRowMatchesTheIntegerArithmetic)
{
    // 65541 entries: each coefficient value at each of the nine positions, and a tail that
    // is no whole number of the vector blocks.
    constexpr uint32_t kEntries = 65536 + 5;
    std::vector<uint8_t> source(size_t(kEntries) * 18);
    // The values wrap after 65536, which has no factor in common with nine, so 65536 entries bring
    // each value to each position once.
    for (size_t i = 0; i < source.size() / 2; ++i) {
        source[2 * i] = uint8_t(i);
        source[2 * i + 1] = uint8_t(i >> 8);
    }
    // 65537 is the largest percentage that fits: 65535 * 65537 is 4294967295, the top of 32 bits,
    // so the expected value below does not wrap.
    const std::array<uint32_t, 3> levels[] = {
        {95, 100, 100}, {0, 256, 257}, {50, 150, 65537}, {1, 99, 101}, {255, 200, 1000}, {120, 80, 133},
    };
    for (const auto& percent : levels) {
        SCOPED_TRACE(testing::Message() << percent[0] << "/" << percent[1] << "/" << percent[2]);
        std::vector<uint8_t> copied(source.size()), inPlace = source;
        scaleEntryRows(source.data(), copied.data(), kEntries, percent);
        // Source and target may be the same buffer, so no row may be read after it was
        // overwritten.
        scaleEntryRows(inPlace.data(), inPlace.data(), kEntries, percent);
        // Mismatches are counted, since a failed expectation for each of the 589869 coefficients
        // would bury the result.
        size_t wrong = 0;
        for (size_t i = 0; i < source.size() / 2; ++i) {
            const uint32_t c = uint32_t(source[2 * i] | source[2 * i + 1] << 8);
            const uint32_t expected = std::min<uint32_t>(c * percent[(i % 9) / 3] / 100, 0xFFFF);
            wrong += uint32_t(copied[2 * i] | copied[2 * i + 1] << 8) != expected;
            wrong += uint32_t(inPlace[2 * i] | inPlace[2 * i + 1] << 8) != expected;
        }
        EXPECT_EQ(wrong, 0u);
    }
}
