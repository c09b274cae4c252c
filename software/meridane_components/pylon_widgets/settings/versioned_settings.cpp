#include "settings/versioned_settings.h"

#include "pylon_core/file/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using Pylon::SoftwareVersion;

const char *const VersionedSettings::kInheritsKey = "InheritsOlderVersions";
const char *const VersionedSettings::kClearKey = "ClearSettingsOnStartup";

namespace {

bool hasNumbers(const SoftwareVersion &v)
{
    return v.major != 0 || v.minor != 0 || v.patch != 0;
}

// What stands at the lock file the store writes through, when it is no file: any such thing,
// a folder included, holds the lock for good.
QString lockRefusal(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0)
        return QString();
    if (S_ISLNK(named.st_mode) && ::stat(native.constData(), &named) != 0)
        return QString(); // a link that leads nowhere is a stale lock, replaced as one
    if (S_ISREG(named.st_mode))
        return QString();
    return QCoreApplication::translate("RegularFile", "It is %1, not a file").arg(Pylon::fileKindName(named.st_mode));
}

} // namespace

QString VersionedSettings::refusalOf(const QString &path)
{
    const QString lock = path + QStringLiteral(".lock");
    const QString fileKind = Pylon::specialFileRefusal(path);
    const QString lockKind = fileKind.isEmpty() ? lockRefusal(lock) : QString();
    if (!fileKind.isEmpty())
        return tr("the file %1 cannot be used: %2").arg(QDir::toNativeSeparators(path), fileKind);
    if (!lockKind.isEmpty())
        return tr("the file %1 cannot be used: %2").arg(QDir::toNativeSeparators(lock), lockKind);
    return QString();
}

VersionedSettings::VersionedSettings(const QString &organisation, const QString &application,
                                     const SoftwareVersion &version, QObject *parent)
    : QObject(parent)
    , m_version(version)
{
    // QSettings opens its files as it is made, and writes through a lock file beside the store's
    // own, so that a FIFO (or a link to one) at either would hold the start or the end for good,
    // and a folder at the lock holds every write. Both are judged first, where the store looks
    // for them on this platform (the XDG configuration folder); the store is made on that one
    // file alone, as the organisation-wide and system-wide files it would also read are no
    // operator's to judge. One that cannot be used leaves the store to a private folder for this
    // run, and the start says why nothing set is kept.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(organisation + QLatin1Char('/') + application + QStringLiteral(".conf"));
    m_refusal = refusalOf(path);
    if (m_refusal.isEmpty()) {
        m_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    } else {
        m_scratch = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<QSettings>(m_scratch->filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
    }
    if (hasNumbers(m_version))
        m_versionGroup = SoftwareVersion::toString(m_version, true);
    listOlderVersions();
    applyResetRequest();
}

VersionedSettings::~VersionedSettings() = default;

QString VersionedSettings::keepProblem()
{
    if (!m_refusal.isEmpty()) {
        m_store->sync();
        return m_refusal;
    }
    // The store replaces its file through a new one beside it: the folder must take files.
    const QFileInfo file(m_store->fileName());
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder))
        return tr("the folder %1 cannot be made").arg(folder);
    if (!QFileInfo(folder).isWritable())
        return tr("the folder %1 cannot be written").arg(folder);
    if (file.exists() && !file.isWritable())
        return tr("the file %1 cannot be written").arg(file.absoluteFilePath());
    m_store->sync();
    if (m_store->status() == QSettings::AccessError)
        return tr("the file %1 cannot be written").arg(file.absoluteFilePath());
    return {};
}

bool VersionedSettings::isOlder(const SoftwareVersion &a, const SoftwareVersion &b)
{
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    if (a.patch != b.patch)
        return a.patch < b.patch;
    if (a.kind() != b.kind())
        return a.kind() > b.kind();
    return a.tagNumber() < b.tagNumber();
}

void VersionedSettings::listOlderVersions()
{
    m_olderVersions.clear();
    if (!hasNumbers(m_version))
        return;
    const QStringList groups = m_store->childGroups();
    for (const QString &group : groups) {
        const SoftwareVersion parsed = SoftwareVersion::parse(group);
        if (!hasNumbers(parsed) || !isOlder(parsed, m_version))
            continue;
        if (m_olderVersions.count(parsed) != 0)
            continue; // the first group found for a version wins
        OlderGroup entry;
        entry.name = SoftwareVersion::toString(parsed, true);
        const QVariant inherits = m_store->value(versionedKey(QLatin1String(kInheritsKey), entry.name));
        if (!inherits.isNull())
            entry.inherits = inherits.toBool();
        m_olderVersions.emplace(parsed, entry);
    }
}

void VersionedSettings::applyResetRequest()
{
    const QVariant request = m_store->value(versionedKey(QLatin1String(kClearKey)));
    if (request.isNull() || !request.toBool())
        return;
    // clear() ignores the open group and empties the whole store, every version included.
    m_store->beginGroup(m_versionGroup);
    m_store->clear();
    m_store->endGroup();
    m_store->setValue(versionedKey(QLatin1String(kClearKey)), false);
    m_store->setValue(versionedKey(QLatin1String(kInheritsKey)), false);
}

QString VersionedSettings::versionedKey(const QString &key, const QString &group) const
{
    if (!group.isEmpty())
        return group + QLatin1Char('/') + key;
    if (m_versionGroup.isEmpty())
        return key;
    return m_versionGroup + QLatin1Char('/') + key;
}

QVariant VersionedSettings::value(const QString &key, const QVariant &defaultValue, bool inherit)
{
    const QString ownKey = versionedKey(key);
    QVariant result = m_store->value(ownKey);
    if (result.isNull() && inherit) {
        for (const auto &entry : m_olderVersions) {
            const QVariant older = m_store->value(versionedKey(key, entry.second.name));
            if (!older.isNull()) {
                m_store->setValue(ownKey, older);
                result = older;
                break;
            }
            if (!entry.second.inherits)
                break;
        }
    }
    return result.isNull() ? defaultValue : result;
}

void VersionedSettings::setValue(const QString &key, const QVariant &value)
{
    m_store->setValue(versionedKey(key), value);
}

void VersionedSettings::remove(const QString &key, bool alsoOlder)
{
    m_store->remove(versionedKey(key));
    if (!alsoOlder)
        return;
    for (const auto &entry : m_olderVersions)
        m_store->remove(versionedKey(key, entry.second.name));
}
