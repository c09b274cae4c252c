// Pixel probes of button labels the operator must be able to read: each button is rendered
// with the style and its pixels read back, so what is checked is what the screen shows.

#include "icons/style_icons.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QFile>
#include <QPixmapCache>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace Tessella;

namespace {

double luminance(const QColor &c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// The largest luminance difference between any pixel inside `area` and the pixel at its
// top-left corner, which is the button's fill there.
double contrastInside(const QImage &image, const QRect &area)
{
    const double fill = luminance(image.pixelColor(area.topLeft()));
    double most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, std::fabs(luminance(image.pixelColor(x, y)) - fill));
    return most;
}

class StyleContrastTest : public ::testing::Test
{
protected:
    void TearDown() override { applyTheme(Theme::Dark); }
};

} // namespace

// "Next >" of a wizard page that is not complete: the default button, disabled. Its label must
// stand off its fill in both themes (in the light one the default fill was the disabled text
// colour).
TEST_F(StyleContrastTest, DisabledDefaultButtonShowsItsLabel)
{
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        SCOPED_TRACE(theme == Theme::Light ? "light" : "dark");
        applyTheme(theme);
        QPushButton button(QStringLiteral("Next >"));
        button.setDefault(true);
        button.setEnabled(false);
        button.resize(120, 32);
        const QImage image = button.grab().toImage();
        // The middle of the button, where the label is and the outline is not.
        const QRect label = QRect(QPoint(0, 0), image.size()).adjusted(8, 6, -8, -6);
        EXPECT_GT(contrastInside(image, label), 0.15) << "the label does not stand off the fill";
    }
}

// The tool bar's button of the current page is checked: it gets the ActiveBase fill (white in
// the dark theme), and the dark theme's light icon must still be seen on it.
TEST_F(StyleContrastTest, CheckedToolButtonIconStandsOffItsFill)
{
    applyTheme(Theme::Dark);
    QPixmapCache::clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stroke icon in the dark theme's icon colour.
    const QString path = dir.filePath(QStringLiteral("page.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
               "<rect x=\"3\" y=\"4\" width=\"18\" height=\"13\" fill=\"none\" stroke=\"#e6e9ec\" "
               "stroke-width=\"1.6\"/></svg>");
    file.close();

    struct Case
    {
        const char *name;
        bool checked;
        double least;
    };
    // At rest the icon is on the dark tool bar; checked, on white.
    const Case cases[] = {{"at rest", false, 0.5}, {"checked", true, 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton button;
        button.setAutoRaise(true);
        button.setCheckable(true);
        button.setToolButtonStyle(Qt::ToolButtonIconOnly);
        button.setIcon(loadIcon(path));
        button.setIconSize(QSize(24, 24));
        button.setChecked(c.checked);
        button.resize(40, 40);
        const QImage image = button.grab().toImage();
        const QRect icon = QRect(QPoint(0, 0), image.size()).adjusted(6, 6, -6, -6);
        EXPECT_GT(contrastInside(image, icon), c.least) << "the icon is hardly seen on its fill";
    }
}

