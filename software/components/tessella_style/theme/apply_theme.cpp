/*
 * Switches the running application to a theme, with g_applied as the memory that makes a repeated
 * request cheap. Widgets are told last, so their handlers already find the new style, fonts and
 * search paths in place.
 */
#include "theme/apply_theme.h"

#include "events/style_events.h"
#include "fonts/fonts.h"
#include "icons/style_icons.h"
#include "palette/palette.h"
#include "spreadsheet/spreadsheet.h"
#include "style/style.h"

#include <QApplication>
#include <QDir>
#include <QToolTip>

// Q_INIT_RESOURCE does not work inside a namespace, hence a function at global scope.
static void initStyleResources()
{
    Q_INIT_RESOURCE(tessella_style);
    Q_INIT_RESOURCE(tessella_style_themed);
}

namespace Tessella {

namespace {
Theme g_applied = Theme::System;
}

void registerResources()
{
    static const bool registered = (initStyleResources(), true);
    Q_UNUSED(registered)
}

Theme appliedTheme()
{
    return g_applied;
}

Theme applyTheme(Theme theme)
{
    registerResources();
    const Theme resolved = resolveTheme(theme);
    // resolveTheme never turns System into System, so the initial g_applied cannot stop the first
    // call.
    if (resolved == g_applied)
        return resolved;
    g_applied = resolved;
    clearIconCaches();
    QDir::setSearchPaths(QStringLiteral("tessella"), themeSearchPaths(resolved));
    auto *style = new Style(themedPalette(resolved));
    QApplication::setStyle(style);
    QApplication::setFont(font(Default));
    QToolTip::setPalette(style->standardPalette());
    QToolTip::setFont(font(ToolTip));
    Spreadsheet::setStyle(themePaletteColours(style->palette()));
    for (QWidget *widget : QApplication::allWidgets()) {
        ThemeChangeEvent event(resolved);
        QCoreApplication::sendEvent(widget, &event);
    }
    return resolved;
}

} // namespace Tessella
