#pragma once

#include <QString>

namespace Pylon {

// Human ordering of texts: digit runs compare by value ("file2" < "file10"); runs with a
// leading zero compare digit by digit as fractions. Returns -1, 0 or 1.
int naturalCompare(const QString &left, const QString &right, bool caseInsensitive);

inline bool naturalLessThan(const QString &left, const QString &right)
{
    return naturalCompare(left, right, true) < 0;
}

} // namespace Pylon
