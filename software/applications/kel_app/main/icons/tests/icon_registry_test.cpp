/*
 * Tests the icon registry against the compiled-in resources: shared icons, unknown ids, the place
 * of each file and the switch between themes. The registry's icons are statics that outlive a
 * single test, so the fixture resets the search paths around each one. Theme effects are measured
 * by rendering an icon and averaging the brightness of its opaque pixels.
 */
#include "icon_registry.h"

#include "icons/style_icons.h"
#include "theme/theme.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// What the application does at every theme change: drop the renderings, then point
// "tessella:" at the theme's folders.
void applyTheme(Tessella::Theme theme)
{
    Tessella::clearIconCaches();
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(theme));
}

// Mean brightness of the drawn (non-transparent) pixels of a rendering.
int inkBrightness(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(48, 48), QIcon::Active).toImage().convertToFormat(QImage::Format_ARGB32);
    long sum = 0;
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Leaves out soft, half-transparent edges, which would blur the difference between
            // light and dark strokes.
            if (c.alpha() > 200) {
                sum += c.lightness();
                ++count;
            }
        }
    }
    // -1 marks a rendering with nothing opaque in it, apart from 0 for pure black.
    return count ? static_cast<int>(sum / count) : -1;
}

class IconRegistryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Icons::registerResources(); }
    void TearDown() override { applyTheme(Tessella::Theme::Dark); }
    // Each test starts without any "tessella:" folder, as the program does before its first theme.
    void SetUp() override { QDir::setSearchPaths(QStringLiteral("tessella"), {}); }
};

TEST_F(IconRegistryTest, RepeatedIdsShareOneEngine)
{
    const QIcon first = Icons::icon(142);
    const QIcon second = Icons::icon(142);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_NE(first.cacheKey(), Icons::icon(143).cacheKey());
}

// Covers both sides of the range, the two null entries and 146, the first id past the end. The
// second request shows that asking once leaves nothing behind.
TEST_F(IconRegistryTest, UnknownIdsAreEmpty)
{
    for (int id : {-1, 81, 82, 146, 1000}) {
        EXPECT_TRUE(Icons::icon(id).isNull()) << id;
        EXPECT_TRUE(Icons::icon(id).isNull()) << id << " asked again";
        EXPECT_STREQ(Icons::fileName(id), "") << id;
    }
}

// A file lies either in the common folder or in both theme folders. The totals match the table:
// 111 + 33 = 144, which is 146 ids less the two unused ones.
TEST_F(IconRegistryTest, EveryListedFileExistsInOnePlace)
{
    int common = 0;
    int themed = 0;
    for (int id = 0; id < Icons::kIconCount; ++id) {
        const QString name = QLatin1String(Icons::fileName(id));
        if (name.isEmpty())
            continue;
        const bool inCommon = QFile::exists(":/icons/" + name);
        const bool inDark = QFile::exists(":/dark/icons/" + name);
        const bool inLight = QFile::exists(":/light/icons/" + name);
        EXPECT_TRUE(inCommon != (inDark && inLight)) << name.toStdString();
        // Catches what the check above lets through: a common file with a copy in just one theme.
        EXPECT_EQ(inDark, inLight) << name.toStdString();
        common += inCommon;
        themed += inDark;
    }
    EXPECT_EQ(common, 111);
    EXPECT_EQ(themed, 33);
}

TEST_F(IconRegistryTest, ThemeSwitchDrawsTheOtherThemesFileAndKeepsCommonOnes)
{
    // The window icon is asked for before any theme is applied, as at start-up.
    const QIcon windowIcon = Icons::icon(Icons::kWindowIcon);
    applyTheme(Tessella::Theme::Dark);
    // An icon taken while no search path was set must still find its file once the paths exist.
    EXPECT_FALSE(windowIcon.pixmap(32, 32).isNull());

    const QIcon zoomIn = Icons::icon(142);
    EXPECT_FALSE(zoomIn.isNull());
    const QIcon about = Icons::icon(0);
    const int darkZoom = inkBrightness(zoomIn);
    const int darkAbout = inkBrightness(about);
    ASSERT_GT(darkZoom, 0);
    EXPECT_GT(darkZoom, 180) << "the dark theme's picture is drawn in light strokes";

    applyTheme(Tessella::Theme::Light);
    const int lightZoom = inkBrightness(Icons::icon(142));
    EXPECT_LT(lightZoom, 80) << "the same icon object now draws the light theme's file";
    // An equal key shows that the switch kept the icon object and changed only what it draws.
    EXPECT_EQ(Icons::icon(142).cacheKey(), zoomIn.cacheKey());
    EXPECT_NEAR(inkBrightness(about), darkAbout, 10) << "a common file is read from the same place";
}

} // namespace
