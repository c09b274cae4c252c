/*
 * Checks theme colours from the palette tables through to widgets, tool tips and the spreadsheet
 * style. Table lookups are compared as hex text, while the theme tests call applyTheme() and then
 * read what widgets and the shared spreadsheet style hold. The theme is application-wide and
 * applying the current one again does nothing, so these tests first set a known theme to make the
 * next change a real one, and end on Dark.
 */
#include "events/style_events.h"
#include "qt_printers.h"
#include "spreadsheet/spreadsheet_style.h"
#include "palette/palette.h"
#include "style/style.h"
#include "text/tool_tips.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QLabel>
#include <QStyleOption>
#include <gtest/gtest.h>

using namespace Tessella;
using U = UserPalette;

namespace {

// Opaque colours give six digits and others eight with alpha first, so a fully transparent black
// reads "#00000000". The expected strings must be in upper case.
QString hex(const QColor &c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb).toUpper() : c.name(QColor::HexArgb).toUpper();
}

struct QtRoleCase
{
    Theme theme;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    const char *expected;
};

// Separate from QtRoleCase because user roles have their own enum and are looked up in the
// palette's user part, not its qt part.
struct UserRoleCase
{
    Theme theme;
    QPalette::ColorGroup group;
    U::ColourRole role;
    const char *expected;
};

} // namespace

TEST(PaletteTest, ThemePalettesHoldTheirColours)
{
    // Worked for red in the disabled Dark highlight: 0.3 x 34 (hex 22) + 0.7 x 24 (hex 18) = 27,
    // which is hex 1B.
    const QtRoleCase qtCases[] = {
        {Theme::Dark, QPalette::Active, QPalette::Window, "#181C21"},
        {Theme::Light, QPalette::Active, QPalette::Window, "#EEEFF0"},
        {Theme::Dark, QPalette::Inactive, QPalette::Highlight, "#227CC2"},
        {Theme::Light, QPalette::Active, QPalette::AlternateBase, "#FBFBFB"},
        {Theme::Dark, QPalette::Disabled, QPalette::Text, "#77808A"},
        {Theme::Light, QPalette::Disabled, QPalette::ButtonText, "#A9AFB6"},
        {Theme::Dark, QPalette::Active, QPalette::Text, "#FFFFFF"},
        {Theme::Light, QPalette::Disabled, QPalette::Light, "#A9AFB6"},
        // 30 % highlight over 70 % window
        {Theme::Dark, QPalette::Disabled, QPalette::Highlight, "#1B3951"},
        {Theme::Light, QPalette::Disabled, QPalette::Highlight, "#B1CCE2"},
    };
    for (const QtRoleCase &c : qtCases) {
        SCOPED_TRACE(std::string(c.expected) + " role " + std::to_string(int(c.role)));
        EXPECT_EQ(hex(themedPalette(c.theme).qt.color(c.group, c.role)), c.expected);
    }

    // The faded icon colours are mixed with the window colour. For the green of the inactive Dark
    // arrow, 0.8 x 114 + 0.2 x 28 = 96.8, rounded to 97, hex 61.
    const UserRoleCase userCases[] = {
        {Theme::Dark, QPalette::Active, U::ActiveBase, "#FFFFFF"},
        {Theme::Light, QPalette::Active, U::ActiveBase, "#141618"},
        {Theme::Dark, QPalette::Active, U::ScrollBarBase, "#00000000"},
        {Theme::Dark, QPalette::Disabled, U::CellText, "#292C33"},
        {Theme::Dark, QPalette::Disabled, U::ScrollBarControlBase, "#212831"}, // no Dark override
        {Theme::Light, QPalette::Disabled, U::ScrollBarControlBase, "#C8CDD3"},
        {Theme::Dark, QPalette::Inactive, U::Error, "#EF4444"},
        // Inactive arrows are 80 % of their colour, disabled 30 %.
        {Theme::Dark, QPalette::Inactive, U::ArrowIconBase, "#0561D1"},
        {Theme::Dark, QPalette::Active, U::ArrowIconBase, "#0072FD"},
        {Theme::Light, QPalette::Disabled, U::MenuIconBase, "#CACED1"},
    };
    for (const UserRoleCase &c : userCases) {
        SCOPED_TRACE(std::string(c.expected) + " user role " + std::to_string(int(c.role)));
        EXPECT_EQ(hex(themedPalette(c.theme).user.color(c.group, c.role)), c.expected);
    }
}

