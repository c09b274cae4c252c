/*
 * Holds what the stream forms share: the base destructors, the two failure helpers and a list of
 * values attached to an input stream by index. The base place() returns an empty string, which
 * checkCount takes as no known position and so leaves out of its message.
 */
#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/stream_failures.h"

#include <QString>

#include <stdexcept>

namespace Archive {

InStream::~InStream() = default;

QString InStream::place() const
{
    return QString();
}
OutStream::~OutStream() = default;

void throwReadFailure()
{
    throw std::runtime_error("Error reading from file");
}

void throwWriteFailure(const QString &reason)
{
    // The fixed text stays the start of the message: the form close() already uses.
    if (reason.isEmpty())
        throw std::runtime_error("Error writing to file");
    throw std::runtime_error("Error writing to file: " + reason.toStdString());
}

void InStream::setUserData(int index, const QVariant &value)
{
    if (index < 0)
        return;
    // Grows on demand: index 3 on an empty list makes 4 entries, the first 3 being invalid
    // QVariants, the same as getUserData returns out of range.
    if (m_userData.size() <= index)
        m_userData.resize(index + 1);
    m_userData[index] = value;
}

QVariant InStream::getUserData(int index) const
{
    if (index < 0 || index >= m_userData.size())
        return QVariant();
    return m_userData.at(index);
}

} // namespace Archive
