/*
 * Casts the numbers Pylon::EventTypes gives for a theme change and a user-palette change to QEvent
 * types; ThemeChangeEvent also carries its theme.
 */
#include "events/style_events.h"

#include "pylon_core/archive/startup/event_types.h"

namespace Tessella {

ThemeChangeEvent::ThemeChangeEvent(Theme theme)
    : QEvent(eventType())
    , m_theme(theme)
{
}

QEvent::Type ThemeChangeEvent::eventType()
{
    return QEvent::Type(Pylon::EventTypes::themeChange());
}

QEvent::Type userPaletteChangeEventType()
{
    return QEvent::Type(Pylon::EventTypes::userPaletteChanged());
}

} // namespace Tessella
