#pragma once

// The program's three themes and how the System theme becomes Dark or Light.

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Tessella {

enum class Theme : uint8_t { System = 0, Dark = 1, Light = 2 };

// The theme itself, or for System the desktop's choice.
Theme resolveTheme(Theme theme);

// TESSELLA_THEME=dark|light when set, else the desktop's colour scheme from the settings
// portal on the session bus, else Dark. Read again on every call.
Theme systemTheme();

// Translated name (context "Theme"); empty for values outside the enum.
QString themeName(Theme theme);

// ":/" first, then the resolved theme's own folder.
QStringList themeSearchPaths(Theme theme);

} // namespace Tessella

Q_DECLARE_METATYPE(Tessella::Theme)
