/*
 * Checks that icons loaded from SVG files are faded towards the theme's base colour by mode and
 * state, cached, and kept apart from one another. Where a test needs its own icon it writes a
 * one-colour SVG into the fixture's temporary directory, loads it with loadIcon and looks at the
 * centre pixel or the cacheKey of the pixmaps it gets. The theme and the pixmap cache belong to
 * the whole process, so SetUp sets Dark and empties the cache before each test. Exact colours are
 * mostly read in the Active mode, which is not faded.
 */
#include "icons/style_icon_engine.h"
#include "icons/style_icons.h"
#include "palette/palette.h"
#include "style/style.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Tessella;

namespace {

// A 16 x 16 icon filled with one colour.
QString writeSvg(const QTemporaryDir &dir, const QString &name, const char *colour)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // WriteOnly empties a file that already exists, so a second call with the same name replaces
    // the icon, as the cache test does. A file that cannot be opened gives an empty path.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                          "<rect width=\"16\" height=\"16\" fill=\"")
               + colour + "\"/></svg>");
    // The QFile closes as the function returns, so the whole SVG is on disk before the caller
    // loads it.
    return path;
}

// One pixel is enough for an icon of one colour, and the middle lies clear of softened edges. A 16
// x 16 pixmap is read at (8, 8).
QColor centre(const QPixmap &pixmap)
{
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Works out the expected blend apart from the engine: share 0 gives from, share 1 gives to. Red
// 255 fading to 24 by 0.2 is 255 - 46.2 = 208.8, rounded to 209.
int channelTowards(int from, int to, double share)
{
    return int(std::lround(from + (to - from) * share));
}

class StyleIconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        applyTheme(Theme::Dark);
        // Pixmaps left by an earlier test could otherwise answer a request and hide a rendering
        // that has gone wrong.
        QPixmapCache::clear();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(StyleIconsTest, SvgPathsOfAnyCaseGetTheFadingEngine)
{
    const QString upper = writeSvg(dir, "mark.SVG", "#FF0000");
    const QIcon svg = loadIcon(upper);
    ASSERT_FALSE(svg.isNull());
    // Only the style's engine fades the Normal mode.
    EXPECT_NE(centre(svg.pixmap(16, 16, QIcon::Normal)), QColor("#FF0000"));

    // The PNG is read in the default Normal mode too, yet its blue comes out unchanged: the fade
    // belongs to SVG paths.
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::blue);
    const QString pngPath = dir.filePath("mark.png");
    ASSERT_TRUE(png.save(pngPath));
    EXPECT_EQ(centre(loadIcon(pngPath).pixmap(4, 4)), QColor(Qt::blue));

    EXPECT_TRUE(loadIcon(dir.filePath("missing.svg")).isNull());
    EXPECT_FALSE(styleIcon(MessageCritical).isNull());
    // One past MessageCritical and -1 lie just outside the valid ids; both must give a null icon
    // rather than read past the ends of the set.
    EXPECT_TRUE(styleIcon(MessageCritical + 1).isNull());
    EXPECT_TRUE(styleIcon(-1).isNull());
}

TEST_F(StyleIconsTest, ModesFadeTowardsBaseKeepingAlpha)
{
    const QIcon icon = loadIcon(writeSvg(dir, "red.svg", "#FF0000"));
    const QColor base = applicationColour(QPalette::Base); // #181C21 in Dark
    struct Case
    {
        QIcon::Mode mode;
        QIcon::State state;
        double fade;
    };
    // Fade is the share of the way to Base. Normal fades only in the Off state; switched On it
    // shows the full colour, like Active and Selected.
    const Case cases[] = {
        {QIcon::Normal, QIcon::Off, 0.2},
        {QIcon::Disabled, QIcon::Off, 0.7},
        {QIcon::Active, QIcon::Off, 0.0},
        {QIcon::Selected, QIcon::Off, 0.0},
        {QIcon::Normal, QIcon::On, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + "/" + std::to_string(int(c.state)));
        const QColor got = centre(icon.pixmap(QSize(16, 16), c.mode, c.state));
        // The tolerance of 1 leaves room for a different rounding in the engine. Disabled red is
        // 255 + (24 - 255) * 0.7 = 93.3, so 92 to 94 pass.
        EXPECT_NEAR(got.red(), channelTowards(255, base.red(), c.fade), 1);
        EXPECT_NEAR(got.green(), channelTowards(0, base.green(), c.fade), 1);
        EXPECT_NEAR(got.blue(), channelTowards(0, base.blue(), c.fade), 1);
        EXPECT_EQ(got.alpha(), 255);
    }
    // Transparent parts stay transparent.
    const QIcon hollow = loadIcon(writeSvg(dir, "clear.svg", "none"));
    // Disabled has the strongest fade, so an engine that mixed Base in without regard to alpha
    // would paint a visible square here.
    EXPECT_EQ(hollow.pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(8, 8).alpha(), 0);
}

