/*
 * Pins down the tables of resolutions that capture devices offer: their sizes, chosen entries,
 * sort order and the set the set-up device gives out. Lookups go through the ordered set itself,
 * so they depend on its comparison as well as on the table contents.
 */
#include "capture/capture_resolutions.h"
#include "capture/setup_capture_device.h"

#include <gtest/gtest.h>

#include <iterator>

using ShowObjects::EdidResolution;

namespace {

// The rate is compared as an exact float, which works because the tables and the tests use whole
// numbers such as 25 and 75.
bool contains(const EdidResolutionSet &set, uint32_t w, uint32_t h, float rate)
{
    return set.count(EdidResolution{w, h, rate, false}) == 1;
}

} // namespace

TEST(CaptureResolutionsTest, TablesHoldTheirSizesAndRates)
{
    const EdidResolutionSet variant0 = supportedResolutionsForVariant(0);
    const EdidResolutionSet variant1 = supportedResolutionsForVariant(1);
    const EdidResolutionSet base = baseSetupResolutions();
    EXPECT_EQ(variant0.size(), 70u);
    EXPECT_EQ(variant1.size(), 24u);
    EXPECT_EQ(base.size(), 12u);

    struct Case {
        const char *what;
        // Holds a reference and no copy, so the three sets above have to be named variables that
        // outlive the table.
        const EdidResolutionSet &set;
        uint32_t w, h;
        float rate;
        bool offered;
    };
    const Case cases[] = {
        {"4K DCI at 75 in variant 0", variant0, 4096, 2160, 75, true},
        {"1080p75 in variant 0", variant0, 1920, 1080, 75, true},
        {"no 1080p75 in variant 1", variant1, 1920, 1080, 75, false},
        {"720p75 in variant 1", variant1, 1280, 720, 75, true},
        {"no 1600x1200 in variant 1", variant1, 1600, 1200, 25, false},
        {"base 1080p25", base, 1920, 1080, 25, true},
        {"no base 800x600 at 25", base, 800, 600, 25, false},
        {"no 24 Hz anywhere", variant0, 1920, 1080, 24, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(contains(c.set, c.w, c.h, c.rate), c.offered) << c.what;
}

// 3840x2160 at 75 must be followed by 4096x2160 at 25: the greater width goes later although its
// rate is lower.
TEST(CaptureResolutionsTest, OrderIsWidthThenHeightThenRate)
{
    const EdidResolutionSet variant0 = supportedResolutionsForVariant(0);
    const auto uhd75 = variant0.find(EdidResolution{3840, 2160, 75, false});
    ASSERT_NE(uhd75, variant0.end());
    const auto next = std::next(uhd75);
    ASSERT_NE(next, variant0.end());
    EXPECT_EQ(next->hRes, 4096u);
    EXPECT_EQ(next->vRes, 2160u);
    EXPECT_EQ(next->rate, 25.0f);
    EXPECT_EQ(variant0.begin()->hRes, 800u);
    EXPECT_EQ(variant0.rbegin()->hRes, 4096u);
}

TEST(CaptureResolutionsTest, SetupDeviceOffersTheUnionOfAllTables)
{
    // Equality with variant 0 means that the other tables add nothing to it; a resolution found
    // only in variant 1 or the base table would break this.
    const SetupCaptureDevice device(0x3F1);
    EXPECT_EQ(device.supportedEdidResolutions(), supportedResolutionsForVariant(0));
}

// An unknown variant ends the process instead of giving an empty set. The statement runs in a
// child process, and the parentheses are escaped because the message is matched as a regular
// expression.
TEST(CaptureResolutionsDeathTest, UnknownVariantIsAProgrammingError)
{
    EXPECT_DEATH(supportedResolutionsForVariant(2),
                 "Assert: 'iResolutions != ::supportedResolutionsByVariant.end\\(\\)' is FALSE");
}
