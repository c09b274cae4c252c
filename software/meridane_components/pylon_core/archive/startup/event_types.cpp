/*
 * Hands out the program's own Qt event type numbers. Each accessor keeps its number in a
 * function-local static, so the first call registers it and later calls return the same value; an
 * initialiser at the end calls them all in turn at start-up. The numbers depend on registration
 * order, so they should not be stored or sent to another process.
 */
#include "pylon_core/archive/startup/event_types.h"

#include <QEvent>

namespace Pylon::EventTypes {

namespace {
int registered()
{
    // Qt returns -1 when no user event type is left.
    return QEvent::registerEventType();
}
} // namespace

int planViewEnter()
{
    static const int type = registered();
    return type;
}

int planViewLeave()
{
    static const int type = registered();
    return type;
}

int viewAutoScroll()
{
    static const int type = registered();
    return type;
}

int deviceNotification()
{
    static const int type = registered();
    return type;
}

int themeChange()
{
    static const int type = registered();
    return type;
}

int userPaletteChanged()
{
    static const int type = registered();
    return type;
}

int remoteControlAction()
{
    static const int type = registered();
    return type;
}

int videoEvent()
{
    static const int type = registered();
    return type;
}

namespace {
// Every type is taken before main, in this order, whoever asks first.
const bool takenAtStartUp = [] {
    for (int (*type)() : {planViewEnter, planViewLeave, viewAutoScroll, deviceNotification, themeChange,
                          userPaletteChanged, remoteControlAction, videoEvent})
        type();
    return true;
}();
} // namespace

} // namespace Pylon::EventTypes
