/*
 * Pins the text forms that GdtfConverter reads and writes: numbers, colours, matrices, DMX values,
 * dates, ids and enumerations. Most tests walk a table of inputs and compare the return value, the
 * output variable and the kinds of errors recorded by an ErrorCollector. These three are separate:
 * a call can return true and still record an error. Output variables mostly start at a value no
 * case expects, which shows whether the converter wrote to them. Three plain tests at the end run
 * once, outside the locale parameter.
 */
#include "mvr_gdtf/core/value_conversions.h"

#include "mvr_test_support.h"

#include <gtest/gtest.h>

using MvrGdtf::MvrString;
using MvrGdtf::Math::TransformMatrix;
using SceneData::GdtfConverter;
using Kinds = std::vector<int32_t>;

namespace {

// Every conversion table runs under the C locale and under one with a decimal
// comma; the texts must not change.
class ValueConversions : public testing::TestWithParam<std::string>
{
protected:
    // The locale is held in a member so that it lasts through the test body; destroying the
    // fixture sets "C" again. A skip issued here also keeps the body from running.
    void SetUp() override
    {
        fLocale = std::make_unique<MvrTest::ScopedLocale>(GetParam());
        if (!fLocale->Ok())
            GTEST_SKIP() << "locale " << GetParam() << " is not installed (generate it with localedef)";
    }
    std::unique_ptr<MvrTest::ScopedLocale> fLocale;
};

TEST_P(ValueConversions, Doubles)
{
    EXPECT_EQ(GdtfConverter::ConvertDouble(1.5).ToStdString(), "1.500000");
    EXPECT_EQ(GdtfConverter::ConvertDouble(-0.25).ToStdString(), "-0.250000");
    double d = 7;
    EXPECT_TRUE(GdtfConverter::ConvertDouble(MvrString("12.5abc"), nullptr, d));
    EXPECT_DOUBLE_EQ(d, 12.5);
    // Empty text is refused and leaves the earlier 12.5 in place, whereas "12.5abc" was accepted
    // for its leading number.
    EXPECT_FALSE(GdtfConverter::ConvertDouble(MvrString(), nullptr, d));
    EXPECT_DOUBLE_EQ(d, 12.5);
}

TEST_P(ValueConversions, Colours)
{
    struct Case
    {
        const char* text;
        bool result;
        double x, y, Y;
        Kinds kinds;
    };
    // Empty text counts as the default colour and is no error. With too few parts the call fails
    // and the default replaces the whole colour, so the 0.3 that was read does not show up in x.
    // One part records two errors, two parts record one.
    const Case kCases[] = {
        {"", true, 0.31273, 0.32902, 100, {}},
        {"0.1,0.2,30", true, 0.1, 0.2, 30, {}},
        {"0.3", false, 0.31273, 0.32902, 100, {54, 19}},
        {"0.3,0.3", false, 0.31273, 0.32902, 100, {19}},
    };
    for (const Case& c : kCases) {
        MvrTest::ErrorCollector errors;
        // Differs from the default and from the table's results, so a colour left untouched would
        // be noticed.
        SceneData::CieColor color(0.5, 0.5, 50);
        EXPECT_EQ(GdtfConverter::ConvertColor(MvrString(c.text), nullptr, color), c.result) << c.text;
        EXPECT_DOUBLE_EQ(color.GetX(), c.x) << c.text;
        EXPECT_DOUBLE_EQ(color.GetY(), c.y) << c.text;
        EXPECT_DOUBLE_EQ(color.GetLuminance(), c.Y) << c.text;
        EXPECT_EQ(errors.Kinds(), c.kinds) << c.text;
    }
    EXPECT_EQ(GdtfConverter::ConvertColor(SceneData::CieColor()).ToStdString(), "0.312730,0.329020,100.000000");
}

TEST_P(ValueConversions, MatricesInBothFormsReadBackToTheSameMatrix)
{
    const TransformMatrix identity;
    // With true, four groups of four are written, with the offset in the fourth column and a
    // closing 0,0,0,1 row. With false, four groups of three are written and the last one is the
    // offset.
    EXPECT_EQ(GdtfConverter::ConvertMatrix(identity, true).ToStdString(),
              "{1.000000,0.000000,0.000000,0.000000}{0.000000,1.000000,0.000000,0.000000}"
              "{0.000000,0.000000,1.000000,0.000000}{0,0,0,1}");
    EXPECT_EQ(GdtfConverter::ConvertMatrix(identity, false).ToStdString(),
              "{1.000000,0.000000,0.000000}{0.000000,1.000000,0.000000}{0.000000,0.000000,1.000000}"
              "{0.000000,0.000000,0.000000}");
    TransformMatrix m;
    // A quarter turn about the third axis is not symmetric, so a reader that swapped rows and
    // columns against the writer would return a different matrix.
    m.SetRowU(0, 1, 0);
    m.SetRowV(-1, 0, 0);
    m.SetOffset(1.5, -2.25, 3000);
    for (bool gdtf : {true, false}) {
        TransformMatrix back;
        back.SetOffset(9, 9, 9);
        // The reading overload takes no form flag; it has to tell the two forms apart from the
        // text.
        ASSERT_TRUE(GdtfConverter::ConvertMatrix(GdtfConverter::ConvertMatrix(m, gdtf), nullptr, back));
        EXPECT_TRUE(back.u.IsEqual(m.u) && back.v.IsEqual(m.v) && back.w.IsEqual(m.w) && back.o.IsEqual(m.o))
            << gdtf;
    }
}

TEST_P(ValueConversions, MalformedMatricesAreRecorded)
{
    struct Case
    {
        const char* text;
        bool result;
        // True if the offset is expected to keep the (4, 4, 4) set before the call.
        bool untouched;
        Kinds kinds;
        // Expected value of the extra output, which reports problems that the return value does
        // not: a group with too few numbers or a contradictory fourth row still returns true but
        // clears it.
        bool everyGroupRead;
    };
    // A wrong number of groups, five or two, fails and leaves the offset alone. A missing outer
    // brace is recorded, 46 for the opening and 47 for the closing one, yet the matrix is read.
    const Case kCases[] = {
        {"{1,0,0}{0,1,0}{0,0,1}{0,0,0}{1,1,1}", false, true, {48}, true},
        {"1,0,0}{0,1,0}{0,0,1}{7,7,7", true, false, {46, 47}, true},
        {"{1,0,0}{0,1,0}", false, true, {48}, true},
        {"{1,0}{0,1,0}{0,0,1}{5,6,7}", true, false, {49}, false},
        // White space other tools lay the groups out with is read past.
        {" {1,0,0} {0,1,0}\n{0,0,1}\r\n\t{7,7,7}\n", true, false, {}, true},
        {"{1, 0, 0}  {0, 1, 0}  {0, 0, 1}  {7, 7, 7}", true, false, {}, true},
        // A 4x4 matrix carries its offset in its fourth column or, as other tools write it,
        // in its fourth row; not in both, and its fourth row ends in 1.
        {"{1,0,0,7}{0,1,0,7}{0,0,1,7}{0,0,0,1}", true, false, {}, true},
        {"{1,0,0,0}{0,1,0,0}{0,0,1,0}{7,7,7,1}", true, false, {}, true},
        {"{1,0,0}{0,1,0}{0,0,1}{7,7,7,1}", true, false, {}, true},
        {"{1,0,0,7}{0,1,0,7}{0,0,1,7}{7,7,7,1}", true, false, {102}, false},
        {"{1,0,0,0}{0,1,0,0}{0,0,1,0}{7,7,7,2}", true, false, {102}, false},
    };
    for (const Case& c : kCases) {
        MvrTest::ErrorCollector errors;
        TransformMatrix m;
        m.SetOffset(4, 4, 4);
        // Starts as the opposite of what is expected, so the converter has to set it in both
        // directions.
        bool everyGroupRead = !c.everyGroupRead;
        testing::internal::CaptureStdout();
        EXPECT_EQ(GdtfConverter::ConvertMatrix(MvrString(c.text), nullptr, m, &everyGroupRead), c.result) << c.text;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(m.o.IsEqual(MvrGdtf::Math::Point3D(4, 4, 4)), c.untouched) << c.text;
        // Cases read without an error place the offset at (7, 7, 7), whichever form carried it,
        // and must keep the second row intact. The others are checked for a changed offset only.
        if (c.result && c.kinds.empty())
            EXPECT_TRUE(m.o.IsEqual(MvrGdtf::Math::Point3D(7, 7, 7)) && m.v.IsEqual(MvrGdtf::Math::Point3D(0, 1, 0)))
                << c.text;
        EXPECT_EQ(errors.Kinds(), c.kinds) << c.text;
        EXPECT_EQ(everyGroupRead, c.everyGroupRead) << c.text;
    }
}

TEST_P(ValueConversions, DmxValues)
{
    struct Case
    {
        const char* text;
        uint32_t target;
        uint64_t value;
        bool result;
        Kinds kinds;
    };
    // Widening repeats the bytes: 128/1 to two bytes is 128 * 256 + 128 = 32896. With "s" the
    // value is shifted instead, giving 128 * 256 = 32768, and 1/1s to three bytes gives 65536.
    // Narrowing drops low bytes, so 65535/2 becomes 255. A value too large for its byte count
    // fails but is still handed back, as with 300/1. A missing byte count or a non-number gives 0
    // and records 21, yet returns true.
    const Case kCases[] = {
        {"128/1", 2, 32896, true, {}},      {"128/1s", 2, 32768, true, {}},   {"255/1", 2, 65535, true, {}},
        {"32768/2", 2, 32768, true, {}},    {"65535/2", 1, 255, true, {}},    {"32768/2s", 1, 128, true, {}},
        {"300/1", 1, 300, false, {21}},     {"1/1s", 3, 65536, true, {}},     {"256/1", 1, 256, false, {21}},
        {"1/", 2, 0, true, {21}},           {"", 4, 0, true, {}},             {"x/1", 1, 0, true, {21}},
        {"1/9s", 1, 0, true, {}},
    };
    for (const Case& c : kCases) {
        MvrTest::ErrorCollector errors;
        uint64_t v = 99;
        testing::internal::CaptureStdout();
        EXPECT_EQ(GdtfConverter::ConvertDmxValue(MvrString(c.text), nullptr, c.target, v), c.result) << c.text;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(errors.Kinds(), c.kinds) << c.text;
    }
    MvrTest::ErrorCollector errors;
    uint64_t v = 5;
    // Without a slash the call fails and the output keeps its 5, unlike "1/", which sets 0 and
    // succeeds.
    EXPECT_FALSE(GdtfConverter::ConvertDmxValue(MvrString("12"), nullptr, 1, v));
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(errors.Kinds(), Kinds{21});
    EXPECT_EQ(GdtfConverter::ConvertDmxValue(32896, 2).ToStdString(), "32896/2");
    bool none = false;
    // This overload reports "none" through the extra flag and leaves the number as it was.
    EXPECT_TRUE(GdtfConverter::ConvertDmxValue(MvrString("none"), nullptr, 1, v, none));
    EXPECT_TRUE(none);
    EXPECT_EQ(v, 5u);
}

TEST_P(ValueConversions, DmxMaxValueOfAnOddByteCountIsAllBits)
{
    testing::internal::CaptureStdout();
    // Zero bytes have no largest value; the failed check is printed and the result is all 64 bits
    // set rather than 0.
    EXPECT_EQ(GdtfConverter::GetDmxMaxValue(0), UINT64_MAX);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 maxVal != 0 Failed!\n");
}

TEST_P(ValueConversions, OffsetsDatesHexAndUuids)
{
    uint16_t c = 0, f = 0, u = 0, b = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(GdtfConverter::ConvertDmxOffset(MvrString("1,2"), nullptr, c, f, u, b));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ((std::vector<uint16_t>{c, f, u, b}), (std::vector<uint16_t>{1, 2, 0, 0}));
    EXPECT_TRUE(GdtfConverter::ConvertDmxOffset(MvrString("{3}"), nullptr, c, f, u, b));
    EXPECT_EQ(c, 3);
    // Writing stops at the first zero, so the 7 behind the gap is lost. For the same reason a
    // leading zero gives empty text even though a 2 follows.
    EXPECT_EQ(GdtfConverter::ConvertDmxOffset(1, 2, 0, 7).ToStdString(), "1,2");
    EXPECT_EQ(GdtfConverter::ConvertDmxOffset(0, 2, 0, 0).ToStdString(), "");

    SceneData::GdtfDateTime date{2024, 9, 5, 7, 3, 0};
    EXPECT_EQ(GdtfConverter::ConvertDate(date).ToStdString(), "2024-09-05T07:03:00");
    SceneData::GdtfDateTime back;
    testing::internal::CaptureStdout();
    // Fields without leading zeros are still read. The text has 14 characters instead of 19, which
    // is printed as a failed check but is not a failure of the call.
    EXPECT_TRUE(GdtfConverter::ConvertDate(MvrString("2024-9-5T7:3:0"), nullptr, back));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 strLength == 19 Failed!\n");
    EXPECT_EQ(back.fMonth, 9);
    EXPECT_EQ(back.fSecond, 0);
    {
        // Kept in its own block: a collector's destructor sets the global error list to null, not
        // to an earlier one, so overlapping collectors would cut each other off.
        MvrTest::ErrorCollector errors;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(GdtfConverter::ConvertDate(MvrString("2024-09-05"), nullptr, back));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(errors.Kinds(), Kinds{57});
    }

    struct HexCase
    {
        const char* text;
        uint32_t value;
        bool result;
        Kinds kinds;
    };
    // Values are capped at 16 bits: 0x10000 is 65536 and comes back as 65535 with a failure, and
    // so does a text far too long for 32 bits. In 0x1G the bad digit counts as 0, giving 1 * 16 +
    // 0 = 16. An upper-case "0X" records an error and gives 0, but returns true.
    const HexCase kHex[] = {{"0x1F", 31, true, {}},     {"0x1G", 16, false, {61}}, {"0X1F", 0, true, {61}},
                            {"", 0, true, {}},          {"0x10000", 65535, false, {60}},
                            {"0xffffffffffffffffff", 65535, false, {60}}};
    for (const HexCase& h : kHex) {
        MvrTest::ErrorCollector errors;
        uint32_t v = 7;
        EXPECT_EQ(GdtfConverter::ConvertHex(MvrString(h.text), nullptr, v), h.result) << h.text;
        EXPECT_EQ(v, h.value) << h.text;
        EXPECT_EQ(errors.Kinds(), h.kinds) << h.text;
    }
    EXPECT_EQ(GdtfConverter::ConvertHex(0).ToStdString(), "0x0");
    EXPECT_EQ(GdtfConverter::ConvertHex(70000).ToStdString(), "0xFFFF");

    // The words are chosen so that the bytes count from 01 to 10 hex in the text, which shows that
    // each word is written lowest byte first.
    const SceneData::Uuid id(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    const MvrString text = GdtfConverter::ConvertUuid(id);
    EXPECT_EQ(text.ToStdString(), "01020304-0506-0708-090A-0B0C0D0E0F10");
    MvrString lower(text);
    // Changes the one "A" and leaves the other letters in upper case, so the reader meets mixed
    // case.
    lower.Replace(MvrString("A"), MvrString("a"));
    SceneData::Uuid read;
    EXPECT_TRUE(GdtfConverter::ConvertUuid(lower, nullptr, read));
    EXPECT_TRUE(read == id);
    EXPECT_TRUE(GdtfConverter::ConvertUuid(MvrString("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"), nullptr, read));
    EXPECT_TRUE(read == id);
    {
        MvrTest::ErrorCollector errors;
        testing::internal::CaptureStdout();
        // Success does not prove a usable id here: the text is not understood, an error is
        // recorded and the output is zeroed, yet the call returns true. Callers have to look at
        // the id or the error list.
        EXPECT_TRUE(GdtfConverter::ConvertUuid(id.ToText(true), nullptr, read));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(read.IsZero());
        EXPECT_EQ(errors.Kinds(), Kinds{18});
    }
    uint32_t a, b2, c2, d;
    id.GetWords(a, b2, c2, d);
    EXPECT_EQ(a, 0x04030201u);
    EXPECT_EQ(d, 0x100F0E0Du);
    EXPECT_FALSE(SceneData::Uuid::CreateNew() == SceneData::Uuid::CreateNew());
}

TEST_P(ValueConversions, Enumerations)
{
    {
        MvrTest::ErrorCollector errors;
        SceneData::EGdtfColorSample sample = SceneData::eGdtfColorSample_CES01;
        // Case is ignored, and the enumerator's value is one less than the number in the name.
        EXPECT_TRUE(GdtfConverter::ConvertColorSample(MvrString("ces05"), nullptr, sample));
        EXPECT_EQ(sample, 4);
        testing::internal::CaptureStdout();
        // An unknown sample records an error and keeps the earlier value 4, while still returning
        // true.
        EXPECT_TRUE(GdtfConverter::ConvertColorSample(MvrString("CES00"), nullptr, sample));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sample, 4);
        EXPECT_EQ(errors.Kinds(), Kinds{45});
    }
    // Starts at Yes so that the empty text must actively set the default, No.
    SceneData::EGdtfDmxSnap snap = SceneData::eGdtfDmxSnap_Yes;
    EXPECT_TRUE(GdtfConverter::ConvertSnapEnum(MvrString(), nullptr, snap));
    EXPECT_EQ(snap, SceneData::eGdtfDmxSnap_No);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GdtfConverter::ConvertSnapEnum(static_cast<SceneData::EGdtfDmxSnap>(7)).ToStdString(), "No");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1, \"ConvertSnapEnum: Invalid Input-Value\") Failed!\n");
    EXPECT_EQ(GdtfConverter::ConvertDmxBreak(0).ToStdString(), "Overwrite");
    int32_t brk = 5;
    EXPECT_TRUE(GdtfConverter::ConvertDmxBreak(MvrString("overwrite"), nullptr, brk));
    EXPECT_EQ(brk, 0);
    {
        MvrTest::ErrorCollector errors;
        SceneData::EGdtfPhysicalUnit unit = SceneData::eGdtfPhysicalUnit_Angle;
        testing::internal::CaptureStdout();
        // Unlike an unknown colour sample, an unknown unit overwrites the output, here Angle, with
        // None.
        EXPECT_TRUE(GdtfConverter::ConvertPhysicalUnit(MvrString("Furlong"), nullptr, unit));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "(1, \"Unexpected Input for EGdtfPhysicalUnit Enum\") Failed!\n");
        EXPECT_EQ(unit, SceneData::eGdtfPhysicalUnit_None);
        EXPECT_EQ(errors.Kinds(), Kinds{24});
    }
    SceneData::EGdtfDmxRelationType rel = SceneData::eGdtfDmxRelationType_Multiply;
    EXPECT_TRUE(GdtfConverter::ConvertRelationEnum(MvrString(""), nullptr, rel));
    EXPECT_EQ(rel, SceneData::eGdtfDmxRelationType_Override);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GdtfConverter::ConvertRelationEnum(SceneData::eGdtfDmxRelationType_Override).ToStdString(), "Override");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_P(ValueConversions, RgbAndCie)
{
    SceneData::CieColor white;
    white.FromRGB(MvrGdtf::CRGBColor(255, 255, 255));
    EXPECT_NEAR(white.GetX(), 0.312712, 1e-6);
    EXPECT_NEAR(white.GetY(), 0.329008, 1e-6);
    EXPECT_NEAR(white.GetLuminance(), 99.99996, 1e-5);
    MvrGdtf::CRGBColor rgb;
    // The default colour lies slightly beside the white computed above, x 0.312730 against
    // 0.312712, and comes back as 255, 254, 254 rather than full white.
    SceneData::CieColor().ToRGB(rgb);
    int32_t r, g, b;
    rgb.GetColor(r, g, b);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{255, 254, 254}));
    SceneData::CieColor black;
    // For black the sum X + Y + Z is zero, so the usual division for x would give NaN; the result
    // must be 0.
    black.FromRGB(MvrGdtf::CRGBColor(0, 0, 0));
    EXPECT_EQ(black.GetX(), 0.0);
}

