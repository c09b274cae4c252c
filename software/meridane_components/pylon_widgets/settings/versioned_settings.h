#pragma once

#include "pylon_core/version/software_version.h"

#include <QObject>
#include <QTemporaryDir>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>

// The program's per-user settings store. Every key lives in a group named after the running
// program's version, so that each installed version keeps settings of its own; a key the
// running version lacks is read from the groups of older versions and copied forward.
class VersionedSettings : public QObject
{
    Q_OBJECT
public:
    VersionedSettings(const QString &organisation, const QString &application,
                      const Pylon::SoftwareVersion &version, QObject *parent = nullptr);
    ~VersionedSettings() override;

    // With inherit, a key absent from this version's group is looked up in older groups,
    // newest first, and copied forward when found.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant(), bool inherit = true);
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key, bool alsoOlder = true);
    // Writes what changed to the file now, for values that must outlive a crash.
    void sync() { m_store->sync(); }
    // Why what is set here cannot outlive the program (its folder or file cannot be written),
    // after writing what changed; empty when it can.
    QString keepProblem();

    // True when a is an older version than b: major, minor, patch, then the build kind
    // (release newer than candidate, newer than beta, newer than debug), then the tag number.
    static bool isOlder(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b);

    // Store key names for tests and tools that look at the file itself.
    static const char *const kInheritsKey;
    static const char *const kClearKey;

private:
    struct OlderGroup {
        QString name;
        bool inherits = true;
    };
    struct NewestFirst {
        bool operator()(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b) const
        {
            return isOlder(b, a);
        }
    };

    // Why the store's file at `path`, or the lock file beside it, cannot be used; empty when both can.
    static QString refusalOf(const QString &path);
    QString versionedKey(const QString &key, const QString &group = QString()) const;
    void listOlderVersions();
    void applyResetRequest();

    // Why the user's settings file is not used (it or its lock file is a FIFO, a device or a link
    // to one, or the lock a folder); empty when it is. Without it the store lives in m_scratch and ends with the program.
    QString m_refusal;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QSettings> m_store;
    Pylon::SoftwareVersion m_version;
    QString m_versionGroup;
    std::map<Pylon::SoftwareVersion, OlderGroup, NewestFirst> m_olderVersions;
};
