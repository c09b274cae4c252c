#include "kel_app/appengine/mvr/gdtf_load_manager.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

GdtfLoadManager::GdtfLoadManager(Gdtf::Library *library, QObject *parent) : QObject(parent), m_library(library)
{
    connect(&m_watcher, &QFutureWatcher<Result>::finished, this, &GdtfLoadManager::onLoadFinished);
}

// A read still running finishes on the pool; its result is dropped with the watcher.
GdtfLoadManager::~GdtfLoadManager()
{
    m_watcher.disconnect(this);
}

void GdtfLoadManager::requestLoad(const QString &filePath)
{
    if (m_library->isLoaded(filePath)) {
        emit loadCompleted(filePath);
        return;
    }
    // Busy until the result was taken on this thread: the future alone stops running
    // before its finished notice arrives, and a new read then would drop that result.
    if (!m_reading)
        startLoad(filePath);
    else
        m_queue.enqueue(filePath);
}

void GdtfLoadManager::clearQueue()
{
    m_queue.clear();
}

bool GdtfLoadManager::isLoaded(const QString &filePath) const
{
    return m_library->isLoaded(filePath);
}

const QStringList &GdtfLoadManager::dmxModes(const QString &filePath) const
{
    return m_library->isLoaded(filePath) ? m_library->dmxModesForFile(filePath) : m_noModes;
}

void GdtfLoadManager::startLoad(const QString &filePath)
{
    m_reading = true;
    emit startingLoad(filePath);
    const QString path = filePath;
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [path]() -> Result {
        try {
            return Result(path, Gdtf::readGdtfFile(path));
        } catch (...) {
            // A read that throws counts as a file that cannot be read.
            Gdtf::FileContent unreadable;
            unreadable.problem = Gdtf::Problem::CannotOpen;
            return Result(path, unreadable);
        }
    });
    if (m_watcher.future() != m_future)
        m_watcher.setFuture(m_future);
}

void GdtfLoadManager::onLoadFinished()
{
    const Result result = m_future.result();
    m_reading = false;
    m_library->setFileContent(result.first, result.second);
    emit loadCompleted(result.first);
    if (!m_queue.isEmpty())
        startLoad(m_queue.dequeue());
}
