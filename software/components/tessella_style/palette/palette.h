#pragma once

// A theme's complete colour set (QPalette plus the user roles) and how widgets and drawing
// code read it.

#include "palette/user_palette.h"
#include "theme/theme.h"

#include <QPalette>

#include <optional>
#include <variant>

class QObject;
class QStyle;
class QStyleOption;
class QWidget;

struct SpreadsheetStyle;

namespace Tessella {

struct Palette
{
    QPalette qt;
    UserPalette user;
};

// Either a QPalette role or one of the user roles.
class PaletteRole
{
public:
    PaletteRole(QPalette::ColorRole role) : m_role(role) {}
    PaletteRole(UserPalette::ColourRole role) : m_role(role) {}
    bool isUserRole() const { return std::holds_alternative<UserPalette::ColourRole>(m_role); }
    QPalette::ColorRole qtRole() const { return std::get<QPalette::ColorRole>(m_role); }
    UserPalette::ColourRole userRole() const { return std::get<UserPalette::ColourRole>(m_role); }

private:
    std::variant<QPalette::ColorRole, UserPalette::ColourRole> m_role;
};

Palette themedPalette(Theme theme);

QBrush paletteBrush(const Palette &palette, QPalette::ColorGroup group, PaletteRole role);
QColor paletteColour(const Palette &palette, PaletteRole role);
QColor paletteColour(const Palette &palette, QPalette::ColorGroup group, PaletteRole role);
void setPaletteColour(Palette &palette, PaletteRole role, const QColor &colour);
void setPaletteColour(Palette &palette, QPalette::ColorGroup group, PaletteRole role, const QColor &colour);

// The running style's palette, or a default one when the program's style is not installed.
const Palette &applicationPalette();
QColor applicationColour(PaletteRole role);

// The widget's own user palette (its "tsl_user_palette" value), else its style's, with the
// colour group following the widget's state.
UserPalette userPalette(const QWidget *widget);
UserPalette optionUserPalette(const QStyle *style, const QStyleOption *option, const QWidget *widget);
std::optional<UserPalette> userPaletteProperty(const QObject *object, const char *name);

QPalette::ColorGroup colourGroup(const QWidget *widget);
QPalette::ColorGroup colourGroup(const QStyleOption *option);

// The spreadsheet's colours for a theme palette.
SpreadsheetStyle themePaletteColours(const Palette &palette);

} // namespace Tessella
