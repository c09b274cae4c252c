/*
 * Checks the values the style derives for fonts, DPI scaling and card buttons against fixed
 * numbers and live Qt objects. The theme is applied before fonts or cards are examined, because
 * that makes the embedded font family findable. The scaling tests touch application-wide state, an
 * attribute and the primary screen, so the attribute is put back afterwards.
 */
#include "fonts/fonts.h"
#include "scaling/dpi.h"
#include "theme/apply_theme.h"
#include "widgets/card_button.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOption>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Tessella;

TEST(FontsTest, RolesBuildTheEmbeddedFamilyByWeightAndSize)
{
    applyTheme(Theme::Dark); // installs the search paths the font folder is found through
    EXPECT_TRUE(QFontDatabase().families().contains("Titillium Web"));
    const QFont control = makeFont(2, 1);
    EXPECT_EQ(control.weight(), 50);
    EXPECT_DOUBLE_EQ(control.pointSizeF(), 8.25);
    struct Case
    {
        int role;
        int weight;
        double points;
        bool capitals;
    };
    // Sizes follow the 16 to 12 ratio of pixelsToPoints: 11 pixels give 8.25 points, 13 give 9.75
    // and 9 give 6.75. Role 9 expects the same result as Default.
    const Case cases[] = {{Default, 25, 8.25, false}, {9, 25, 8.25, false},       {Control, 50, 8.25, false},
                          {SectionTitle, 63, 9.75, true}, {Heading, 50, 9.75, true}, {Note, 12, 6.75, false},
                          {ToolTip, 63, 9.75, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(font(c.role).weight(), c.weight);
        EXPECT_DOUBLE_EQ(font(c.role).pointSizeF(), c.points);
        EXPECT_EQ(font(c.role).capitalization() == QFont::AllUppercase, c.capitals);
    }
    // Equal addresses show that font() hands out a reference to one stored object, not a new font
    // per call.
    EXPECT_EQ(&font(0), &font(0));
    QLabel title("Logging");
    title.setFont(font(SectionTitle));
    EXPECT_EQ(title.text(), "Logging"); // shown in capitals, stored as written
}

TEST(ScalingTest, LengthsFollowTheDeviceDpi)
{
    EXPECT_DOUBLE_EQ(dpiScaled(10, 96), 10);
    EXPECT_DOUBLE_EQ(dpiScaled(10, 144), 15);
    EXPECT_DOUBLE_EQ(pixelsToPoints(16), 12);
    QLabel widget;
    // With a null first argument the widget supplies the DPI, so the expected length is computed
    // from the widget and holds on whatever screen runs the test.
    EXPECT_DOUBLE_EQ(dpiScaled(10, nullptr, &widget), 10 * widget.logicalDpiY() / 96.0);

    // An option whose style object is no paint device measures with its font metrics.
    QObject plain;
    QStyleOption option;
    option.styleObject = &plain;
    EXPECT_EQ(optionDpi(&option), option.fontMetrics.fontDpi());

    // With this attribute set, 96 is expected even with neither a device nor a widget to ask. It
    // applies to the whole application, hence the reset.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    EXPECT_EQ(dpi(nullptr, nullptr), 96);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false);
}

TEST(ScalingTest, ScreenChangeHandlerIsInstalledOnceAndReannouncesTheScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    installScreenChangeHandler(screen);
    installScreenChangeHandler(screen);
    EXPECT_TRUE(screen->property("tsl_screen_change_handler").toBool());

    QWindow window;
    QWindow child(&window);
    window.setScreen(screen);
    window.show();
    // The spies start after setScreen() and show(), so screen changes caused by those calls are
    // not counted.
    QSignalSpy top(&window, &QWindow::screenChanged);
    QSignalSpy inner(&child, &QWindow::screenChanged);
    // Emitting the signal by hand runs the handler without altering the screen's real DPI.
    emit screen->logicalDotsPerInchChanged(120);
    EXPECT_EQ(top.count(), 0); // queued: after the emitter has returned
    QCoreApplication::processEvents();
    EXPECT_EQ(top.count(), 1); // one connection only
    EXPECT_EQ(inner.count(), 1);
}

TEST(CardButtonTest, DetailTextMakesRoomBelowTheTitle)
{
    applyTheme(Theme::Dark);
    CardButton card;
    card.setText("New show");
    const int plain = card.sizeHint().height();
    EXPECT_TRUE(card.autoRaise());
    EXPECT_EQ(card.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(card.detailFont().weight(), 12);
    card.setDetailText("Start from an empty show");
    EXPECT_EQ(card.detailText(), "Start from an empty show");
    EXPECT_GE(card.sizeHint().height(), plain);
}
