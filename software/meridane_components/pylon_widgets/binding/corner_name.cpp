/*
 * Maps a corner number to its display name, translating at each call, so a caller that keeps the
 * text has to ask again after a language change.
 */
#include "binding/corner_name.h"

#include <QCoreApplication>

namespace Pylon {

QString cornerName(int corner)
{
    switch (corner) {
    case TopLeftCorner: return QCoreApplication::translate("Pylon::Corner", "Top Left");
    case TopRightCorner: return QCoreApplication::translate("Pylon::Corner", "Top Right");
    case BottomLeftCorner: return QCoreApplication::translate("Pylon::Corner", "Bottom Left");
    default: return QCoreApplication::translate("Pylon::Corner", "Bottom Right");
    }
}

} // namespace Pylon
