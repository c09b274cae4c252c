#include "crash_monitor/handoff_file.h"

#include <QDataStream>
#include <QIODevice>

namespace HandoffFile {
namespace {

constexpr quint32 kNullString = 0xFFFFFFFFu;
// Julian day, milliseconds, time specification.
constexpr qint64 kDateTimeMinimum = 8 + 4 + 1;

qint64 bytesLeft(const QDataStream &stream, const QByteArray &bytes)
{
    return qint64(bytes.size()) - stream.device()->pos();
}

// A string whose length is checked against what is left before anything is read.
bool readString(QDataStream &stream, const QByteArray &bytes, QString &out)
{
    if (bytesLeft(stream, bytes) < 4)
        return false;
    quint32 length = 0;
    const qint64 at = stream.device()->pos();
    stream >> length;
    if (length != kNullString && (length % 2 != 0 || qint64(length) > bytesLeft(stream, bytes)))
        return false;
    stream.device()->seek(at);
    stream >> out;
    return stream.status() == QDataStream::Ok;
}

} // namespace

bool write(QIODevice *device, const Facts &facts)
{
    QDataStream stream(device);
    stream << facts.dumpPath << facts.crashTime << facts.logLines;
    return stream.status() == QDataStream::Ok;
}

Facts read(QIODevice *device)
{
    return read(device->read(kReadLimit));
}

Facts read(const QByteArray &bytes)
{
    Facts facts;
    QDataStream stream(bytes);
    QString path;
    if (!readString(stream, bytes, path))
        return facts;
    facts.dumpPath = path;
    if (bytesLeft(stream, bytes) < kDateTimeMinimum)
        return facts;
    QDateTime time;
    stream >> time;
    if (stream.status() != QDataStream::Ok)
        return facts;
    facts.crashTime = time;

    if (bytesLeft(stream, bytes) < 4)
        return facts;
    qint32 count = 0;
    stream >> count;
    // Every string takes at least its 4-byte length, so the count cannot promise more
    // entries than the bytes left hold; nothing is reserved on the file's word.
    if (count < 0 || qint64(count) > bytesLeft(stream, bytes) / 4)
        return facts;
    QStringList lines;
    for (qint32 i = 0; i < count; ++i) {
        QString line;
        if (!readString(stream, bytes, line))
            return facts;
        lines << line;
    }
    facts.logLines = lines;
    return facts;
}

} // namespace HandoffFile
