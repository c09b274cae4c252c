#include "support/private_home.h"

#include <QDir>
#include <QFile>

namespace KelTest {

void usePrivateHome(const QString &home, const QStringList &extra)
{
    for (const QString &folder : QStringList{"config", "data", "run", "tmp"} + extra)
        QDir().mkpath(home + QLatin1Char('/') + folder);
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toUtf8());
    // A private temporary folder also gives the program a shared block of its own.
    qputenv("TMPDIR", (home + QStringLiteral("/tmp")).toUtf8());
}

} // namespace KelTest
