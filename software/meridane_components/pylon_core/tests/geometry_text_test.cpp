/*
 * Pins down the exact results of natural text comparison, display mode ordering, rectangle
 * alignment and rounding, and the replacing of a held signal connection. Comparison and alignment
 * run from tables, where a row holds the input and the expected value and its name becomes part of
 * the test name. The remaining tests state their cases inline, and none depends on another.
 */
#include "pylon_core/geometry/alignment.h"
#include "pylon_core/geometry/display_mode.h"
#include "pylon_core/qt/qt_connection.h"
#include "pylon_core/text/natural_compare.h"

#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace Pylon;

// The name ends up in the generated test name, so it must be unique in the table and free of
// spaces and punctuation. The expected value is for left against right: -1, 0 or 1.
struct NaturalCase {
    const char *name;
    const char *left;
    const char *right;
    bool caseInsensitive;
    int expected;
};

class NaturalCompareTest : public ::testing::TestWithParam<NaturalCase> {};

TEST_P(NaturalCompareTest, ComparesBothWays)
{
    const NaturalCase &c = GetParam();
    const QString left = QString::fromUtf8(c.left), right = QString::fromUtf8(c.right);
    EXPECT_EQ(naturalCompare(left, right, c.caseInsensitive), c.expected);
    // Swapping the sides must flip the sign, which sorting relies on.
    EXPECT_EQ(naturalCompare(right, left, c.caseInsensitive), -c.expected);
}

// A number is compared by value, so 2 comes before 10, but a leading zero switches to digit by
// digit: in "a01" against "a1" the 0 loses to the 1. The extra space in "x  1" makes it the larger
// text, although a space has a lower code than a digit.
INSTANTIATE_TEST_SUITE_P(Texts, NaturalCompareTest, ::testing::Values(
    NaturalCase{"NumbersByValue", "file2", "file10", false, -1},
    NaturalCase{"EqualLengthFirstDigitDecides", "x19", "x21", false, -1},
    NaturalCase{"LeadingZeroIsFraction", "a01", "a1", false, -1},
    NaturalCase{"FractionsDigitByDigit", "v.05", "v.1", false, -1},
    NaturalCase{"CaseInsensitiveEqual", "Item", "item", true, 0},
    NaturalCase{"CaseSensitiveCodeUnits", "Item", "item", false, -1},
    NaturalCase{"ExtraSpaceAfterCommonSpace", "x  1", "x 1", false, 1},
    NaturalCase{"LeadingSpacesSkipped", "  a", "  a", false, 0},
    NaturalCase{"PrefixIsSmaller", "node", "node 2", false, -1},
    NaturalCase{"EqualNumbersThenRest", "n10a", "n10b", false, -1},
    NaturalCase{"Empty", "", "a", false, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NaturalCompareTest, SortsDeviceNames)
{
    QStringList names{"Node 10", "node 2", "Node 1", "Node 02", "Node 1b"};
    // This order ignores case: otherwise "node 2" would come last, as "N" has a lower code than
    // "n". "Node 02" leads because of its zero.
    std::sort(names.begin(), names.end(), naturalLessThan);
    EXPECT_EQ(names, (QStringList{"Node 02", "Node 1", "Node 1b", "node 2", "Node 10"}));
    // The explicit length keeps the null character in the string; the comparison ends there, so
    // "cd" has no effect.
    EXPECT_EQ(naturalCompare(QString::fromUtf8("ab\0cd", 5), QStringLiteral("ab"), false), 0);
}

TEST(DisplayModeTest, OrdersBySizeThenLowerRate)
{
    const DisplayMode a{1920, 1080, 50.0f}, b{1920, 1080, 60.0f}, c{1920, 1200, 24.0f};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == (DisplayMode{1920, 1080, 50.0f}));
    EXPECT_FALSE(a == b);
    // Sizes compare as unsigned numbers.
    EXPECT_TRUE((DisplayMode{100, 10, 60.0f}) < (DisplayMode{-1, 10, 60.0f}));
    // NaN is unequal to itself, so a mode with such a rate does not even equal its own copy.
    const DisplayMode nan{1920, 1080, std::nanf("")};
    EXPECT_FALSE(nan == nan);
}

struct AlignCase {
    const char *name;
    int flags;
    QRect expected;     // size 4x2 in the integer rectangle (10, 20, 11, 9)
    QPointF expectedF;  // size 4x2 in the rectangle (10, 20, 12, 10)
};

class AlignRectTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignRectTest, PlacesSizeInRectangle)
{
    const AlignCase &c = GetParam();
    const Qt::Alignment flags(c.flags);
    EXPECT_EQ(alignRect(flags, QSize(4, 2), QRect(10, 20, 11, 9)), c.expected);
    EXPECT_EQ(alignRectF(flags, QSizeF(4, 2), QRectF(10, 20, 12, 10)), QRectF(c.expectedF, QSizeF(4, 2)));
}

