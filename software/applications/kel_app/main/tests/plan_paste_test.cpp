// Numbers and places of pasted fixtures, also from damaged clipboard records.

#include "kel_app/main/plan_paste.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>

namespace {

std::function<bool(double)> usedNumbers(std::set<double> used)
{
    return [used](double n) { return used.count(n) != 0; };
}

} // namespace

TEST(PlanPasteTest, CopiesKeepTheirDistancesFromTheFirstFreeNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char *name;
        QVector<double> numbers;
        double base;
        std::set<double> used;
        QVector<double> expected;
        double start = 20;
        bool below = false; // the paste says it took numbers below start
    };
    const Row rows[] = {
        {"free numbers", {5, 7, 9}, 5, {5, 7, 9}, {20, 22, 24}},
        {"22 taken", {5, 7, 9}, 5, {5, 7, 9, 22}, {20, 23, 24}},
        {"a run of taken numbers", {1, 2}, 1, {20, 21, 22}, {23, 24}},
        {"fractions truncate", {1.5, 2.5}, 1.5, {}, {20, 21}},
        {"a fraction that truncates onto a used number", {1, 1.7}, 1, {20}, {21, 22}},
        {"no number in the record", {nan, 3}, 3, {}, {20, 20 + 0 + 1}},
        {"endless numbers", {inf, -inf}, 1, {}, {20, 21}},
        {"an endless base", {4, 6}, inf, {}, {24, 26}},
        {"a number far out of range", {1e300, 2}, 2, {}, {20, 20 + 0 + 1}},
        {"distances past the highest number take the free numbers in order", {65530, 1, 3}, 1, {20, 21}, {24, 22, 23}},
        {"too few numbers above the start take the first free ones below it, in order",
         {50005, 50000, 50001, 50002, 50003, 50004, 50006, 50007, 50008}, 50000, {1, 3, 65532},
         {2, 65530, 65531, 65533, 65534, 65535, 4, 5, 6}, 65530, true},
        {"a start past the highest number takes the first free numbers below it, in order", {7, 5}, 5,
         {1, 3, 65535}, {4, 2}, 65536, true},
    };
    for (const Row &row : rows) {
        bool below = !row.below;
        EXPECT_EQ(PlanPaste::renumber(row.numbers, row.base, row.start, usedNumbers(row.used), row.used.size(), &below),
                  row.expected)
            << row.name;
        EXPECT_EQ(below, row.below) << row.name;
    }
}

TEST(PlanPasteTest, TheSearchForFreeNumbersStopsWhereThereIsNone)
{
    // A show whose numbers say every number is taken (as a NaN key in its directory does),
    // and a start so large that adding one stands still: the paste gets no numbers.
    const auto everyNumber = [](double) { return true; };
    EXPECT_TRUE(PlanPaste::renumber({1, 2}, 1, 20, everyNumber, 3).isEmpty());
    EXPECT_TRUE(PlanPaste::renumber({1, 2}, 1, 1e17, usedNumbers({1e17}), 1).isEmpty());
    // Where adding one still moves on, the numbers found lie past the highest fixture number:
    // the copies take the first free ones below.
    EXPECT_EQ(PlanPaste::renumber({1, 2}, 1, 1e15, usedNumbers({1e15}), 1), (QVector<double>{1, 2}));
    // Every number below the start taken as well: the numbers found first stand, and the
    // creation refuses the one that is too high.
    bool below = true;
    EXPECT_EQ(PlanPaste::renumber({1, 2, 3}, 1, 65534, [](double n) { return n < 65534; }, 65533, &below),
              (QVector<double>{65534, 65535, 65536}));
    EXPECT_FALSE(below);
}

TEST(PlanPasteTest, GroupCopiesGetTheFirstFreeName)
{
    EXPECT_EQ(PlanPaste::uniqueGroupName(QStringLiteral("Stage"), {}), QStringLiteral("Stage"));
    EXPECT_EQ(PlanPaste::uniqueGroupName(QStringLiteral("Stage"), {QStringLiteral("Stage")}),
              QStringLiteral("Stage Copy"));
    EXPECT_EQ(PlanPaste::uniqueGroupName(QStringLiteral("Stage"), {QStringLiteral("Stage"), QStringLiteral("Stage Copy")}),
              QStringLiteral("Stage Copy 2"));
    EXPECT_EQ(PlanPaste::uniqueGroupName(QStringLiteral("Stage"),
                                         {QStringLiteral("Stage"), QStringLiteral("Stage Copy"),
                                          QStringLiteral("Stage Copy 2")}),
              QStringLiteral("Stage Copy 3"));
}

TEST(PlanPasteTest, PastesLandOnTheFirstFreePlaceInsideTheWorkspace)
{
    const QRectF workspace(0, 0, 1000, 500);
    const QRectF copied(100, 100, 200, 100);
    // Plan items: the copied fixtures themselves, and one area to the right of them.
    QVector<QRectF> items{copied, QRectF(300, 100, 200, 100)};
    const auto areaFree = [&items](const QRectF &rect) {
        for (const QRectF &item : items) {
            if (item.intersects(rect))
                return false;
        }
        return true;
    };
    const QPointF menu(700, 350);
    const QPointF outside(900, 450);

    EXPECT_EQ(PlanPaste::position(copied, workspace, &menu, areaFree, 5), menu) << "the menu's point";
    EXPECT_EQ(PlanPaste::position(copied, workspace, &outside, areaFree, 5), QPointF(150, 150))
        << "a point where the copy does not fit falls back 10 pitches away";
    EXPECT_EQ(PlanPaste::position(copied, workspace, nullptr, areaFree, 5), QPointF(500, 100))
        << "right of the occupied places on the same row";
    items << QRectF(500, 100, 500, 100);
    EXPECT_EQ(PlanPaste::position(copied, workspace, nullptr, areaFree, 5), QPointF(100, 200)) << "the next row";
    EXPECT_EQ(PlanPaste::position(QRectF(0, 0, 2000, 100), workspace, nullptr, areaFree, 5), QPointF(0, 0))
        << "larger than the workspace: its own place";
    // Copied fixtures whose outline starts past the workspace's top-left corner (a layer drawn
    // half its pitch out): the scan starts at the corner, not on the originals.
    const QRectF pastTheCorner(-20, -10, 200, 100);
    items = {pastTheCorner};
    EXPECT_EQ(PlanPaste::position(pastTheCorner, workspace, nullptr, areaFree, 5), QPointF(200, 0))
        << "bounds at negative coordinates";
}

TEST(PlanPasteTest, DamagedBoundsNeverEnterTheScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QRectF workspace(0, 0, 1000, 500);
    int calls = 0;
    const auto areaFree = [&calls](const QRectF &) {
        ++calls;
        return false;
    };
    const QRectF damaged[] = {QRectF(10, 10, 0, 0), QRectF(10, 10, 0, 50), QRectF(nan, 0, 10, 10),
                              QRectF(0, 0, inf, 10), QRectF(0, 0, 10, nan)};
    for (const QRectF &bounds : damaged) {
        calls = 0;
        const QPointF at = PlanPaste::position(bounds, workspace, nullptr, areaFree, 5);
        EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()));
        EXPECT_EQ(calls, 0);
    }
    // A full workspace of small fixtures is scanned to its end and then falls back.
    calls = 0;
    EXPECT_EQ(PlanPaste::position(QRectF(0, 0, 10, 10), workspace, nullptr, areaFree, 5), QPointF(50, 50));
    EXPECT_EQ(calls, 100 * 50);
}
