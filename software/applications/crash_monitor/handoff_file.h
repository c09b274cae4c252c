#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;

// What the monitor tells the reporter about a crash: a Qt data stream (default version,
// big-endian) of the dump path, the monitor's local time when it handled the dump, and a
// list of log lines. No header or trailer.
namespace HandoffFile {

struct Facts {
    QString dumpPath;
    QDateTime crashTime;
    QStringList logLines;
};

// Larger files are not hand-off files; the reader looks at no more than this.
constexpr qint64 kReadLimit = 16 * 1024 * 1024;

bool write(QIODevice *device, const Facts &facts);

// Reads what is there: a file that ends early leaves the fields read so far, and a log
// list that is cut or corrupt is empty. Never reads past the bytes it has, whatever the
// counts and lengths in them claim.
Facts read(QIODevice *device);
Facts read(const QByteArray &bytes);

} // namespace HandoffFile
