/*
 * Pins down how spreadsheet values are ordered and how their holder copies and compares them.
 * Table-driven cases fix single results of compare and naturalCompare, while nested loops check
 * that the order stays consistent over whole sets of values and texts. The last tests cover
 * Variant, whose assignment, copying and equality follow different rules for empty values and
 * flags.
 */
#include "spreadsheet/var_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Reduces a comparison result to -1, 0 or 1. Tests negate this rather than the raw result, since
// compare can return INT_MIN, whose negation overflows.
int sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// One comparison with its exact expected result, not just its sign: 3 against 5 must give -2. The
// values sit in shared pointers so that the case can be copied as a test parameter. The name
// becomes part of the test's name, so it must be unique within the table and free of spaces.
struct CompareCase {
    const char *name;
    std::shared_ptr<VarData> a;
    std::shared_ptr<VarData> b;
    int32_t expected;
};

class VarDataCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VarDataCompareTest, ComparesAsTheGridSortsThem)
{
    const CompareCase &c = GetParam();
    EXPECT_EQ(c.a->compare(*c.b), c.expected);
}

// Integer results are differences clamped to the int32_t range: 4000000000 - 1 does not fit, so
// the maximum is expected. In ComboByCurrentText, index 1 selects "Item 10", which must follow
// "Item 9" although '1' sorts before '9' as a character. An index outside the list, whether -1 or
// 5, counts as no text; two such values are equal and sort ahead of one with text.
INSTANTIATE_TEST_SUITE_P(
    Table, VarDataCompareTest,
    ::testing::Values(
        CompareCase{"BoolTrueFirst", std::make_shared<BoolVarData>(true), std::make_shared<BoolVarData>(false), -1},
        CompareCase{"BoolFalseAfter", std::make_shared<BoolVarData>(false), std::make_shared<BoolVarData>(true), 1},
        CompareCase{"BoolEqual", std::make_shared<BoolVarData>(true), std::make_shared<BoolVarData>(true), 0},
        CompareCase{"IntDifference", std::make_shared<IntVarData>(3), std::make_shared<IntVarData>(5), -2},
        // A wrapping difference would call INT_MIN greater than 1.
        CompareCase{"IntExtremesKeepSign", std::make_shared<IntVarData>(std::numeric_limits<int32_t>::min()),
                    std::make_shared<IntVarData>(1), std::numeric_limits<int32_t>::min()},
        CompareCase{"UIntAboveSignedRange", std::make_shared<UIntVarData>(4000000000u), std::make_shared<UIntVarData>(1),
                    std::numeric_limits<int32_t>::max()},
        CompareCase{"DoubleAbove", std::make_shared<DoubleVarData>(0.5), std::make_shared<DoubleVarData>(0.25), 1},
        CompareCase{"DoubleNanAfterNumbers", std::make_shared<DoubleVarData>(std::nan("")),
                    std::make_shared<DoubleVarData>(1e300), 1},
        CompareCase{"DoubleNanEqualNan", std::make_shared<DoubleVarData>(std::nan("")),
                    std::make_shared<DoubleVarData>(std::nan("")), 0},
        CompareCase{"ButtonAgainstStringByText", std::make_shared<ButtonVarData>("b"), std::make_shared<StringVarData>("a"), 1},
        CompareCase{"StringAgainstButtonByText", std::make_shared<StringVarData>("a"), std::make_shared<ButtonVarData>("a"), 0},
        CompareCase{"ComboByCurrentText", std::make_shared<ComboBoxVarData>(1, QStringList{"x", "Item 10"}),
                    std::make_shared<ComboBoxVarData>(0, QStringList{"Item 9"}), 1},
        CompareCase{"ComboWithoutTextFirst", std::make_shared<ComboBoxVarData>(-1, QStringList{"a"}),
                    std::make_shared<ComboBoxVarData>(0, QStringList{"a"}), -1},
        CompareCase{"ComboIndexPastListIsNoText", std::make_shared<ComboBoxVarData>(5, QStringList{"a"}),
                    std::make_shared<ComboBoxVarData>(-1, QStringList{}), 0}),
    [](const ::testing::TestParamInfo<CompareCase> &info) { return std::string(info.param.name); });

TEST(VarDataCompare, DifferentTypesOrderOneWayOnly)
{
    // Values of different types in one field must still sort consistently.
    std::vector<std::unique_ptr<VarData>> values;
    values.emplace_back(new IntVarData(1));
    values.emplace_back(new UIntVarData(1));
    values.emplace_back(new DoubleVarData(1));
    values.emplace_back(new StringVarData("1"));
    values.emplace_back(new BoolVarData(true));
    values.emplace_back(new ComboBoxVarData(0, {"1"}));
    for (const auto &a : values)
        for (const auto &b : values) {
            // Compares the pointers, so only the pairing of an element with itself is skipped.
            if (a == b)
                continue;
            // Each value here amounts to 1 or true, so a tie would mean that the type was left out
            // of the order.
            EXPECT_NE(a->compare(*b), 0);
            EXPECT_EQ(sign(a->compare(*b)), -sign(b->compare(*a)));
        }
}

struct NaturalCase {
    const char *name;
    const char *a;
    const char *b;
    int expectedSign;
};

class NaturalCompareTest : public ::testing::TestWithParam<NaturalCase> {};

