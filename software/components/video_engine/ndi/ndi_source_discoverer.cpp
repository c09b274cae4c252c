/*
 * Finds NDI sources on a separate thread and keeps a map of them with their frame sizes. A worker
 * polls the runtime's finder from a single-shot timer that each pass starts again, and sends every
 * list it reads to the owner through a queued signal. The owner merges the list into its map and
 * posts an event when the map changed. Frame sizes come the other way, as application events
 * caught by the event filter. Shutdown destroys the finder on the worker's thread before that
 * thread ends.
 */
#include "ndi/ndi_source_discoverer.h"

#include "api/video_event.h"
#include "platform/ndi_runtime.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kFirstPassMs = 10;
constexpr int kNextPassMs = 1;
constexpr uint32_t kWaitForSourcesMs = 3000;
// A runtime that cannot make a finder is asked again after this pause, not in a tight loop.
constexpr int kFinderRetryMs = 1000;
const QSize kDefaultSize(1920, 1080);

QString fromRuntimeText(const char *text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

namespace Detail {

NdiSourceDiscovererInternals::NdiSourceDiscovererInternals(const NdiRuntime &runtime)
    : m_pollTimer(new QTimer(this)), m_runtime(runtime)
{
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setInterval(kFirstPassMs);
}

NdiSourceDiscovererInternals::~NdiSourceDiscovererInternals()
{
    QMutexLocker lock(&m_mutex);
    if (m_finder)
        m_runtime.destroyFinder(m_finder);
    m_finder = nullptr;
}

void NdiSourceDiscovererInternals::startup()
{
    m_pollTimer->start(kFirstPassMs);
}

void NdiSourceDiscovererInternals::discover()
{
    QMutexLocker lock(&m_mutex);
    // The pass that creates the finder skips the wait and reports its sources at once. Later
    // passes block for up to 3 s and emit nothing when the wait returns false.
    if (!m_finder) {
        m_finder = m_runtime.createFinder(NdiRuntime::FinderSettings{});
        if (!m_finder) {
            lock.unlock();
            m_pollTimer->start(kFinderRetryMs);
            return;
        }
    } else if (!m_runtime.waitForSources(m_finder, kWaitForSourcesMs)) {
        lock.unlock();
        m_pollTimer->start(kNextPassMs);
        return;
    }
    uint32_t count = 0;
    const NdiRuntime::SourceRecord *records = m_runtime.currentSources(m_finder, count);
    std::vector<NdiSource> list;
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        list.push_back({fromRuntimeText(records[i].name), fromRuntimeText(records[i].url)});
    // The texts are copied by now, so the list no longer depends on the finder that the lock
    // protects.
    lock.unlock();
    emit sourcesFound(list);
    m_pollTimer->start(kNextPassMs);
}

void NdiSourceDiscovererInternals::shutdown()
{
    disconnect(m_pollTimer, &QTimer::timeout, this, &NdiSourceDiscovererInternals::discover);
    m_pollTimer->stop();
    QMutexLocker lock(&m_mutex);
    if (m_finder)
        m_runtime.destroyFinder(m_finder);
    // Cleared so that the destructor, which runs after this, does not destroy the same finder
    // twice.
    m_finder = nullptr;
}

} // namespace Detail

NetworkNdiSourceDiscoverer::NetworkNdiSourceDiscoverer(const NdiRuntime &runtime, QObject *parent)
    : AbstractNdiSourceDiscoverer(parent), m_discoveryThread(std::make_unique<QThread>())
{
    registerNdiMetaTypes();
    m_internals = new Detail::NdiSourceDiscovererInternals(runtime);
    // The poll timer is a child of the worker and moves with it.
    m_internals->moveToThread(m_discoveryThread.get());
    connect(m_internals, &Detail::NdiSourceDiscovererInternals::sourcesFound, this,
            &NetworkNdiSourceDiscoverer::onSourcesFound, Qt::QueuedConnection);
    // Blocking, so the emit returns only once the finder is gone; a pass still waiting for sources
    // can hold it up for about 3 s. Emitting from the discovery thread itself would deadlock.
    connect(this, &NetworkNdiSourceDiscoverer::initiateShutdown, m_internals,
            &Detail::NdiSourceDiscovererInternals::shutdown, Qt::BlockingQueuedConnection);
    connect(m_discoveryThread.get(), &QThread::finished, m_internals, &QObject::deleteLater);
    // Runs on the discovery thread while the worker is deleted; the wait in shutdown() keeps the
    // owner from going on before the pointer is cleared.
    connect(m_internals, &QObject::destroyed, this, [this] { m_internals = nullptr; }, Qt::DirectConnection);
    m_discoveryThread->start(QThread::InheritPriority);
}

NetworkNdiSourceDiscoverer::~NetworkNdiSourceDiscoverer()
{
    shutdown();
}

void NetworkNdiSourceDiscoverer::start()
{
    if (!QMetaType::hasRegisteredComparators<NdiSource>())
        QMetaType::registerComparators<NdiSource>();
    if (!m_internals)
        return;
    connect(m_internals->pollTimer(), &QTimer::timeout, m_internals, &Detail::NdiSourceDiscovererInternals::discover,
            Qt::QueuedConnection);
    // Queued because a QTimer must be started from the thread it lives in.
    QMetaObject::invokeMethod(m_internals, &Detail::NdiSourceDiscovererInternals::startup, Qt::QueuedConnection);
}

void NetworkNdiSourceDiscoverer::shutdown()
{
    // The reset thread pointer marks a finished shutdown, so the destructor may follow an explicit
    // call.
    if (!m_discoveryThread)
        return;
    emit initiateShutdown();
    m_discoveryThread->quit();
    m_discoveryThread->wait();
    m_discoveryThread.reset();
    // An empty list clears the map and posts the change event if sources were known.
    onSourcesFound({});
}

void NetworkNdiSourceDiscoverer::onSourcesFound(const std::vector<NdiSource> &list)
{
    SourceSizes sizes;
    for (const NdiSource &source : list) {
        const auto known = m_sourceSizes.find(source);
        // A source still listed keeps its size, say 1280×720; one that drops out of a list and
        // returns starts again at 1920×1080.
        sizes.emplace(source, known == m_sourceSizes.end() ? kDefaultSize : known->second);
    }
    bool changed = sizes.size() != m_sourceSizes.size();
    // Equal sizes are established first, so checking one iterator against its end is enough for
    // both.
    for (auto a = sizes.begin(), b = m_sourceSizes.begin(); !changed && a != sizes.end(); ++a, ++b)
        changed = !(a->first == b->first) || a->second != b->second;
    m_sourceSizes = std::move(sizes);
    if (changed)
        QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(VideoEvent::NdiSourcesChanged));
}

bool NetworkNdiSourceDiscoverer::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != VideoEvent::eventType())
        return false;
    const auto *video = static_cast<const VideoEvent *>(event);
    if (video->kind() != VideoEvent::NdiDiscovery)
        return false;
    NdiSourceResolution resolution{{}, kDefaultSize};
    if (video->payload().canConvert<NdiSourceResolution>())
        resolution = video->payload().value<NdiSourceResolution>();
    const auto it = m_sourceSizes.find(resolution.source);
    // A size for a source no longer in the map is dropped, though the event is still consumed.
    if (it != m_sourceSizes.end()) {
        it->second = resolution.size;
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new VideoEvent(VideoEvent::CaptureInputSize, resolution.size));
    }
    return true;
}

std::unique_ptr<AbstractNdiSourceDiscoverer> createNdiSourceDiscoverer(const NdiRuntime &runtime)
{
    // The source types travel in video events and queued signals whichever discoverer serves.
    registerNdiMetaTypes();
    if (runtime.isLoaded())
        return std::make_unique<NetworkNdiSourceDiscoverer>(runtime);
    return std::make_unique<DummyNdiSourceDiscoverer>();
}