TEST(PaletteTest, UserPaletteIndexesOutsideTheTableAreIgnored)
{
    U palette(static_cast<const QStyle *>(nullptr));
    // Valid groups are 0 to 2 and valid roles end before NColourRoles, so both writes miss by one.
    // They must neither change the table nor set a bit in the resolve mask.
    palette.setColor(3, U::Error, Qt::red);
    palette.setColor(U::NColourRoles, Qt::red);
    EXPECT_EQ(palette.resolveMask(), 0u);
    // Reading outside the table yields an empty brush.
    EXPECT_EQ(palette.brush(5, U::Error).style(), Qt::NoBrush);
    EXPECT_EQ(palette.brush(0, 40).style(), Qt::NoBrush);
}

TEST(PaletteTest, CopiesShareTheirTableAndCompareEqualWhateverTheirMasks)
{
    Palette dark = themedPalette(Theme::Dark);
    U a = dark.user;
    U b = a;
    // The mask is kept per copy, outside the shared table, so changing it does not detach and does
    // not affect equality.
    b.setResolveMask(0);
    EXPECT_TRUE(a.sharesTableWith(b));
    EXPECT_EQ(a, b);
    b.setColor(U::Error, Qt::green); // detaches
    EXPECT_FALSE(a.sharesTableWith(b));
    EXPECT_NE(a, b);
    // The write to b went to its own table, so a keeps the theme's error colour.
    EXPECT_EQ(hex(a.color(U::Error)), "#EF4444");
}

TEST(PaletteTest, ThemeNamesAndSearchPaths)
{
    EXPECT_EQ(themeName(Theme::Light), "Light");
    // A number that is no theme gives an empty name.
    EXPECT_EQ(themeName(static_cast<Theme>(3)), QString());
    EXPECT_EQ(themeSearchPaths(Theme::Light), (QStringList{":/", ":/light"}));
    EXPECT_EQ(themeSearchPaths(Theme::Dark), (QStringList{":/", ":/dark"}));
}

namespace {

// Counts the two style events a label receives and passes each event on to QLabel, so the label
// still reacts as usual.
class PaletteEventCounter : public QLabel
{
public:
    int userPaletteChanges = 0;
    int themeChanges = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == userPaletteChangeEventType())
            ++userPaletteChanges;
        if (event->type() == ThemeChangeEvent::eventType())
            ++themeChanges;
        return QLabel::event(event);
    }
};

} // namespace

TEST(PaletteTest, AWidgetsOwnErrorColourSurvivesAThemeChange)
{
    applyTheme(Theme::Dark);
    PaletteEventCounter plain, own;
    // Polishing normally waits until a widget is shown; forcing it here gives both labels their
    // style palette before the counters are read.
    plain.ensurePolished();
    own.ensurePolished();
    EXPECT_EQ(plain.userPaletteChanges, 0); // first polish: the style's palette, no event

    // userPalette() gives a value, so the change reaches the label only once the copy is stored in
    // the property.
    U mine = userPalette(&own);
    mine.setColor(U::Error, QColor("#123456"));
    own.setProperty(kUserPaletteProperty, QVariant::fromValue(mine));

    applyTheme(Theme::Light);
    // The counter has run since the label was made, so storing the property and changing the theme
    // together account for one event.
    EXPECT_EQ(own.userPaletteChanges, 1);
    EXPECT_EQ(own.themeChanges, 1);
    const U ownAfter = userPalette(&own);
    // The merge goes role by role: the colour set on the label stays, while a role it never set,
    // ActiveBase, takes the Light value.
    EXPECT_EQ(hex(ownAfter.color(QPalette::Active, U::Error)), "#123456");
    EXPECT_EQ(hex(ownAfter.color(QPalette::Active, U::ActiveBase)), "#141618");
    EXPECT_EQ(hex(userPalette(&plain).color(QPalette::Active, U::ActiveBase)), "#141618");
    EXPECT_EQ(hex(applicationColour(QPalette::Window)), "#EEEFF0");

    applyTheme(Theme::Light); // same theme: nothing happens
    EXPECT_EQ(own.themeChanges, 1);
    applyTheme(Theme::Dark);
}

