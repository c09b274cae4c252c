/*
 * Checks how SoftwareVersion converts between text, four bytes and display patterns. Each table of
 * cases feeds one parameterised test, and the name field becomes the test's suffix, so it must be
 * unique within its table and hold no spaces or dots. The tag byte carries the kind in its top two
 * bits (0x40 RC, 0x80 BETA, 0xC0 DEBUG, 0 release) and the number in the low six.
 */
#include "pylon_core/version/software_version.h"

#include <gtest/gtest.h>

namespace {

using Pylon::SoftwareVersion;

struct ParseCase {
    const char *name;
    const char *text;
    SoftwareVersion expected;
};

class SoftwareVersionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SoftwareVersionParseTest, ParsesWholeText)
{
    const ParseCase &c = GetParam();
    const SoftwareVersion v = SoftwareVersion::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(v.major, c.expected.major);
    EXPECT_EQ(v.minor, c.expected.minor);
    EXPECT_EQ(v.patch, c.expected.patch);
    EXPECT_EQ(v.tag, c.expected.tag);
}

// The whole text must match, or all fields are zero. Numbers are cut to a byte: 300 is 0x12C and
// leaves 0x2C = 44, and a number too large to hold ends as 0xFF. The tag is an OR, so RC70 gives
// 0x40 | 0x46 = 0x46, the same as RC6.
INSTANTIATE_TEST_SUITE_P(Texts, SoftwareVersionParseTest, ::testing::Values(
    ParseCase{"NoPatch", "6.1", {6, 1, 0, 0}},
    ParseCase{"SpaceRc", "6.1.2 RC3", {6, 1, 2, 0x43}},
    ParseCase{"DotBeta", "6.1.2.BETA1", {6, 1, 2, 0x81}},
    ParseCase{"DebugNoPatch", "7.0 DEBUG2", {7, 0, 0, 0xC2}},
    ParseCase{"LowerCaseKind", "6.1.2.rc3", {0, 0, 0, 0}},
    ParseCase{"KindWithoutNumber", "6.1.2 RC", {0, 0, 0, 0}},
    ParseCase{"TrailingText", "6.1.2x", {0, 0, 0, 0}},
    ParseCase{"LeadingSpace", " 6.1", {0, 0, 0, 0}},
    ParseCase{"Empty", "", {0, 0, 0, 0}},
    ParseCase{"NumberSpillsIntoKind", "1.2.3 RC70", {1, 2, 3, 0x46}},
    ParseCase{"MajorKeptToLow8Bits", "300.1", {44, 1, 0, 0}},
    ParseCase{"HugeNumberKeptToLow8Bits", "99999999999999999999999.1", {0xFF, 1, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SoftwareVersionTest, ByteFormRoundTripsAndNormalisesRelease)
{
    const SoftwareVersion beta{6, 1, 2, 0x85};
    const QByteArray bytes = beta.toByteArray();
    EXPECT_EQ(bytes, QByteArray::fromHex("06010285"));
    EXPECT_EQ(SoftwareVersion::fromByteArray(bytes), beta);

    // Tag 0x05 has a number but no kind bits, so it is a release and the number is dropped. Bytes
    // absent from a short array count as zero.
    EXPECT_EQ(SoftwareVersion::fromByteArray(QByteArray::fromHex("06010005")), (SoftwareVersion{6, 1, 0, 0}));
    EXPECT_EQ(SoftwareVersion::fromByteArray(QByteArray()), SoftwareVersion{});
    EXPECT_EQ(SoftwareVersion::fromByteArray(QByteArray::fromHex("0601")), (SoftwareVersion{6, 1, 0, 0}));
}

struct TextCase {
    const char *name;
    SoftwareVersion version;
    bool full;
    const char *expected;
};

class SoftwareVersionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SoftwareVersionTextTest, PlainTextForm)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(SoftwareVersion::toStdString(c.version, c.full), c.expected);
    EXPECT_EQ(SoftwareVersion::toString(c.version, c.full).toStdString(), c.expected);
}

// The full form keeps a zero patch and joins the tag with a dot; the short form leaves the zero
// patch out and uses a space. A kind with number 0 is still shown, as DEBUG0.
INSTANTIATE_TEST_SUITE_P(Forms, SoftwareVersionTextTest, ::testing::Values(
    TextCase{"ReleaseFull", {6, 1, 0, 0}, true, "6.1.0"},
    TextCase{"ReleaseShort", {6, 1, 0, 0}, false, "6.1"},
    TextCase{"PatchShown", {6, 1, 2, 0}, false, "6.1.2"},
    TextCase{"DebugZeroFull", {6, 1, 2, 0xC0}, true, "6.1.2.DEBUG0"},
    TextCase{"DebugZeroShort", {6, 1, 2, 0xC0}, false, "6.1.2 DEBUG0"},
    TextCase{"BetaShortNoPatch", {6, 1, 0, 0x85}, false, "6.1 BETA5"}),
    [](const auto &info) { return std::string(info.param.name); });

struct DisplayCase {
    const char *name;
    SoftwareVersion version;
    const char *pattern;
    const char *expected;
};

class SoftwareVersionDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(SoftwareVersionDisplayTest, PatternForm)
{
    const DisplayCase &c = GetParam();
    EXPECT_EQ(SoftwareVersion::toDisplayString(c.version, QString::fromUtf8(c.pattern)).toStdString(), c.expected);
}

// A group in angle brackets vanishes when its item has nothing to show, such as a zero patch or
// the tag of a release, and also when it is not closed. Outside a group a zero patch prints as 0.
// T is shown for 0xC0 because the kind counts, not the number. A percent sign makes the next
// character plain text.
INSTANTIATE_TEST_SUITE_P(Patterns, SoftwareVersionDisplayTest, ::testing::Values(
    DisplayCase{"ProgramRelease", {6, 1, 0, 0}, "M.m.p<.B>", "6.1.0"},
    DisplayCase{"ProgramCandidate", {6, 1, 0, 0x43}, "M.m.p<.B>", "6.1.0.RC3"},
    DisplayCase{"OptionalZeroPatch", {6, 1, 0, 0}, "M.m<.p>", "6.1"},
    DisplayCase{"OptionalPatch", {6, 1, 2, 0}, "M.m<.p>", "6.1.2"},
    DisplayCase{"PercentQuotesLess", {6, 1, 0, 0}, "%<M%>", "<6>"},
    DisplayCase{"PercentQuotesItem", {6, 1, 0, 0}, "%M=M", "M=6"},
    DisplayCase{"OpenGroupDropped", {6, 1, 0, 0x81}, "M<.b", "6"},
    DisplayCase{"LessInsideGroupIsText", {6, 1, 2, 0}, "<<p>", "<2"},
    DisplayCase{"GreaterOutsideIsText", {6, 1, 0, 0}, "M>", "6>"},
    DisplayCase{"ShortNames", {6, 1, 0, 0x82}, "t-b-T-n", "B-B2-BETA-2"},
    DisplayCase{"KindShowsForZeroNumber", {6, 1, 0, 0xC0}, "M< T>", "6 DEBUG"},
    DisplayCase{"ReleaseNamesEmpty", {6, 1, 0, 0}, "M[T|t|B|b]< n>", "6[|||]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SoftwareVersionTest, ProgramVersionShowsAsRelease)
{
    // The expected text is written out, so it has to change together with program().
    EXPECT_EQ(SoftwareVersion::toDisplayString(SoftwareVersion::program(),
                                               QString::fromLatin1(SoftwareVersion::kProgramPattern)),
              QStringLiteral("6.1.0"));
}

} // namespace
