#include "events/style_events.h"

namespace Tessella {

ThemeChangeEvent::ThemeChangeEvent(Theme theme)
    : QEvent(eventType())
    , m_theme(theme)
{
}

QEvent::Type ThemeChangeEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QEvent::Type userPaletteChangeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace Tessella
