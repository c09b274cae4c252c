#pragma once

#include <QByteArray>

namespace KelTest {

// `content` inside `depth` nested `name` elements that each declare `count` namespace prefixes:
// the reader with namespace processing walks all of them for every element below.
inline QByteArray nestedDeclarations(int depth, int count, const QByteArray &content,
                                     const QByteArray &name = "Notes")
{
    QByteArray open, close;
    for (int d = 0; d < depth; ++d) {
        open += "<" + name;
        for (int i = 0; i < count; ++i)
            open += " xmlns:p" + QByteArray::number(d) + "_" + QByteArray::number(i) + "=\"u\"";
        open += ">";
        close += "</" + name + ">";
    }
    return open + content + close;
}

} // namespace KelTest
