/*
 * Checks colour schemes, unit helpers and grid drawing by their results. Colours and coordinates
 * are compared with worked numbers, while the drawing functions paint into off-screen images whose
 * pixels are then sampled. The theme cases steer the desktop's answer through an environment
 * variable.
 */
#include "plan_colour_scheme.h"
#include "plan_units.h"
#include "video_grid.h"

#include "pylon_core/algorithms/wrap.h"
#include "theme/theme.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TEST(PlanColourScheme, ThemesPickTheirSchemeAndSystemFollowsTheDesktop)
{
    struct Case
    {
        const char *environment;
        Tessella::Theme theme;
        bool light;
    };
    // The explicit themes are paired with the opposite environment to show that they win over it;
    // only System follows the variable.
    const Case cases[] = {
        {"dark", Tessella::Theme::Light, true},
        {"light", Tessella::Theme::Dark, false},
        {"light", Tessella::Theme::System, true},
        {"dark", Tessella::Theme::System, false},
    };
    for (const Case &c : cases) {
        qputenv("TESSELLA_THEME", c.environment);
        const PlanColourScheme scheme = PlanColourScheme::forTheme(c.theme);
        EXPECT_EQ(scheme == PlanColourScheme::light(), c.light) << c.environment << int(c.theme);
    }
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // last case.
    qunsetenv("TESSELLA_THEME");
}

TEST(PlanColourScheme, RolesOfBothSchemesAndContrastingText)
{
    const PlanColourScheme light = PlanColourScheme::light();
    const PlanColourScheme dark = PlanColourScheme::dark();
    EXPECT_TRUE(light != dark);
    EXPECT_FALSE(light != PlanColourScheme::light());
    EXPECT_EQ(light.colour(PlanColourScheme::SelectedRole), QColor(226, 88, 77));
    EXPECT_EQ(dark.colour(PlanColourScheme::PlanBackgroundRole), QColor(33, 40, 49));
    // Half of (252, 211, 77) is (126, 105.5, 38.5), with the halves rounded up. rgb() compares
    // 8-bit channels, where QColor's own comparison would also see finer differences.
    EXPECT_EQ(dark.colour(PlanColourScheme::HighlightAddressedRole).rgb(), qRgb(126, 106, 39)) << "amber half mixed with black";
    // 23 is one past the last role; like -1 it falls back to the empty brush.
    EXPECT_EQ(light.brush(23).style(), Qt::NoBrush);
    EXPECT_EQ(light.brush(-1).style(), Qt::NoBrush);
    // Dark text on the light background, white text on the dark one.
    EXPECT_EQ(light.textColourForRole(PlanColourScheme::PlanBackgroundRole), QColor(60, 65, 71));
    EXPECT_EQ(dark.textColourForRole(PlanColourScheme::PlanBackgroundRole), QColor(255, 255, 255));
    EXPECT_EQ(light.textColourForRole(PlanColourScheme::EmptyVideoRole), QColor(255, 255, 255));
}

TEST(PlanUnits, SnappingAndWrapping)
{
    // 7.4 is 2.4 above 5, less than half a step, so it goes down; the negative value mirrors it.
    EXPECT_EQ(snapToPixelGrid({7.4, -7.4}, 5), QPointF(5, -5));
    EXPECT_EQ(snapToPixelGrid({7.6, -7.6}, 5), QPointF(10, -10));
    // 12.5 lies exactly halfway between 10 and 15 and stays at the lower multiple.
    EXPECT_EQ(snapToPixelGrid({0, 12.5}, 5), QPointF(0, 10));
    EXPECT_EQ(scaledSize(QSize(16, 16), 1.5), QSize(24, 24));

    // The range leaves out -180 and includes 180, so each angle has one form: 540 becomes 180, and
    // -190 becomes 170.
    const struct
    {
        int value;
        int expected;
    } rotations[] = {{-190, 170}, {190, -170}, {-180, 180}, {180, 180}, {170, 170}, {-100, -100}, {540, 180}};
    for (const auto &r : rotations)
        EXPECT_EQ(Pylon::wrap(-180, r.value, 180, false, true), r.expected) << r.value;
}

TEST(PlanUnitsDeathTest, WrapWithNoRoomEndsTheProgram)
{
    // With both ends left out, no whole number remains between 5 and 6.
    EXPECT_DEATH(Pylon::wrap(5, 1, 6, false, false), "Assert: 'adjustedMin < adjustedMax' is FALSE");
}

int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

TEST(VideoGrid, MinorLinesEvery50AndMajorEvery200VideoPixels)
{
    const PlanColourScheme scheme = PlanColourScheme::dark();
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // 800 video pixels over 400 image pixels give a scale of one half.
    drawPixelGrid(&painter, scheme, QSize(800, 800), QSizeF(400, 400), QPointF(0, 0), false);
    painter.end();
    const QColor minor = scheme.colour(PlanColourScheme::MinorGridRole);
    const QColor major = scheme.colour(PlanColourScheme::MajorGridRole);
    // Video x 100 lands on image x 50 (minor), video 200 on image 100 (major).
    EXPECT_EQ(image.pixelColor(50, 10), minor);
    EXPECT_EQ(image.pixelColor(100, 10), major);
    EXPECT_EQ(image.pixelColor(25, 10), minor) << "video x 50";
    // Image (30, 10) is video (60, 20), which lies on no line in either direction.
    EXPECT_EQ(image.pixelColor(30, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 100), major);
}

TEST(VideoGrid, NoSignalShrinksInANarrowArea)
{
    const PlanColourScheme scheme = PlanColourScheme::dark();
    // Measures the height of the drawn text as the number of image rows holding at least one
    // bright pixel.
    const auto textPixels = [&](double width) {
        QImage image(200, 60, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        drawNoSignal(&painter, scheme, QSizeF(width, 60), QPointF(0, 0));
        painter.end();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool any = false;
            for (int x = 0; x < image.width(); ++x)
                any |= qGray(image.pixel(x, y)) > 128;
            rows += any;
        }
        return rows;
    };
    const int wide = textPixels(200);
    const int narrow = textPixels(50);
    EXPECT_GT(wide, 0);
    EXPECT_GT(narrow, 0);
    EXPECT_LT(narrow, wide) << "the text in a 50 wide area is drawn smaller";
    // A zero width returns before anything is painted, so the image stays black.
    EXPECT_EQ(textPixels(0), 0);
}

} // namespace