TEST(PaletteTest, ColourGroupFollowsTheWidgetState)
{
    QLabel label;
    // The label is never shown, yet it counts as Active: for a widget, being enabled is enough
    // here. An option must also carry State_Active, or it is Inactive.
    EXPECT_EQ(colourGroup(&label), QPalette::Active);
    label.setEnabled(false);
    EXPECT_EQ(colourGroup(&label), QPalette::Disabled);
    QStyleOption option;
    option.state = QStyle::State_Enabled;
    EXPECT_EQ(colourGroup(&option), QPalette::Inactive);
    option.state |= QStyle::State_Active;
    EXPECT_EQ(colourGroup(&option), QPalette::Active);
}

TEST(PaletteTest, ToolTipTextsEscapePlainTextOnly)
{
    EXPECT_EQ(toolTipText("a < b"), "<qt>a &lt; b</qt>");
    // Text that is already rich keeps its markup; escaping it would show the tags to the user.
    EXPECT_EQ(toolTipText("<b>bold</b>"), "<qt><b>bold</b></qt>");
    const QString titled = toolTipWithTitle("Gain", "x < 1");
    EXPECT_TRUE(titled.contains("ts-detailed-tooltip"));
    EXPECT_TRUE(titled.contains("<th>Gain</th>"));
    EXPECT_TRUE(titled.contains("<td>x &lt; 1</td>"));
}

TEST(PaletteTest, ThemeChangeHandsTheSpreadsheetItsColours)
{
    const SpreadsheetStyle light = themePaletteColours(themedPalette(Theme::Light));
    EXPECT_EQ(hex(light.headerBase), "#E5E7E9");
    EXPECT_EQ(light.gridWidth, 2);
    EXPECT_EQ(hex(light.grid), "#3C4147");
    // An invalid colour marks an entry the theme leaves unset, as with textColours[7] below.
    EXPECT_FALSE(light.background.isValid());
    EXPECT_EQ(light.emptyCellBrushStyle, int(Qt::BDiagPattern));
    EXPECT_EQ(hex(light.cursorEditable), "#5CA3DA");
    EXPECT_EQ(hex(light.textColours[1]), "#9199A2"); // disabled cell text
    EXPECT_EQ(hex(light.textColours[3]), "#227CC2");
    EXPECT_FALSE(light.textColours[7].isValid());
    EXPECT_EQ(hex(light.baseColours[3]), "#E7EAEE");
    EXPECT_EQ(hex(light.aggregateRowBase), "#141618");
    // A selection of several cells is seen: its base differs from the plain and alternate rows'.
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        // Index 0 is the plain row, 2 the selection and 3 the alternate row.
        const SpreadsheetStyle style = themePaletteColours(themedPalette(theme));
        EXPECT_NE(style.baseColours[2], style.baseColours[0]);
        EXPECT_NE(style.baseColours[2], style.baseColours[3]);
        EXPECT_NE(style.baseColours[2], style.cursorEditable) << "the cursor stays visible on a selected cell";
    }

    // Going through Dark first makes the switch to Light a real change whatever theme was active,
    // so the shared style is refilled.
    applyTheme(Theme::Dark);
    applyTheme(Theme::Light);
    EXPECT_EQ(hex(sharedSpreadsheetStyle().headerBase), "#E5E7E9");
    applyTheme(Theme::Dark);
    EXPECT_EQ(hex(sharedSpreadsheetStyle().headerBase), "#212831");
}