TEST_P(ValueConversions, VectorsPairsAndColourArrays)
{
    MvrGdtf::Math::Point3D p(1, 1, 1);
    EXPECT_EQ(GdtfConverter::ConvertVector(MvrGdtf::Math::Point3D(1, -2, 0.5)).ToStdString(),
              "{1.000000,-2.000000,0.500000}");
    {
        MvrTest::ErrorCollector errors;
        testing::internal::CaptureStdout();
        // Two numbers instead of three fail and leave the vector alone, with the same kind 49 that
        // a short matrix group records. The matrix reader carries on after it; this one does not.
        EXPECT_FALSE(GdtfConverter::ConvertVector(MvrString("{1,2}"), nullptr, p));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(p.IsEqual(MvrGdtf::Math::Point3D(1, 1, 1)));
        EXPECT_EQ(errors.Kinds(), Kinds{49});
    }
    double a = 5, b = 5;
    // The braces around the single numbers are ignored, and so is the third number.
    EXPECT_TRUE(GdtfConverter::ConvertDoublePair(MvrString("{0.5},{1.5},3"), nullptr, a, b));
    EXPECT_DOUBLE_EQ(a, 0.5);
    EXPECT_DOUBLE_EQ(b, 1.5);
    std::vector<SceneData::CieColor> colors;
    MvrTest::ErrorCollector errors;
    testing::internal::CaptureStdout();
    // The middle group has one number, is recorded with 54 and 71 and is left out. The groups
    // around it are kept, so index 1 holds the third group and its y is 0.4.
    EXPECT_TRUE(GdtfConverter::ConvertColorArray(MvrString("{0.1,0.2,3}{0.5}{0.3,0.4,5}"), nullptr, colors));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_DOUBLE_EQ(colors[1].GetY(), 0.4);
    EXPECT_EQ(errors.Kinds(), (Kinds{54, 71}));
}

