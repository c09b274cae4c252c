#pragma once

#include <QByteArray>
#include <QString>

// Reads the regular file at `path` whole when it holds at most `limit` bytes. Anything else
// (a device such as /dev/zero, a FIFO, a socket, a folder, a larger file) is refused
// without waiting for a writer and without reading past the limit: false, with `error`
// saying why.
bool readRegularFile(const QString &path, qint64 limit, QByteArray *bytes, QString *error);