TEST_P(NaturalCompareTest, OrdersTextsAsPeopleRead)
{
    const NaturalCase &c = GetParam();
    // Checked in both directions, so each row of the table also proves its mirror image.
    EXPECT_EQ(sign(naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expectedSign);
    EXPECT_EQ(sign(naturalCompare(QString::fromUtf8(c.b), QString::fromUtf8(c.a))), -c.expectedSign);
}

// "a01" and "a1" hold the same number, so the zeros must break the tie. The huge numbers are too
// long for a 64-bit integer, so parsing them into one would lose their order.
INSTANTIATE_TEST_SUITE_P(
    Table, NaturalCompareTest,
    ::testing::Values(NaturalCase{"NineBeforeTen", "Fixture 9", "Fixture 10", -1},
                      NaturalCase{"Equal", "Group 4", "Group 4", 0},
                      NaturalCase{"PrefixFirst", "Red", "Red 2", -1},
                      NaturalCase{"UpperBeforeLower", "Zeta", "alpha", -1},
                      NaturalCase{"NumberInTheMiddle", "A2x", "A10x", -1},
                      // Digit runs that differ are never equal, so the order stays strict.
                      NaturalCase{"DigitThenLetters", "A1x", "A2x", -1},
                      NaturalCase{"LeadingZerosTieBreak", "a01", "a1", -1},
                      NaturalCase{"HugeNumbersNoOverflow", "n99999999999999999999", "n100000000000000000000", -1},
                      NaturalCase{"NumberBeforeLetters", "1", "A", -1}),
    [](const ::testing::TestParamInfo<NaturalCase> &info) { return std::string(info.param.name); });

// Tries every pair and triple of the texts, because sorting with an inconsistent comparison is
// undefined behaviour. The list mixes cases, leading zeros and the characters next to the digits
// in ASCII, '/' and ':'. It also has 4294967296, which would wrap to 0 in 32 bits and land before
// 4294967295.
TEST(NaturalCompare, IsAStrictWeakOrderingOverTrickyTexts)
{
    const QStringList texts{"",    "a",   "A",   "a1",  "a01", "a1b", "a2",  "a10", "a10b", "A1x", "A2x",
                            "A1y", "1",   "01",  "10",  "9b",  "a 1", "a-1", "a:1", "a/1",  "b",   "x9",
                            "x10", "x9y", "Red", "Red\b2", "4294967296", "4294967295"};
    for (const QString &a : texts)
        for (const QString &b : texts) {
            const int ab = sign(naturalCompare(a, b));
            ASSERT_EQ(ab, -sign(naturalCompare(b, a))) << a.toStdString() << " / " << b.toStdString();
            // Stricter than a weak ordering needs: different texts may not tie, not even "1" and
            // "01".
            if (a != b) {
                ASSERT_NE(ab, 0) << a.toStdString() << " / " << b.toStdString();
            }
            for (const QString &c : texts) {
                // Transitivity: from "a1" before "a2" and "a2" before "a10" it must follow that
                // "a1" is before "a10".
                if (ab < 0 && sign(naturalCompare(b, c)) < 0) {
                    ASSERT_LT(naturalCompare(a, c), 0) << a.toStdString() << " < " << b.toStdString() << " < "
                                                       << c.toStdString();
                }
            }
        }
}

TEST(VariantHolder, CopiesCloneAndAnEmptySourceNeverWipesAValue)
{
    Variant full(new IntVarData(7, "%"));
    Variant empty;
    // Assigning an empty Variant is a no-op, so code that wants to clear a value has to call
    // reset().
    full = empty;
    ASSERT_FALSE(full.isEmpty());
    EXPECT_EQ(full.as<IntVarData>()->value, 7);

    Variant copy(full);
    copy.as<IntVarData>()->value = 9;
    EXPECT_EQ(full.as<IntVarData>()->value, 7) << "a copy must not share its value";
    EXPECT_EQ(copy.as<IntVarData>()->suffix, "%");

    // Copy construction has no earlier value to keep, so here an empty source does give an empty
    // result.
    Variant copyOfEmpty(empty);
    EXPECT_TRUE(copyOfEmpty.isEmpty());
}

TEST(VariantHolder, EqualityOrderAndMaskedEquality)
{
    Variant empty;
    Variant one(new IntVarData(1));
    Variant oneReadOnly(new IntVarData(1));
    // From here on the two ones differ only in their flags, which isolates the effect of the mask
    // below.
    oneReadOnly.get()->flags = VarData::READ_ONLY;
    Variant two(new IntVarData(2));

    EXPECT_TRUE(Variant() == empty);
    EXPECT_FALSE(empty == one);
    EXPECT_TRUE(empty < one);
    EXPECT_FALSE(one < empty);
    // Two empty values are equal, so neither may be less than the other.
    EXPECT_FALSE(empty < Variant());
    EXPECT_TRUE(one < two);
    EXPECT_TRUE(one == oneReadOnly);
    // The second argument selects the flag bits that count: with 0 the read-only difference is
    // ignored, with 7 it makes the values unequal. Plain == ignores it as well.
    EXPECT_TRUE(one.equals(oneReadOnly, 0));
    EXPECT_FALSE(one.equals(oneReadOnly, 7));
    EXPECT_TRUE(empty.equals(Variant(), 7));
    // Equality needs the same type too, in line with compare never returning 0 across the types
    // tested above.
    EXPECT_FALSE(Variant(new IntVarData(1)) == Variant(new UIntVarData(1)));
}

} // namespace
