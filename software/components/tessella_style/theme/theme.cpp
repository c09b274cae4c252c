/*
 * Turns a theme choice into something usable: a concrete Dark or Light, a translated name or
 * resource folders. Search paths go through resolveTheme, so System is accepted there too.
 */
#include "theme/theme.h"

#include "platform/desktop_colour_scheme.h"

#include <QCoreApplication>

namespace Tessella {

Theme resolveTheme(Theme theme)
{
    return theme == Theme::System ? systemTheme() : theme;
}

Theme systemTheme()
{
    // Case and surrounding blanks do not matter, so " Dark " counts as dark; an unrecognised value
    // falls through to the desktop's scheme.
    const QByteArray forced = qgetenv("TESSELLA_THEME").trimmed().toLower();
    if (forced == "dark")
        return Theme::Dark;
    if (forced == "light")
        return Theme::Light;
    switch (Platform::desktopColourScheme()) {
    case Platform::ColourScheme::Light:
        return Theme::Light;
    case Platform::ColourScheme::Dark:
    case Platform::ColourScheme::Unknown:
        break;
    }
    return Theme::Dark;
}

QString themeName(Theme theme)
{
    switch (theme) {
    case Theme::System:
        return QCoreApplication::translate("Theme", "System");
    case Theme::Dark:
        return QCoreApplication::translate("Theme", "Dark");
    case Theme::Light:
        return QCoreApplication::translate("Theme", "Light");
    }
    return QString();
}

QStringList themeSearchPaths(Theme theme)
{
    // Folders are searched in order, so a file in the root hides a themed one of the same name.
    return {QStringLiteral(":/"),
            resolveTheme(theme) == Theme::Light ? QStringLiteral(":/light") : QStringLiteral(":/dark")};
}

} // namespace Tessella
