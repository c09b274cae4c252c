#pragma once
#include <QString>
#include <QStringList>

namespace ShowObjects {

// A new group's or gamma curve's name: base, a blank, "#" when the base ends
// in a digit, then the smallest number >= 1 not already used as the trailing
// number (or whole number) of an existing name.
QString makeUniqueName(const QString& base, const QStringList& existingNames);

}  // namespace ShowObjects
