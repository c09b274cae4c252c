#pragma once
// How a temperature stands against its type's limits; coloured by the user palette's
// Success, Warning and Error roles.
#include <QMetaType>

namespace Kel {
enum NotifyLevel : int { NoLevel = 0, NormalLevel = 1, WarningLevel = 2, ErrorLevel = 3 };
} // namespace Kel

Q_DECLARE_METATYPE(Kel::NotifyLevel)
