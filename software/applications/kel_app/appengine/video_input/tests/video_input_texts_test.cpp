// The image controls' stored form, the resolution order and the status texts.
#include "appengine/video_input/video_input_texts.h"

#include <gtest/gtest.h>

using namespace VideoInput;

// Raw values 0 to 65535 spread linearly over a control's range and round to the nearest shown
// value.
TEST(ImageControlConversion, StoredFormMapsOntoTheRangeRounding)
{
    struct Case
    {
        int control;
        uint16_t raw;
        int shown;
    };
    // Brightness spans 40 steps from -20: raw 819 gives 819 * 40 / 65535 = 0.4999, which rounds to
    // step 0 (-20), while 820 gives 0.5005 and step 1 (-19).
    const Case cases[] = {
        {Brightness, 0, -20}, {Brightness, 65535, 20}, {Brightness, 32767, 0}, {Brightness, 32768, 0},
        {Brightness, 819, -20}, {Brightness, 820, -19}, {Tint, 32768, 0}, {Saturation, 32768, 50},
        {Saturation, 0x7FFF, 50}, {Hue, 65535, 100}, {Gain, 0, -50},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imageControlFromRaw(c.control, c.raw), c.shown) << c.control << " raw " << c.raw;
    // Both values lie midway in their ranges: 65535 / 2 = 32767.5, stored as 32768.
    EXPECT_EQ(imageControlToRaw(Tint, 0), 32768);
    EXPECT_EQ(imageControlToRaw(Saturation, 50), 32768);
}

TEST(ImageControlConversion, EveryValueInRangeSurvivesTheRoundTrip)
{
    for (int control = 0; control < kImageControlCount; ++control) {
        const ImageControlRange &range = imageControlRange(control);
        EXPECT_EQ(imageControlToRaw(control, range.minimum), 0) << control;
        EXPECT_EQ(imageControlToRaw(control, range.maximum), 65535) << control;
        // ASSERT ends the test at the first value that fails, where EXPECT would report each one.
        for (int v = range.minimum; v <= range.maximum; ++v)
            ASSERT_EQ(imageControlFromRaw(control, uint16_t(imageControlToRaw(control, v))), v) << control << " " << v;
    }
    // Outside the range the same formula, unclamped.
    EXPECT_GT(imageControlToRaw(Tint, 30), 65535);
    // An unknown control number still gets a usable range.
    EXPECT_EQ(imageControlRange(99).maximum, 100);
}

TEST(ResolutionSet, OrdersByWidthThenHeightWithoutDuplicates)
{
    const ResolutionSet set = makeResolutionSet({{1600, 1200}, {1280, 1024}, {1280, 720}, {1280, 720}});
    // Copied to a vector so that the comparison checks order and count: the two 1280 widths are
    // ordered by height, and the repeated 1280 x 720 appears once.
    const std::vector<QSize> ordered(set.begin(), set.end());
    EXPECT_EQ(ordered, (std::vector<QSize>{{1280, 720}, {1280, 1024}, {1600, 1200}}));
    EXPECT_EQ(resolutionText(QSize(1920, 1080)), QStringLiteral("1920 x 1080"));
}

TEST(VideoInputTexts, KnownValuesHaveTextsOthersNone)
{
    EXPECT_EQ(sourceStatusText(0), QStringLiteral("Connected"));
    EXPECT_EQ(sourceStatusText(1), QStringLiteral("Missing"));
    EXPECT_TRUE(sourceStatusText(2).isEmpty());
    EXPECT_EQ(frameRateStatusText(2), QStringLiteral("OK"));
    EXPECT_TRUE(frameRateStatusText(-1).isEmpty());
    EXPECT_EQ(imageControlName(Lowlight), QStringLiteral("Lowlight"));
    EXPECT_TRUE(imageControlName(8).isEmpty());
    // Areas that fit need no word; a screen's input is the display.
    const QRect viewport(0, 0, 2000, 1000);
    // 7 stands for a fit code without a text, which gives an empty string as AreaFits does.
    for (int fit : {int(AreaFits), 7})
        EXPECT_TRUE(captureAreaFitText(fit, true, QSize(800, 600), viewport, QSize(800, 600)).isEmpty()) << fit;
    // The 800 x 600 in the text can only come from the third argument, since the last one is 2000
    // x 1000 here.
    EXPECT_EQ(captureAreaFitText(ViewportOutsideInput, true, QSize(800, 600), viewport, QSize(2000, 1000)),
              QStringLiteral("The viewport (2000 x 1000 at 0, 0) does not fit the display (800 x 600): nothing is "
                             "captured. Reset Viewport captures the whole display."));
}
