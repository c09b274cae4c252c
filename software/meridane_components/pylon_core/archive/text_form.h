#pragma once
// Pieces of the text form that its reader and its writer share.

#include <QString>

#include <charconv>

namespace Archive::TextForm {

// The line before the stream's version line, up to the caller data.
inline const QString &streamDataPrefix()
{
    static const QString prefix = QStringLiteral("<StreamData version=\"");
    return prefix;
}

// The stream's last line.
inline const QString &closeLine()
{
    static const QString line = QStringLiteral("</ArchiveStream>\n");
    return line;
}

// A number in its shortest exact decimal form, whatever the locale.
template <typename T>
QString numberText(T value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

} // namespace Archive::TextForm
