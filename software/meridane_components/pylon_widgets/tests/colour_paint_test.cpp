/*
 * Checks colour blending, text contrast, rounded rectangles, DPI scaling, corner names and frame
 * rate text against worked values. The blend and contrast rows run as parameterised tests, so each
 * row passes or fails under its own name. Shapes are painted into an off-screen image and judged
 * by single pixels read back from it. All painting goes through one helper that also checks the
 * painter's state afterwards, so a test that only looks at pixels covers the restoring of pen,
 * brush and antialiasing too.
 */
#include "binding/corner_name.h"
#include "layout/frame_rate.h"
#include "paint/colour_utils.h"
#include "paint/dpi_scale.h"
#include "paint/rounded_rect.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace Pylon;

// t is the weight of a, so 1 gives a and 0 gives b. The name becomes part of the test's name,
// where GoogleTest accepts only letters, digits and underscores, and no duplicates.
struct BlendCase {
    const char *name;
    QColor a;
    QColor b;
    double t;
    QColor expected;
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendTest, WeightsByAlpha)
{
    const BlendCase &c = GetParam();
    const QColor result = blendColours(c.a, c.b, c.t);
    // Channels are compared one by one with a tolerance, because QColor stores them as integers
    // and a value such as 1/3 comes back slightly off.
    EXPECT_NEAR(result.redF(), c.expected.redF(), 1e-3);
    EXPECT_NEAR(result.greenF(), c.expected.greenF(), 1e-3);
    EXPECT_NEAR(result.blueF(), c.expected.blueF(), 1e-3);
    EXPECT_NEAR(result.alphaF(), c.expected.alphaF(), 1e-3);
}

QColor rgbaF(double r, double g, double b, double a)
{
    return QColor::fromRgbF(r, g, b, a);
}

// Each colour counts by its weight times its alpha. In HalfAlphaWeighsLess red brings 0.5 * 0.5 =
// 0.25 and blue 0.5 * 1 = 0.5, so the alpha is 0.75, red is 0.25 / 0.75 = 1/3 and blue is 2/3.
// With no alpha on either side there is nothing to divide by, and the result is transparent black.
INSTANTIATE_TEST_SUITE_P(Colours, BlendTest, ::testing::Values(
    BlendCase{"WhiteOverTransparentHalf", Qt::white, QColor(0, 0, 0, 0), 0.5, rgbaF(1, 1, 1, 0.5)},
    BlendCase{"ZeroGivesB", Qt::white, QColor(0, 0, 0, 0), 0.0, QColor(0, 0, 0, 0)},
    BlendCase{"NegativeGivesB", Qt::white, Qt::red, -3.0, Qt::red},
    BlendCase{"OneGivesA", Qt::white, Qt::red, 1.0, Qt::white},
    BlendCase{"EightyTwentyOpaque", Qt::white, Qt::black, 0.8, rgbaF(0.8, 0.8, 0.8, 1)},
    BlendCase{"BothTransparentIsTransparentBlack", QColor(255, 0, 0, 0), QColor(0, 255, 0, 0), 0.5, rgbaF(0, 0, 0, 0)},
    BlendCase{"HalfAlphaWeighsLess", rgbaF(1, 0, 0, 0.5), rgbaF(0, 0, 1, 1), 0.5, rgbaF(1.0 / 3, 0, 2.0 / 3, 0.75)}),
    [](const auto &info) { return std::string(info.param.name); });

struct ContrastCase {
    const char *name;
    QColor background;
    int brightness;
    QColor text;
};

class ContrastTest : public ::testing::TestWithParam<ContrastCase> {};

TEST_P(ContrastTest, DarkBelow187)
{
    const ContrastCase &c = GetParam();
    EXPECT_EQ(perceivedBrightness(c.background), c.brightness);
    EXPECT_EQ(contrastingTextColour(c.background), c.text);
    const QColor dark(20, 20, 20), light(230, 230, 230);
    // The choice follows the same limit as the text colour, not the distance in brightness: on
    // grey 180 the light colour is expected, though it is only 50 away and the dark one 160.
    EXPECT_EQ(contrastingColour(dark, light, c.background), c.text == QColor(Qt::white) ? light : dark);
}

// The limit itself counts as bright, so 187 gets black text. Brightness is not a plain mean of the
// channels: pure green gives 149, where a mean would give 85.
INSTANTIATE_TEST_SUITE_P(Backgrounds, ContrastTest, ::testing::Values(
    ContrastCase{"LightGrey", QColor(200, 200, 200), 200, Qt::black},
    ContrastCase{"Grey180", QColor(180, 180, 180), 180, Qt::white},
    ContrastCase{"Exactly187", QColor(187, 187, 187), 187, Qt::black},
    ContrastCase{"PureGreen", QColor(0, 255, 0), 149, Qt::white},
    ContrastCase{"Yellow", QColor(255, 255, 0), 225, Qt::black}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContrastingColourTest, TiesGoToAOnDarkAndBOnLight)
{
    // The two differ only in alpha, so they tie in brightness while the comparison can still tell
    // which one was returned.
    const QColor same1(100, 100, 100), same2(100, 100, 100, 128);
    EXPECT_EQ(contrastingColour(same1, same2, Qt::black), same1);
    EXPECT_EQ(contrastingColour(same1, same2, Qt::white), same2);
}

// Paints one rounded rectangle on a transparent 40 by 40 image and returns it for pixel checks.
// The checks inside are EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that
// returns a value.
QImage paintRounded(const QRectF &rect, const QPen &pen, const QBrush &brush, const CornerRadii &radii)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Pen and brush differ from those the tests pass in, so one left behind on the painter shows
    // up below.
    const QPen before(Qt::green, 3);
    painter.setPen(before);
    painter.setBrush(Qt::yellow);
    drawRoundedRect(&painter, rect, pen, brush, radii);
    EXPECT_EQ(painter.pen(), before) << "the pen is restored";
    EXPECT_EQ(painter.brush(), QBrush(Qt::yellow)) << "the brush is restored";
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing)) << "antialiasing is restored";
    return image;
}

