/*
 * Turns an anchor number into its translated name, using the number as an index into a fixed
 * table.
 */
#include "rotation_anchor.h"

#include <QCoreApplication>

namespace Kel {

QString rotationAnchorName(int anchor)
{
    // The order must match the enum values: 3 is Center, for instance. The macro only marks the
    // texts; translation happens on each call.
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("RotationAnchor", "Bottom"),     QT_TRANSLATE_NOOP("RotationAnchor", "Bottom-Left"),
        QT_TRANSLATE_NOOP("RotationAnchor", "Bottom-Right"), QT_TRANSLATE_NOOP("RotationAnchor", "Center"),
        QT_TRANSLATE_NOOP("RotationAnchor", "Left"),       QT_TRANSLATE_NOOP("RotationAnchor", "Right"),
        QT_TRANSLATE_NOOP("RotationAnchor", "Top"),        QT_TRANSLATE_NOOP("RotationAnchor", "Top-Left"),
        QT_TRANSLATE_NOOP("RotationAnchor", "Top-Right"),
    };
    if (anchor < 0 || anchor > TopRight)
        return QString();
    return QCoreApplication::translate("RotationAnchor", names[anchor]);
}

} // namespace Kel