TEST_F(StyleIconsTest, RenderingsComeFromTheCacheUntilCleared)
{
    const QString path = writeSvg(dir, "cached.svg", "#00FF00");
    const QIcon icon = loadIcon(path);
    const QPixmap first = icon.pixmap(QSize(16, 16), QIcon::Active);
    // Equal cache keys mean the same pixmap data, so this tells a cached rendering from a new one
    // that merely looks alike.
    EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Active).cacheKey(), first.cacheKey());
    EXPECT_NE(icon.pixmap(QSize(16, 16), QIcon::Normal).cacheKey(), first.cacheKey());
    // Mode and size are both part of what a rendering is stored under; without them a request
    // would get a pixmap of the wrong fade or size.
    EXPECT_NE(icon.pixmap(QSize(24, 24), QIcon::Active).cacheKey(), first.cacheKey());
    // A copy of the icon shares the cached rendering; a second icon of the same file does not.
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(QSize(16, 16), QIcon::Active).cacheKey(), first.cacheKey());
    EXPECT_NE(loadIcon(path).pixmap(QSize(16, 16), QIcon::Active).cacheKey(), first.cacheKey());

    // The file changes; the icon shows the change only after the caches are cleared.
    writeSvg(dir, "cached.svg", "#0000FF");
    EXPECT_EQ(centre(icon.pixmap(QSize(16, 16), QIcon::Active)), QColor("#00FF00"));
    // The icon made before the change now shows blue, so it renders again from its path and does
    // not hold on to the old file contents.
    clearIconCaches();
    EXPECT_EQ(centre(icon.pixmap(QSize(16, 16), QIcon::Active)), QColor("#0000FF"));
}

TEST_F(StyleIconsTest, IconIdsAreNeverReusedWhileIconsLive)
{
    // With 16-bit ids the 65537th icon would get the first icon's cached pixmaps.
    const QIcon first = loadIcon(writeSvg(dir, "first.svg", "#FF0000"));
    // Rendering the first icon now puts its red pixmap in the cache, where a later icon with the
    // same id, size and mode would find it.
    ASSERT_EQ(centre(first.pixmap(QSize(8, 8), QIcon::Active)), QColor("#FF0000"));
    // Holding the icons keeps their engines alive, so no id is given back. The first icon, 65535
    // fillers and the later one make 65537.
    std::vector<QIcon> filler;
    filler.reserve(65535);
    for (int i = 0; i < 65535; ++i)
        filler.push_back(QIcon(new StyleIconEngine(QString())));
    const QIcon later = loadIcon(writeSvg(dir, "later.svg", "#00FF00"));
    EXPECT_EQ(centre(later.pixmap(QSize(8, 8), QIcon::Active)), QColor("#00FF00"));
}

TEST_F(StyleIconsTest, WindowControlsFollowTheThemeAndArrowsStayShared)
{
    const QIcon close = styleIcon(WindowClose);
    const QIcon arrow = styleIcon(ArrowDown);
    // Centre of the cross and of the arrow.
    const QColor darkClose = centre(close.pixmap(QSize(32, 32), QIcon::Active));
    const QColor darkArrow = centre(arrow.pixmap(QSize(32, 32), QIcon::Active));
    EXPECT_EQ(darkClose, QColor("#FFFFFF"));
    applyTheme(Theme::Light);
    EXPECT_EQ(centre(styleIcon(WindowClose).pixmap(QSize(32, 32), QIcon::Active)), QColor("#3C4147"));
    // The arrow icon held since before the switch keeps its colour, whereas the close icon above
    // had to be asked for again to get the light one.
    EXPECT_EQ(centre(arrow.pixmap(QSize(32, 32), QIcon::Active)), darkArrow);
    applyTheme(Theme::Dark);
    EXPECT_EQ(centre(close.pixmap(QSize(32, 32), QIcon::Active)), darkClose);
}

TEST_F(StyleIconsTest, MessageBoxesShowNoIconAndTitleBarsUseTheStyleSet)
{
    QStyle *style = QApplication::style();
    EXPECT_TRUE(style->standardIcon(QStyle::SP_MessageBoxWarning).isNull());
    // The critical sign too, except for a window of its own that asks for it.
    QMessageBox box;
    QWidget dialog;
    EXPECT_TRUE(style->standardIcon(QStyle::SP_MessageBoxCritical).isNull());
    EXPECT_TRUE(style->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &box).isNull());
    // The dialog is a plain QWidget with no parent, so it counts as a window; the message box and
    // the call without a widget get nothing.
    const QIcon critical = style->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &dialog);
    ASSERT_FALSE(critical.isNull());
    const QPixmap sign = critical.pixmap(QSize(24, 24), QIcon::Active);
    EXPECT_EQ(centre(sign), QColor("#FFFFFF")) << "the cross";
    // Row 4 of 24 lies above the cross and inside the disc, so this pixel shows the disc's own
    // colour.
    EXPECT_EQ(sign.toImage().pixelColor(12, 4), QColor("#D6323C")) << "the disc";
    EXPECT_FALSE(style->standardIcon(QStyle::SP_TitleBarCloseButton).isNull());
    QPixmap solid(4, 4);
    solid.fill(Qt::white);
    const QColor disabled = centre(style->generatedIconPixmap(QIcon::Disabled, solid, nullptr));
    // White fades like an SVG icon does: 0x18 is the red of Base in Dark, and 255 + (24 - 255) *
    // 0.7 gives about 93.
    EXPECT_NEAR(disabled.red(), channelTowards(255, 0x18, 0.7), 1);
    EXPECT_EQ(centre(style->generatedIconPixmap(QIcon::Active, solid, nullptr)), QColor(Qt::white));
}
