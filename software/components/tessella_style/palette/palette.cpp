/*
 * Builds the dark and light colour sets and answers colour lookups for widgets, style options and
 * the spreadsheet. A theme's palette has a Qt half and a user half; the role-based functions pick
 * the half from the role, so callers need not know where a colour is stored. Widget lookups start
 * from the palette of the Style found, let a property on the widget replace the user half, and
 * then select the colour group from the widget's or option's state. The spreadsheet colours are
 * derived from a finished palette.
 */
#include "palette/palette.h"

#include "paint/colour_utils.h"
#include "spreadsheet/spreadsheet_style.h"
#include "style/style.h"

#include <QApplication>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

namespace Tessella {

namespace {

using U = UserPalette;

// The two tables below are filled by position, so the order of these members is the order of the
// strings. A member added or moved here needs the same change in both tables, or later colours
// shift to the wrong role without a compile error.
struct ThemeColours
{
    // QPalette roles, all groups
    QColor windowText, button, light, midlight, dark, mid, text, brightText, buttonText, base,
        window, shadow, highlight, highlightedText, link, linkVisited, alternateBase, toolTipBase,
        toolTipText, placeholderText;
    // Disabled group
    QColor disabledText, disabledLight;
};

const ThemeColours darkColours{
    "#FFFFFF", "#212831", "#C8CDD3", "#42484E", "#191A1A", "#181C21", "#FFFFFF", "#FFFFFF",
    "#FFFFFF", "#181C21", "#181C21", "#000000", "#227CC2", "#FFFFFF", "#5CA3DA", "#C8CDD3",
    "#212831", "#181C21", "#FFFFFF", "#C8CDD3", "#77808A", "#42484E"};
const ThemeColours lightColours{
    "#3C4147", "#E5E7E9", "#FBFBFB", "#F6F7F8", "#3C4147", "#EEEFF0", "#3C4147", "#FFFFFF",
    "#3C4147", "#EEEFF0", "#EEEFF0", "#000000", "#227CC2", "#FFFFFF", "#5CA3DA", "#77808A",
    "#FBFBFB", "#F6F7F8", "#3C4147", "#77808A", "#A9AFB6", "#A9AFB6"};

// User roles in all groups, in role order: Dark, Light.
const char *const userColours[U::NColourRoles][2] = {
    {"#FFFFFF", "#141618"}, {"#181C21", "#FFFFFF"}, {"#42484E", "#A9AFB6"}, {"#42484E", "#A9AFB6"},
    {"#C8CDD3", "#3C4147"}, {"#77808A", "#EEEFF0"}, {"#A0ABBB", "#E7EAEE"}, {"#FFFFFF", "#3C4147"},
    {"#181C21", "#3C4147"}, {"#212831", "#E5E7E9"}, {"#323A46", "#D0D5DD"}, {"#FFFFFF", "#3C4147"},
    {"#FFFFFF", "#9199A2"}, {"#181C21", "#FBFBFB"}, {"#212831", "#E5E7E9"}, {"#FFFFFF", "#3C4147"},
    {"#C8CDD3", "#A9AFB6"}, {nullptr, nullptr},     {"#212831", "#A9AFB6"}, {"#77808A", "#9199A2"},
    {"#212831", "#FBFBFB"}, {"#FFFFFF", "#F6F7F8"}, {"#0072FD", "#0072FD"}, {"#77808A", "#77808A"},
    {"#5CA3DA", "#5CA3DA"}, {"#10B981", "#10B981"}, {"#F59E0B", "#F59E0B"}, {"#EF4444", "#EF4444"},
};

// One user role's colour in the Disabled group for each theme. The entries take effect only where
// they differ from what the all-groups table has already set.
struct GroupOverride
{
    U::ColourRole role;
    const char *dark; // null: the role keeps its all-groups value
    const char *light;
};

// A null entry leaves one theme alone: ScrollBarControlBase gets its own disabled colour in the
// light theme, while the dark theme keeps the general one.
const GroupOverride disabledUserOverrides[] = {
    {U::AlternateHighlight, "#C8CDD3", "#FBFBFB"}, {U::ActiveText, "#77808A", "#A9AFB6"},
    {U::PanelFrame, "#42484E", "#A9AFB6"},         {U::CellText, "#292C33", "#9199A2"},
    {U::ViewItemText, "#77808A", "#9199A2"},       {U::ViewItemActiveText, "#77808A", "#F6F7F8"},
    {U::HeaderText, "#77808A", "#9199A2"},         {U::SliderBase, "#42484E", "#C8CDD3"},
    {U::ScrollBarControlBase, nullptr, "#C8CDD3"}, {U::ScrollBarControlFrame, "#42484E", "#C8CDD3"},
};

// Works from general to special: first every role gets one colour for all groups, then single
// groups are overwritten. The order matters, because setting a role for all groups afterwards
// would wipe out its Disabled and Inactive colours.
Palette buildPalette(bool light)
{
    const ThemeColours &c = light ? lightColours : darkColours;
    const int column = light ? 1 : 0;
    Palette palette;
    // This constructor takes only nine roles and works out others from them; the loop below then
    // sets the remaining roles to the theme's exact colours.
    palette.qt = QPalette(c.windowText, c.button, c.light, c.dark, c.mid, c.text, c.brightText,
                          c.base, c.window);
    const std::pair<QPalette::ColorRole, QColor> allGroups[] = {
        {QPalette::Midlight, c.midlight},       {QPalette::ButtonText, c.buttonText},
        {QPalette::Shadow, c.shadow},           {QPalette::Highlight, c.highlight},
        {QPalette::HighlightedText, c.highlightedText}, {QPalette::Link, c.link},
        {QPalette::LinkVisited, c.linkVisited}, {QPalette::AlternateBase, c.alternateBase},
        {QPalette::ToolTipBase, c.toolTipBase}, {QPalette::ToolTipText, c.toolTipText},
        {QPalette::PlaceholderText, c.placeholderText}};
    for (const auto &[role, colour] : allGroups)
        palette.qt.setColor(QPalette::All, role, colour);

    // The role number is the row index in userColours, so the rows must follow the ColourRole
    // enumeration. A null name, as in row 17, becomes a fully transparent brush instead of an
    // invalid colour.
    for (int role = 0; role < U::NColourRoles; ++role) {
        const char *name = userColours[role][column];
        palette.user.setBrush(role, QBrush(name ? QColor(name) : QColor(0, 0, 0, 0)));
    }

    // Faded colours are blended with the theme's Base colour, so they suit both the dark and the
    // light background.
    const QColor background = c.base;
    palette.qt.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    palette.qt.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
    palette.qt.setColor(QPalette::Disabled, QPalette::PlaceholderText, c.disabledText);
    palette.qt.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    palette.qt.setColor(QPalette::Disabled, QPalette::Light, c.disabledLight);
    palette.qt.setColor(QPalette::Disabled, QPalette::Highlight,
                        Pylon::blendColours(c.highlight, background, 0.3));

    for (const GroupOverride &o : disabledUserOverrides) {
        if (const char *name = light ? o.light : o.dark)
            palette.user.setColor(QPalette::Disabled, o.role, QColor(name));
    }
    // These three are blended from the table's all-groups colours, not read back from the palette,
    // so the result does not depend on earlier overrides. Disabled uses the ratio 0.3 for all
    // three and Inactive 0.8 for the two icon roles; Active keeps the plain colour.
    const QColor indicator(userColours[U::IndicatorBase][column]);
    const QColor arrow(userColours[U::ArrowIconBase][column]);
    const QColor menu(userColours[U::MenuIconBase][column]);
    palette.user.setColor(QPalette::Disabled, U::IndicatorBase, Pylon::blendColours(indicator, background, 0.3));
    palette.user.setColor(QPalette::Disabled, U::ArrowIconBase, Pylon::blendColours(arrow, background, 0.3));
    palette.user.setColor(QPalette::Disabled, U::MenuIconBase, Pylon::blendColours(menu, background, 0.3));
    palette.user.setColor(QPalette::Inactive, U::ArrowIconBase, Pylon::blendColours(arrow, background, 0.8));
    palette.user.setColor(QPalette::Inactive, U::MenuIconBase, Pylon::blendColours(menu, background, 0.8));
    return palette;
}

// Current is not a group with colours of its own, so it is reported as -1 and the caller puts the
// user palette's selected group in its place.
int groupIndex(QPalette::ColorGroup group)
{
    return group == QPalette::Current ? -1 : int(group);
}

// Follows the proxy chain until it meets a Style. QStyle::proxy returns the style itself when
// nothing wraps it, which ends the search with null. A null argument also gives null.
const Style *findStyle(const QStyle *style)
{
    while (style) {
        if (const auto *own = qobject_cast<const Style *>(style))
            return own;
        const QStyle *next = style->proxy();
        if (next == style)
            return nullptr;
        style = next;
    }
    return nullptr;
}

// Stands in for the user half when no Style is found; callers copy it before they select a group.
const UserPalette &emptyUserPalette()
{
    static const UserPalette empty(static_cast<const QStyle *>(nullptr));
    return empty;
}

} // namespace

// The theme is resolved first, and any result other than Light gives the dark colours.
Palette themedPalette(Theme theme)
{
    return buildPalette(resolveTheme(theme) == Theme::Light);
}

QBrush paletteBrush(const Palette &palette, QPalette::ColorGroup group, PaletteRole role)
{
    // QPalette understands Current by itself, but the user half is asked for a definite group, so
    // Current is replaced by the one selected in it.
    if (role.isUserRole())
        return palette.user.brush(group == QPalette::Current ? palette.user.currentColorGroup() : int(group),
                                  role.userRole());
    return palette.qt.brush(group, role.qtRole());
}

QColor paletteColour(const Palette &palette, PaletteRole role)
{
    if (role.isUserRole())
        return palette.user.color(role.userRole());
    return palette.qt.color(QPalette::Current, role.qtRole());
}

QColor paletteColour(const Palette &palette, QPalette::ColorGroup group, PaletteRole role)
{
    return paletteBrush(palette, group, role).color();
}

void setPaletteColour(Palette &palette, PaletteRole role, const QColor &colour)
{
    if (role.isUserRole())
        palette.user.setColor(role.userRole(), colour);
    else
        palette.qt.setColor(QPalette::All, role.qtRole(), colour);
}

void setPaletteColour(Palette &palette, QPalette::ColorGroup group, PaletteRole role, const QColor &colour)
{
    if (role.isUserRole()) {
        // With Current, only the group selected in the user palette at this moment changes;
        // selecting another group later does not carry the colour over.
        const int index = groupIndex(group);
        palette.user.setColor(index < 0 ? palette.user.currentColorGroup() : index, role.userRole(), colour);
    } else
        palette.qt.setColor(group, role.qtRole(), colour);
}

// The reference points into the running style, so it must not be kept across a change of
// application style, which deletes the old one. The fallback is built once and lives until the
// program ends.
const Palette &applicationPalette()
{
    if (const Style *style = findStyle(QApplication::style()))
        return style->palette();
    static const Palette fallback{QPalette(), UserPalette(static_cast<const QStyle *>(nullptr))};
    return fallback;
}

QColor applicationColour(PaletteRole role)
{
    return paletteColour(applicationPalette(), role);
}

// Tells three cases apart: a null object or an unset property gives nullopt, a usable value gives
// that palette, and a value of an unrelated type gives a default palette. The last case still
// counts as set, so optionUserPalette uses it in place of the style's palette.
std::optional<UserPalette> userPaletteProperty(const QObject *object, const char *name)
{
    const QVariant value = object ? object->property(name) : QVariant();
    if (!value.isValid())
        return std::nullopt;
    if (value.userType() == qMetaTypeId<UserPalette>())
        return value.value<UserPalette>();
    // QVariant::convert changes the variant in place, so it works on a copy.
    QVariant converted = value;
    if (converted.convert(qMetaTypeId<UserPalette>()))
        return converted.value<UserPalette>();
    return UserPalette();
}

UserPalette optionUserPalette(const QStyle *style, const QStyleOption *option, const QWidget *widget)
{
    // A style object that is not a widget makes the cast yield null; the colour group then comes
    // from the option's state flags.
    if (!widget && option)
        widget = qobject_cast<const QWidget *>(option->styleObject);
    const Style *own = findStyle(style);
    if (widget) {
        UserPalette result = own ? own->palette().user : emptyUserPalette();
        // A stored palette replaces the style's completely, with no merging of single roles. Its
        // own selected group does not survive either, since the widget's state sets it next.
        if (auto stored = userPaletteProperty(widget, kUserPaletteProperty))
            result = *stored;
        result.setCurrentColorGroup(colourGroup(widget));
        return result;
    }
    UserPalette result = own ? own->palette().user : emptyUserPalette();
    // With neither a widget nor an option there is no state to read, so the Active colours are
    // used.
    result.setCurrentColorGroup(option ? colourGroup(option) : QPalette::Active);
    return result;
}

// A null widget gives the application style's palette with the Active group.
UserPalette userPalette(const QWidget *widget)
{
    return optionUserPalette(widget ? widget->style() : QApplication::style(), nullptr, widget);
}

QPalette::ColorGroup colourGroup(const QWidget *widget)
{
    if (!widget->isEnabled())
        return QPalette::Disabled;
    // A widget that is not yet shown counts as active, so something rendered before its window
    // appears does not get the Inactive colours. Disabled is tested first and wins over both.
    if (widget->isVisible() && !widget->isActiveWindow())
        return QPalette::Inactive;
    return QPalette::Active;
}

QPalette::ColorGroup colourGroup(const QStyleOption *option)
{
    // Reads the state recorded in the option instead of asking a widget, so drawing follows the
    // flags the caller set. Disabled again wins: an option with State_Active but without
    // State_Enabled gives Disabled.
    if (!(option->state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option->state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// Copies the palette's colours into a plain structure, so a later change to the palette does not
// reach it; it has to be made again after a theme change. Groups are named explicitly, which makes
// the result independent of the group selected in the palette.
SpreadsheetStyle themePaletteColours(const Palette &palette)
{
    const UserPalette &u = palette.user;
    const QPalette &q = palette.qt;
    constexpr int A = QPalette::Active, D = QPalette::Disabled;
    SpreadsheetStyle s;
    s.headerBase = u.color(A, U::HeaderBase);
    s.headerBaseDisabled = u.color(D, U::HeaderBase);
    s.headerText = u.color(A, U::HeaderText);
    s.headerTextDisabled = u.color(D, U::HeaderText);
    s.gridWidth = 2;
    s.grid = u.color(A, U::TableGrid);
    s.gridDisabled = u.color(D, U::TableGrid);
    s.background = QColor();
    s.backgroundBrushStyle = 1;
    s.emptyCell = QColor("#C8CDD3");
    s.emptyCellBrushStyle = 12;
    s.cursorWidth = 1;
    s.cursorEditable = u.color(A, U::AlternateHighlight);
    s.cursorReadOnly = q.color(QPalette::Active, QPalette::Highlight);
    // In a palette from buildPalette the Inactive highlight equals the Active one, because only
    // the Disabled highlight is blended there.
    s.cursorUnfocused = q.color(QPalette::Inactive, QPalette::Highlight);
    s.cursorDisabled = q.color(QPalette::Disabled, QPalette::Highlight);
    s.highlight = q.color(QPalette::Active, QPalette::Highlight);
    // Both colour lists are filled by position, so their order is part of the contract with the
    // code that reads them. Entries written as literals are the same in both themes.
    s.textColours = {u.color(A, U::CellText), u.color(D, U::CellText), u.color(A, U::CellText),
                     QColor("#227CC2"), QColor("#059669"), QColor("#D97706"), QColor("#DC2626"), QColor()};
    // Selected cells lie on the cell base tinted a third of the way to the highlight: on the cell
    // base alone a selection of several cells could not be seen, and the full highlight would
    // hide the cursor drawn in it.
    const QColor cell = u.color(A, U::CellBase);
    const QColor tint = q.color(QPalette::Active, QPalette::Highlight);
    // Each channel is two parts cell base and one part highlight: 30 and 120 give (60 + 120) / 3 =
    // 60. The alpha is left out, so the result is opaque even if an input is not.
    const QColor selected = QColor::fromRgbF((2 * cell.redF() + tint.redF()) / 3, (2 * cell.greenF() + tint.greenF()) / 3,
                                             (2 * cell.blueF() + tint.blueF()) / 3);
    s.baseColours = {cell, u.color(D, U::CellBase), selected,
                     u.color(A, U::CellAltBase), QColor("#42484E"), QColor("#34D399"),
                     QColor("#FBBF24"), QColor("#F87171")};
    s.dark = q.color(QPalette::Active, QPalette::Dark);
    s.aggregateRowBase = u.color(A, U::ActiveBase);
    s.aggregateRowText = u.color(A, U::ActiveText);
    return s;
}

} // namespace Tessella