TEST(RoundedRectTest, EqualRadiiKeepTheStrokeInside)
{
    // The rectangle covers pixels 5 to 34. A stroke kept inside takes columns 5 and 6 on the left
    // and 33 and 34 on the right; a stroke centred on the edge would colour column 4. Row 20 lies
    // well away from the corners, so rounding does not affect it.
    const QImage image = paintRounded(QRectF(5, 5, 30, 30), QPen(Qt::red, 2), QBrush(Qt::blue), {4, 4, 4, 4});
    EXPECT_EQ(image.pixelColor(4, 20).alpha(), 0) << "nothing spills out of the rectangle";
    EXPECT_EQ(image.pixelColor(5, 20), QColor(Qt::red)) << "a 2-pixel stroke covers the outer two columns";
    EXPECT_EQ(image.pixelColor(6, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(7, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(34, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(35, 20).alpha(), 0);
    // The bound is loose to leave room for a faint antialiased edge.
    EXPECT_LT(image.pixelColor(5, 5).alpha(), 64) << "the corner is rounded";
}

TEST(RoundedRectTest, MixedRadiiSquareTheCornersWithoutRadius)
{
    // The first and third radii belong to the left corners. If the radii were read clockwise, the
    // bottom right corner would be rounded here instead of the bottom left.
    const QImage image = paintRounded(QRectF(0, 0, 40, 40), Qt::NoPen, QBrush(Qt::blue), {8, 0, 8, 0});
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "top left is rounded";
    EXPECT_EQ(image.pixelColor(0, 39).alpha(), 0) << "bottom left is rounded";
    EXPECT_EQ(image.pixelColor(39, 0), QColor(Qt::blue)) << "top right is square";
    EXPECT_EQ(image.pixelColor(39, 39), QColor(Qt::blue)) << "bottom right is square";

    // The bare path must agree with the painted result. The point (0.5, 0.5) is about 10.6 from
    // the arc's centre at (8, 8), beyond the radius of 8, and so lies outside.
    const QPainterPath path = roundedRectPath(QRectF(0, 0, 40, 40), {8, 0, 8, 0});
    EXPECT_TRUE(path.contains(QPointF(39.5, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
}

TEST(RoundedRectTest, DrawsNothingWithoutPenAndBrushOrForAnInvalidRect)
{
    // The second rectangle is invalid through its negative width. The helper's state checks run
    // for both calls, so leaving early must not leave the painter changed.
    for (const QImage &image : {paintRounded(QRectF(0, 0, 40, 40), Qt::NoPen, Qt::NoBrush, {4, 4, 4, 4}),
                                paintRounded(QRectF(10, 10, -5, 5), QPen(Qt::red), Qt::blue, {4, 4, 4, 4})}) {
        QImage clear(image.size(), image.format());
        clear.fill(Qt::transparent);
        EXPECT_EQ(image, clear);
    }
}

TEST(DpiScaleTest, FactorFollowsThePrimaryScreen)
{
    EXPECT_GT(logicalDpi(), 0);
    // 96 is the base resolution: at a logical DPI of 120 the factor is 1.25. Comparing with
    // logicalDpi() keeps the test independent of the screen it runs on.
    EXPECT_DOUBLE_EQ(dpiScaled(96.0), static_cast<double>(logicalDpi()));
    EXPECT_DOUBLE_EQ(dpiScaled(0.0), 0.0);
}

TEST(CornerNameTest, NamesAndFallback)
{
    EXPECT_EQ(cornerName(0), "Top Left");
    EXPECT_EQ(cornerName(1), "Top Right");
    EXPECT_EQ(cornerName(2), "Bottom Left");
    EXPECT_EQ(cornerName(3), "Bottom Right");
    // An index past the last corner falls back to the last name.
    EXPECT_EQ(cornerName(7), "Bottom Right");
}

struct RateCase {
    double nominal;
    bool fractional;
    const char *text;
};

TEST(FrameRateTest, PrintsRateAndHertz)
{
    // A fractional rate is the nominal one times 1000/1001. 30 becomes 29.97003 and prints as
    // 29.97, while 24 becomes 23.97602 and needs all three decimals; trailing zeros are dropped.
    const RateCase cases[] = {
        {25, false, "25Hz"}, {30, true, "29.97Hz"}, {24, true, "23.976Hz"}, {120, true, "119.88Hz"},
        {60, true, "59.94Hz"}, {50, false, "50Hz"}, {100, false, "100Hz"}, {0, false, "0Hz"}};
    for (const RateCase &c : cases) {
        const FrameRate rate{c.nominal, c.fractional};
        EXPECT_EQ(rate.toString(), c.text) << c.nominal << (c.fractional ? " fractional" : "");
    }
    EXPECT_NEAR((FrameRate{60, true}.hertz()), 60000.0 / 1001.0, 1e-9);
    // A whole rate must come back unaltered, hence the exact comparison.
    EXPECT_EQ((FrameRate{60, false}.hertz()), 60.0);
}

} // namespace
