#include "kel_app/main/pixel_rect_union.h"

#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

QPainterPath windingPath(const QVector<QRectF> &rects)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QRectF &r : rects)
        path.addRect(r);
    return path;
}

// Compares the two paths on a grid over their bounds and a margin; the grid is offset so
// that no sample falls on an edge, where containment is a matter of rounding.
void expectSameAreaWithin(const QPainterPath &actual, const QPainterPath &expected, double step)
{
    const QRectF area = expected.boundingRect().united(actual.boundingRect()).adjusted(-2 * step, -2 * step, 2 * step, 2 * step);
    int inside = 0;
    for (double y = area.top() + 0.0123; y < area.bottom(); y += step)
        for (double x = area.left() + 0.0171; x < area.right(); x += step) {
            const bool want = expected.contains(QPointF(x, y));
            ASSERT_EQ(actual.contains(QPointF(x, y)), want) << "at (" << x << ", " << y << ")";
            inside += want ? 1 : 0;
        }
    EXPECT_GT(inside, 0); // the layout was not missed altogether
}

QVector<QRectF> pixels(const QVector<QPointF> &at, const QSizeF &size)
{
    QVector<QRectF> rects;
    for (const QPointF &p : at)
        rects.append(QRectF(p, size));
    return rects;
}

QVector<QPointF> grid(int columns, int rows, double spacing, const QPointF &origin = {})
{
    QVector<QPointF> at;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            at.append(origin + QPointF(x * spacing, y * spacing));
    return at;
}

struct UnionCase
{
    const char *name;
    QVector<QRectF> rects;
    int mostRects; // what the merged list may hold at most
};

void PrintTo(const UnionCase &c, std::ostream *os) { *os << c.name; }

class UnitePixelRectsTest : public ::testing::TestWithParam<UnionCase>
{
};

TEST_P(UnitePixelRectsTest, CoversExactlyThePixels)
{
    const UnionCase &c = GetParam();
    const QVector<QRectF> merged = unitePixelRects(c.rects);
    EXPECT_LE(merged.size(), c.mostRects);
    expectSameAreaWithin(windingPath(merged), windingPath(c.rects), 0.5);
}

const UnionCase kUnionCases[] = {
    {"PanelOnPitch", pixels(grid(6, 4, 10), {10, 10}), 1},
    {"PixelsApart", pixels(grid(4, 3, 20), {10, 10}), 12},
    {"GrownPixelsOverlap", pixels(grid(5, 4, 10, {-3.5, 2.25}), {15, 15}), 1},
    // A cross with a hole beside it: rows of different spans stay apart.
    {"RaggedRows", pixels({{10, 0}, {0, 10}, {10, 10}, {20, 10}, {10, 20}, {40, 10}, {43, 27}}, {10, 10}), 6},
    {"MirroredToNegative", pixels(grid(3, 2, 10, {-30, -5}), {10, 10}), 1},
    {"SamePixelTwice", pixels({{0, 0}, {0, 0}, {10, 0}}, {10, 10}), 1},
    {"RowsOfOtherHeights", {QRectF(0, 0, 10, 10), QRectF(10, 0, 10, 5), QRectF(0, 10, 10, 10), QRectF(10, 5, 10, 10)}, 4},
    // Rows that touch only at a corner must not join into one band.
    {"Diagonal", pixels({{0, 0}, {10, 10}, {20, 20}}, {10, 10}), 3},
    {"Unordered", pixels({{20, 10}, {0, 0}, {10, 10}, {10, 0}, {0, 10}, {20, 0}}, {10, 10}), 1},
};

INSTANTIATE_TEST_SUITE_P(Layouts, UnitePixelRectsTest, ::testing::ValuesIn(kUnionCases),
                         [](const ::testing::TestParamInfo<UnionCase> &info) { return std::string(info.param.name); });

TEST(UnitePixelRects, RectanglesWithoutAPositiveSizeAreLeftAsTheyAre)
{
    // A rectangle drawn the other way round counts against the others in a winding fill;
    // merging its neighbours would change what it cancels.
    const QVector<QRectF> flipped = {QRectF(0, 0, 10, 10), QRectF(10, 0, 10, 10), QRectF(20, 10, -10, -10)};
    EXPECT_EQ(unitePixelRects(flipped), flipped);
    const QVector<QRectF> empty = {QRectF(0, 0, 10, 10), QRectF(10, 0, 0, 10)};
    EXPECT_EQ(unitePixelRects(empty), empty);
}

} // namespace
