/*
 * Loads the controller settings at construction, fills in what is unset and writes the result
 * back. Afterwards callers edit a clone from copy() and hand it to store(), which saves the file
 * before replacing the held object. One mutex guards both steps.
 */
#include "edmx/edmx_common/controller_settings_cache.h"

#include "edmx/edmx_common/network_helpers.h"

#include <QDir>
#include <QRecursiveMutex>

namespace {
// Shared by every cache object, and recursive because the constructor calls store() while already
// holding it.
QRecursiveMutex& cacheMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}
} // namespace

ControllerSettingsCache::ControllerSettingsCache(std::shared_ptr<ControllerSettingsFile> file,
                                                 const QString& documentsFolder, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_path(QDir(documentsFolder).filePath(fileName()))
{
    {
        QMutexLocker lock(&cacheMutex());
        m_held = m_file->load(m_path, ArchiveVersion);
        m_createdNew = !m_held;
        if (m_createdNew)
            store(m_file->createDefault(), ArchiveVersion);
    }

    ControllerSettingsPtr c = copy();
    if (!c)
        return; // not even the defaults could be stored: nothing is held
    c->setEdmxDhcpEnabled(false);
    // Unset values are recognised in the held object, while the edits go to the clone and take
    // effect only when stored.
    if (m_held->artNetProtocolId() == 0xFF)
        c->setArtNetProtocolId(4);
    if (m_held->edmxIpAddress() == 0) {
        c->setEdmxIpAddress(defaultEdmxAddress());
        // A mask that is already set survives even when the address is replaced by the default.
        if (c->edmxSubnetMask() == 0)
            c->setEdmxSubnetMask(defaultEdmxSubnetMask());
    }
    if (m_createdNew) {
        m_createdNew = false;
        ControllerSettingsPtr masked = copy();
        masked->setEdmxSubnetMask(0xFF000000u);
        store(masked, ArchiveVersion);
        emit controllerSettingsChanged();
    }
    store(c, ArchiveVersion);
    emit controllerSettingsChanged();
}

ControllerSettingsCache::~ControllerSettingsCache() = default;

ControllerSettingsPtr ControllerSettingsCache::copy() const
{
    QMutexLocker lock(&cacheMutex());
    if (!m_held)
        return nullptr;
    return ControllerSettingsPtr(m_held->clone());
}

bool ControllerSettingsCache::store(const ControllerSettingsPtr& settings, int version)
{
    QMutexLocker lock(&cacheMutex());
    // Saving comes first, so a failed write leaves the held settings as they were.
    if (!settings || !m_file->save(m_path, *settings, version))
        return false;
    m_held = ControllerSettingsPtr(settings->clone()); // later edits of the caller's copy stay out
    return true;
}

void ControllerSettingsCache::storeAndNotify(const ControllerSettingsPtr& settings)
{
    store(settings, ArchiveVersion);
    // Emitted after store() has released the mutex, so directly connected slots do not run under
    // it.
    emit controllerSettingsChanged();
}