INSTANTIATE_TEST_SUITE_P(Locales, ValueConversions, testing::ValuesIn(MvrTest::TestLocales()),
                         MvrTest::LocaleTestName);

TEST(ValueConversions, ErrorsWithoutAListAreDroppedSilently)
{
    // Holds because collectors in earlier tests reset the pointer when destroyed; with a list
    // still set, the next call would record its error there.
    ASSERT_EQ(__ERROR_CONTAINER_POINTER, nullptr);
    uint32_t v = 0;
    testing::internal::CaptureStdout();
    GdtfConverter::ConvertHex(MvrString("zz"), nullptr, v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ValueConversions, ResourceSubFolders)
{
    // Folder names use backslashes and end in one, so a file name can be appended directly. The
    // root folder is the empty text, which an unknown type returns as well, though with a message.
    EXPECT_EQ(SceneData::GetResourceSubFolder(SceneData::eWheel).GetWide(), u"wheels\\");
    EXPECT_EQ(SceneData::GetResourceSubFolder(SceneData::eModel3DSLow).GetWide(), u"models\\3ds_low\\");
    EXPECT_TRUE(SceneData::GetResourceSubFolder(SceneData::eRootFile).IsEmpty());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(SceneData::GetResourceSubFolder(static_cast<SceneData::ERessourceType>(9)).IsEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1, \"Unexpected Enum for GetResourceSubFolder(ERessourceType resType)\") Failed!\n");
}

TEST(ValueConversions, TwoDigitText)
{
    EXPECT_EQ(SceneData::TwoDigitText(7).ToStdString(), "07");
    EXPECT_EQ(SceneData::TwoDigitText(42).ToStdString(), "42");
    testing::internal::CaptureStdout();
    // A number with three digits is reported but written in full, not cut to two.
    EXPECT_EQ(SceneData::TwoDigitText(123).ToStdString(), "123");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 value < 100 Failed!\n");
}

}  // namespace