// The integer rectangle leaves 7 spare units both ways (11 - 4 and 9 - 2), so centring adds 7 / 2
// = 3 and gives x = 13; the other leaves 8, which gives 14. An axis without a flag falls back to
// left or top.
INSTANTIATE_TEST_SUITE_P(Flags, AlignRectTest, ::testing::Values(
    AlignCase{"TopLeft", Qt::AlignLeft | Qt::AlignTop, QRect(10, 20, 4, 2), QPointF(10, 20)},
    AlignCase{"RightWinsOverHCenter", Qt::AlignRight | Qt::AlignHCenter, QRect(17, 20, 4, 2), QPointF(18, 20)},
    AlignCase{"HCenterTruncates", Qt::AlignHCenter, QRect(13, 20, 4, 2), QPointF(14, 20)},
    AlignCase{"VCenterWinsOverBottom", Qt::AlignVCenter | Qt::AlignBottom, QRect(10, 23, 4, 2), QPointF(10, 24)},
    AlignCase{"Bottom", Qt::AlignBottom, QRect(10, 27, 4, 2), QPointF(10, 28)},
    AlignCase{"Centre", Qt::AlignCenter, QRect(13, 23, 4, 2), QPointF(14, 24)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AlignmentTest, LargerSizeGivesNegativeOffsets)
{
    EXPECT_EQ(alignRect(Qt::AlignRight | Qt::AlignBottom, QSize(10, 10), QRect(0, 0, 4, 6)), QRect(-6, -4, 10, 10));
    // The spare space is 4 - 9 = -5, and halving it as an integer truncates towards zero to -2,
    // not -3.
    EXPECT_EQ(alignRect(Qt::AlignCenter, QSize(9, 9), QRect(0, 0, 4, 4)), QRect(-2, -2, 9, 9));
    EXPECT_EQ(alignRectF(Qt::AlignCenter, QSizeF(9, 9), QRectF(0, 0, 4, 4)), QRectF(-2.5, -2.5, 9, 9));
}

TEST(AlignmentTest, CornersAndIntegerConversions)
{
    const QRectF r(1, 2, 10, 20);
    EXPECT_EQ(cornerAlignment(TopLeftCorner), Qt::Alignment(0x21));
    EXPECT_EQ(cornerAlignment(TopRightCorner), Qt::Alignment(0x22));
    EXPECT_EQ(cornerAlignment(BottomLeftCorner), Qt::Alignment(0x41));
    // A value other than the three corners above counts as bottom right, here and in rectCorner.
    EXPECT_EQ(cornerAlignment(static_cast<Corner>(9)), Qt::Alignment(0x42));
    EXPECT_EQ(rectCorner(TopLeftCorner, r), QPointF(1, 2));
    EXPECT_EQ(rectCorner(TopRightCorner, r), QPointF(11, 2));
    EXPECT_EQ(rectCorner(BottomLeftCorner, r), QPointF(1, 22));
    EXPECT_EQ(rectCorner(static_cast<Corner>(7), r), QPointF(11, 22));

    // Edges move inwards to whole numbers: 0.5 goes up to 1 and 10.5 down to 10, which leaves a
    // width of 9.
    EXPECT_EQ(innerRect(QRectF(0.5, 0.5, 10.0, 10.0)), QRect(1, 1, 9, 9));
    EXPECT_EQ(innerRect(QRectF(-1.5, 2.0, 3.0, 2.5)), QRect(-1, 2, 2, 2));
    EXPECT_EQ(ceilSize(QSizeF(2.1, 3.0)), QSize(3, 3));
    // Values are rounded up, not to the nearest: 0.2 becomes 1 and -0.2 becomes 0.
    EXPECT_EQ(roundPoints(0.2, -0.2, 1.0, 1.5), (std::array<int, 4>{1, 0, 1, 2}));
}

TEST(QtConnectionTest, AssigningReplacesTheHeldConnection)
{
    QTimer sender;
    int first = 0, second = 0;
    QtConnection held;
    held.assign(QObject::connect(&sender, &QTimer::objectNameChanged, [&] { ++first; }));
    sender.setObjectName(QStringLiteral("a"));
    held.assign(QObject::connect(&sender, &QTimer::objectNameChanged, [&] { ++second; }));
    // The name has to differ from "a", because the signal is sent only on a change. The first
    // counter staying at 1 shows that its connection was dropped.
    sender.setObjectName(QStringLiteral("b"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
