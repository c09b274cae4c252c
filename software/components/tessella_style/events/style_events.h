#pragma once

// Events the style sends: a theme change to every widget, and a user-palette change to a
// widget whose own user palette was replaced by a re-polish.

#include "theme/theme.h"

#include <QEvent>

namespace Tessella {

class ThemeChangeEvent : public QEvent
{
public:
    explicit ThemeChangeEvent(Theme theme);
    static QEvent::Type eventType();
    Theme theme() const { return m_theme; }

private:
    Theme m_theme;
};

// The type of the plain QEvent sent as "user palette changed".
QEvent::Type userPaletteChangeEventType();

} // namespace Tessella
