/*
 * Gives GoogleTest short text for Qt values and type keys in failure messages, such as 24x12 for a
 * size, through PrintTo overloads that stay in the global namespace because GoogleTest looks them
 * up in the namespace of the value's type.
 */
#pragma once

// Readable failure output for the Qt values the tests compare.

#include "fixture_library/fixture_type_key.h"

#include <QSize>
#include <QSizeF>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

inline void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << 'x' << size.height();
}

inline void PrintTo(const QSizeF &size, std::ostream *os)
{
    *os << size.width() << 'x' << size.height();
}

inline void PrintTo(const QPointF &point, std::ostream *os)
{
    *os << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const FixtureTypeKey &key, std::ostream *os)
{
    *os << key.toString().toStdString();
}
