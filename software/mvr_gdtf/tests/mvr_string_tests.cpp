/*
 * Pins the behaviour of MvrString, which holds UTF-16 units: decoding from UTF-8, comparison,
 * cutting, searching, number text and hashing. Decoding and number handling run as parameterized
 * tests, the first over a table of byte sequences, the second over the locales of the test support
 * header. The rest are plain tests on short literals.
 */
#include "mvr_gdtf/core/mvr_string.h"

#include "mvr_test_support.h"

#include <gtest/gtest.h>

using MvrGdtf::MvrString;

namespace {

// Compares raw units, because operator== of MvrString ignores case and would hide a wrong letter
// case.
std::u16string Units(const MvrString& s) { return s.GetWide(); }

struct DecodeCase
{
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string bytes;
    std::u16string units;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8Decoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(Utf8Decoding, DecodesAsTheLibraryDecoderDoes)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Units(MvrString(c.bytes.data(), c.bytes.size(), MvrString::kUtf8)), c.units);
}

// U+1F600 minus 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits
// 0x200 give 0xDE00. Bad input costs one "?" per byte, so the cut sequence E2 82 yields two, and
// the "A" after the invalid lead F8 survives. The last case passes its length, as the literal
// would otherwise end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(DecodeCase{"TwoByte", "\x47\x72\xC3\xBC\xC3\x9F\x65", u"Gr\u00FC\u00DFe"},
                    DecodeCase{"FourByteIsSurrogatePair", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
                    DecodeCase{"CutShortSequence", "A\xE2\x82", u"A??"},
                    DecodeCase{"LoneContinuation", "\x80", u"?"},
                    DecodeCase{"InvalidLead", "\xF8\x41", u"?A"},
                    DecodeCase{"StopsAtZeroByte", std::string("ab\0cd", 5), u"ab"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(MvrString, ComparesIgnoringCaseAcrossScripts)
{
    EXPECT_TRUE(MvrString("FixtureType") == MvrString("FIXTURETYPE"));
    EXPECT_TRUE(MvrString("FixtureType") == "fixturetype");
    EXPECT_TRUE(MvrString("\xC3\x84") == MvrString("\xC3\xA4"));  // Ä and ä
    EXPECT_FALSE(MvrString("e") == MvrString("\xC3\xA9"));       // accents still count
    EXPECT_FALSE(MvrString("abc") == static_cast<const char*>(nullptr));
    EXPECT_TRUE(MvrString("abc") != static_cast<const char*>(nullptr));
    // Ordering ignores case too: by raw units "a" (97) would sort after "A" (65).
    EXPECT_TRUE(MvrString("abc") < MvrString("ABD"));
    EXPECT_FALSE(MvrString("abc").EqualsExactly(MvrString("ABC")));
}

TEST(MvrString, CuttingNeverLeavesHalfASurrogatePair)
{
    const MvrString smile("\xF0\x9F\x98\x80");
    ASSERT_EQ(smile.GetLength(), 2u);
    // Left(1) would keep a lone high surrogate and Mid(1, 1) a lone low one; both give an empty
    // string instead.
    EXPECT_TRUE(smile.Left(1).IsEmpty());
    EXPECT_TRUE(smile.Mid(1, 1).IsEmpty());
    MvrString t(smile);
    t.Truncate(1);
    EXPECT_TRUE(t.IsEmpty());
}

TEST(MvrString, SearchesAndEdits)
{
    const MvrString path(u"a\\b\\c");
    EXPECT_EQ(path.FindLast(u'\\', MvrString::npos), 3u);
    // An empty needle is not found, unlike std::string, which reports position 0.
    EXPECT_EQ(path.Find(MvrString()), MvrString::npos);
    EXPECT_EQ(path.Find(u'a', 10), MvrString::npos);
    // The search starts at index 2, past the "b" at 1, and with case ignored stops at the "B" at
    // 4.
    EXPECT_EQ(MvrString("abcABC").Find(MvrString("B"), 2, true), 4u);

    MvrString braces("{1,2}{3}");
    braces.Replace(MvrString("{"), MvrString());
    EXPECT_EQ(braces.ToStdString(), "1,2}3}");
    MvrString grow("ab");
    // The inserted text contains the needle; it is not searched again, or the replacement would go
    // on without end.
    grow.Replace(MvrString("ab"), MvrString("abab"));
    EXPECT_EQ(grow.ToStdString(), "abab");
    MvrString mixed("xAby");
    mixed.Replace(MvrString("ab"), MvrString("-"), true);
    EXPECT_EQ(mixed.ToStdString(), "x-y");

    MvrString trim(u"\n \tword\t ");
    // Trim works on the end of the text; leading white space stays.
    trim.Trim();
    EXPECT_EQ(Units(trim), u"\n \tword");

    MvrString file(u"a\\b\\c.txt");
    EXPECT_EQ(Units(MvrGdtf::TakeFolderPart(file)), u"a\\b\\");
    EXPECT_EQ(Units(file), u"c.txt");
    // A backslash at index 0 is not split off as a folder, so the argument keeps its full text.
    MvrString rooted(u"\\x");
    EXPECT_TRUE(MvrGdtf::TakeFolderPart(rooted).IsEmpty());
    EXPECT_EQ(Units(rooted), u"\\x");
}

TEST(MvrString, OutOfRangeAccessGivesZeroAndDropsWrites)
{
    MvrString s("ab");
    EXPECT_EQ(s.GetAt(5), 0);
    // GetAt returns something assignable even out of range; what is written there is gone at the
    // next read.
    s.GetAt(5) = u'x';
    EXPECT_EQ(s.GetAt(5), 0);
    EXPECT_EQ(s[-1], 0);
    EXPECT_EQ(MvrString().GetLast(), 0);
    s.Delete(10, 1);
    EXPECT_EQ(s.ToStdString(), "ab");
}

TEST(MvrString, Utf8PointerStaysValidWhileTheTextDoesNotGrow)
{
    MvrString s("fixture");
    const char* first = s.GetUtf8Ptr();
    EXPECT_EQ(first, s.GetUtf8Ptr());
    EXPECT_STREQ(first, "fixture");
    MvrString copy(s);  // a copy has no narrow cache of its own yet
    EXPECT_STREQ(copy.GetUtf8Ptr(), "fixture");
    EXPECT_NE(copy.GetUtf8Ptr(), first);
}

class MvrStringNumbers : public testing::TestWithParam<std::string>
{
};

TEST_P(MvrStringNumbers, FormatAndParseIndependentOfLocale)
{
    MvrTest::ScopedLocale locale(GetParam());
    if (!locale.Ok())
        GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    const struct { double value; const char* text; } kFormats[] = {
        {0.31273, "0.312730"}, {100.0, "100.000000"}, {1.0, "1.000000"}, {-0.5, "-0.500000"}, {-0.25, "-0.250000"}};
    for (const auto& f : kFormats) {
        MvrString s;
        s << f.value;
        EXPECT_EQ(s.ToStdString(), f.text) << f.value;
    }
    // Out-of-range numbers stop at the int32 limits instead of wrapping, reading ends at the first
    // character that is not a digit, and leading blanks are skipped. The minimum is written as a
    // subtraction because 2147483648 does not fit an int32 literal.
    const struct { const char* text; int32_t value; } kIntegers[] = {
        {"3000000000", 2147483647}, {"-3000000000", -2147483647 - 1}, {"12abc", 12}, {"", 0}, {"  -7", -7}};
    for (const auto& i : kIntegers)
        EXPECT_EQ(MvrString(i.text).ToInteger(), i.value) << i.text;
    EXPECT_DOUBLE_EQ(MvrString("12.5abc").ToDouble(), 12.5);
    EXPECT_DOUBLE_EQ(MvrString("1,5").ToDouble(), 1.0);  // a comma never is a decimal point
    MvrString ints;
    ints << int32_t(-2147483647 - 1) << ' ' << uint32_t(4294967295u);
    EXPECT_EQ(ints.ToStdString(), "-2147483648 4294967295");
}

INSTANTIATE_TEST_SUITE_P(Locales, MvrStringNumbers, testing::ValuesIn(MvrTest::TestLocales()),
                         MvrTest::LocaleTestName);

// Texts that differ in case are equal under operator== yet hash differently, so a hashed container
// using this hash needs EqualsExactly as its comparison.
TEST(MvrString, HashFollowsExactUnits)
{
    MvrGdtf::MvrStringHash hash;
    EXPECT_EQ(hash(MvrString("Symdef")), hash(MvrString("Symdef")));
    EXPECT_NE(hash(MvrString("Symdef")), hash(MvrString("SYMDEF")));
    // FNV-1a 64 of the empty input is its offset basis.
    EXPECT_EQ(hash(MvrString()), static_cast<size_t>(14695981039346656037ull));
}

}  // namespace
