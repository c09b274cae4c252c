#include "kel_app/main/services/controller_model.h"

#include <gtest/gtest.h>

// The model register is process-wide and can be set only once, so the states before and
// after the start-up's initialisation are checked in one sequence.
TEST(ControllerModelTest, LimitsBeforeAndAfterTheModelIsSet)
{
    ASSERT_EQ(Platform::deviceType(), 255) << "another test set the model first";
    EXPECT_EQ(Platform::currentDeviceTypeName(), QStringLiteral("Unknown"));
    EXPECT_EQ(Platform::maxControlUniverses(), 0);
    EXPECT_FALSE(Platform::maxCaptureSize().isValid());
    EXPECT_FALSE(Platform::maxWorkspaceSize().isValid());
    // These already answer as for the one supported model.
    EXPECT_EQ(Platform::outputCount(), 1);
    EXPECT_EQ(Platform::maxPixelsPerOutput(), 520000);
    EXPECT_EQ(Platform::maxFixtures(), 2000);
    EXPECT_EQ(Platform::deviceLimit(), 2000);

    Platform::initDeviceType(Platform::R6_UD);
    Platform::initDeviceType(Platform::T6_MX); // ignored: the model is fixed once
    EXPECT_EQ(Platform::deviceType(), 2);
    EXPECT_EQ(Platform::currentDeviceTypeName(), QStringLiteral("R6-UD"));
    EXPECT_EQ(Platform::maxControlUniverses(), 256);
    EXPECT_EQ(Platform::maxCaptureSize(), QSize(4096, 2160));
    EXPECT_EQ(Platform::maxWorkspaceSize(), QSize(4096, 2160));
    EXPECT_EQ(Platform::pixelCapacity(), 520000);
}

TEST(ControllerModelTest, ModelNames)
{
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {2, "R6-UD"}, {3, "T6-MX"}, {4, "T6-HX"}, {5, "T6-SX"}, {6, "T6-LX"}, {7, "T6-KX"},
        {255, "Unknown"}, {0, "Unknown"}, {8, "Unknown"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Platform::deviceTypeName(uint8_t(c.code)), QLatin1String(c.name)) << c.code;
}
