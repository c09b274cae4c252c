/*
 * Lets GoogleTest print these Qt values as text and dimensions when a comparison fails.
 */
#pragma once

// Readable failure messages for Qt values in these tests.

#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads belong in Qt's
// namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
inline void PrintTo(const QSize &s, std::ostream *os) { *os << "QSize(" << s.width() << 'x' << s.height() << ')'; }
QT_END_NAMESPACE
