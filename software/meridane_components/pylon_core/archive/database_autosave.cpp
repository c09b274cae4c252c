// The autosave: a timer restarted by the commits that dirty the show, bounded so that a change
// is saved within a set time of its making.

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/device_wait.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>

namespace Archive {

namespace {

// The default autosave timer: a coarse Qt timer on the database's thread (it is made there, by
// the slot the commits' request reaches). The database's pointer is its one owner: no Qt parent
// that could delete it a second time. A save that falls due while the program waits on a device
// is made once the wait is over: its report may ask the operator, and nothing may ask inside the
// wait.
class QtAutoSaveTimer : public QObject, public AutoSaveTimer
{
public:
    explicit QtAutoSaveTimer(Database &database) : m_database(database) {}

    void restart(int32_t intervalMs) override
    {
        stop();
        m_timerId = startTimer(intervalMs, Qt::CoarseTimer);
    }

    void stop() override
    {
        m_held = false;
        if (m_timerId != -1) {
            killTimer(m_timerId);
            m_timerId = -1;
        }
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timerId)
            return;
        if (!Pylon::DeviceWait::running()) {
            m_database.autoSaveTimeout();
            return;
        }
        stop();
        m_held = true;
        Pylon::DeviceWait::whenIdle(this, [this] {
            if (!m_held)
                return; // restarted or stopped meanwhile
            m_held = false;
            m_database.autoSaveTimeout();
        }, QStringLiteral("autosave %1").arg(quintptr(this)));
    }

private:
    Database &m_database;
    int m_timerId = -1;
    bool m_held = false;
};

} // namespace

void Database::setAutoSaveTimer(std::unique_ptr<AutoSaveTimer> timer)
{
    if (m_autoSaveTimer)
        m_autoSaveTimer->stop();
    m_autoSaveTimer = std::move(timer);
}

void Database::holdAutoSave(bool held)
{
    m_autoSaveHeld = held;
    if (held && m_autoSaveTimer)
        m_autoSaveTimer->stop();
    else if (!held)
        startAutoSaveTimer();
}

void Database::startAutoSaveTimer()
{
    if (m_autoSaveInterval == AutoSaveDisabled || m_autoSaveHeld)
        return;
    // A request queued by a commit on another thread may arrive after the show was closed:
    // nothing is left to save, and no timer may run on into the next show.
    if (!isDirty())
        return;
    if (!m_autoSaveTimer)
        m_autoSaveTimer = std::make_unique<QtAutoSaveTimer>(*this);
    // Each commit puts the save off by the interval, so that a burst of edits makes one save;
    // never past the bound from the first change waiting, or live input would put it off for
    // as long as it lasts.
    const uint64_t now = m_autoSaveTimer->nowMs();
    if (!m_unsavedSince)
        m_unsavedSince = now;
    const uint64_t waited = now - *m_unsavedSince;
    const int64_t left = std::max<int64_t>(0, int64_t(m_autoSaveMaxDelay) - int64_t(std::min<uint64_t>(waited, 0x7FFFFFFF)));
    m_autoSaveTimer->restart(int32_t(std::min<int64_t>(m_autoSaveInterval, left)));
}

void Database::autoSaveTimeout()
{
    QString error;
    bool changed = false;
    // What changes after this try waits its own bound: a failing save is tried again at most
    // once per bound during live input, not after every commit.
    m_unsavedSince.reset();
    {
        Pylon::RecursiveMutexLocker lock(&m_fileLock);
        // Another program's file is not written over behind the operator's back: nothing is
        // written, the show stays dirty and whoever shows the question decides.
        changed = m_dirty && changedOnDisk();
        if (changed)
            Pylon::logPrint(114, "Autosave skipped: the show file was replaced or removed by another program\n");
        try {
            if (!changed)
                save(false);
        } catch (const archive_exception &e) {
            Pylon::logPrint(114, "Error autosaving database\n");
            error = QString::fromStdString(e.reason());
        } catch (const std::runtime_error &e) {
            Pylon::logPrint(114, "Error autosaving database\n");
            error = QString::fromUtf8(e.what());
        }
        if (m_autoSaveTimer)
            m_autoSaveTimer->stop();
    }
    // Told with no lock held: whoever shows it may run an event loop for a while.
    if (changed)
        emit autoSaveFoundFileChanged();
    else
        emit autoSaveFinished(error);
}

} // namespace Archive
