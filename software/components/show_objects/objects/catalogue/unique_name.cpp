/*
 * Builds a name for a new item from a base text and the lowest free number.
 */
#include "show_objects/objects/catalogue/unique_name.h"

#include <QRegularExpression>

#include <set>

namespace ShowObjects {

QString makeUniqueName(const QString& base, const QStringList& existingNames)
{
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]+$"));
    // A number counts whatever text stands before it: with "Group 1" and "Wash 2" taken, base
    // "Group" gives "Group 3".
    std::set<qulonglong> used;
    for (const QString& name : existingNames) {
        const QRegularExpressionMatch m = trailingDigits.match(name);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qulonglong n = m.captured(0).toULongLong(&ok);
        if (ok)  // numbers too long for 64 bits cannot collide with a small free one
            used.insert(n);
    }
    qulonglong n = 1;
    while (used.count(n))
        ++n;
    // Keeps the base's own digits apart from the new number: "Par 64" becomes "Par 64 #1".
    const bool baseEndsInDigit = !base.isEmpty() && base.back().isDigit();
    return base + QLatin1Char(' ') + (baseEndsInDigit ? QStringLiteral("#") : QString()) + QString::number(n);
}

}  // namespace ShowObjects
