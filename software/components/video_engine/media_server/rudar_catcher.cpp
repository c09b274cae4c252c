#include "media_server/rudar_catcher.h"

#include "api/video_event.h"
#include "media_server/announcement.h"

#include "pylon_core/log/debug_print.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QPointer>
#include <QThread>


namespace {

// A datagram over this is no announcement of ours; read it whole and refuse it.
constexpr qint64 kMaxDatagramBytes = 65536;

// Owned by the application object, so its sockets go before the event loop's machinery does.
QPointer<RudarCatcher> &storedInstance()
{
    static QPointer<RudarCatcher> catcher;
    return catcher;
}

} // namespace

void RudarCatcher::createInstance()
{
    const bool threadHasEventLoop = QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
    PYLON_CHECK_LOGIC(threadHasEventLoop);
    if (!threadHasEventLoop || storedInstance())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    QObject *owner = app && app->thread() == QThread::currentThread() ? app : nullptr;
    storedInstance() = new RudarCatcher(kListenPort, kReplyPort, owner);
}

RudarCatcher *RudarCatcher::instance()
{
    return storedInstance().data();
}

std::recursive_mutex &RudarCatcher::captureMutex()
{
    // The standard library's, so ThreadSanitizer sees the video thread's reads ordered.
    static std::recursive_mutex mutex;
    return mutex;
}

RudarCatcher::RudarCatcher(quint16 listenPort, quint16 replyPort, QObject *parent)
    : QObject(parent), m_replyPort(replyPort)
{
    m_expiryTimer.setInterval(kExpiryMs);
    connect(&m_expiryTimer, &QTimer::timeout, this, &RudarCatcher::expire);
    connect(&m_listenSocket, &QUdpSocket::readyRead, this, &RudarCatcher::readPendingDatagrams);
    // A failed bind leaves the list empty; nothing else depends on it.
    m_listenSocket.bind(QHostAddress::LocalHost, listenPort);
}

RudarCatcher::~RudarCatcher() = default;

bool RudarCatcher::hasSource(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex());
    return index >= 0 && size_t(index) < m_sources.size();
}

bool RudarCatcher::source(int index, SharedSource &out) const
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex());
    if (index < 0 || size_t(index) >= m_sources.size())
        return false;
    out = m_sources[size_t(index)];
    return true;
}

std::vector<SharedSource> RudarCatcher::sources() const
{
    std::lock_guard<std::recursive_mutex> lock(captureMutex());
    return m_sources;
}

QByteArray RudarCatcher::handleDatagram(const QByteArray &datagram)
{
    m_receiving = 1;
    // Read without the capture lock, which the video thread holds while it captures. Only this
    // thread changes the list, so the copy is current; the lock is taken to store a change.
    std::vector<SharedSource> updated = m_sources;
    const MediaServer::AnnouncementResult result = MediaServer::applyAnnouncement(datagram, updated);
    if (result.changed) {
        std::lock_guard<std::recursive_mutex> lock(captureMutex());
        m_sources.swap(updated);
    }
    if (result.accepted) {
        if (result.changed)
            postSourcesChanged();
        m_expiryTimer.start();
    }
    return result.reply;
}

void RudarCatcher::readPendingDatagrams()
{
    while (m_listenSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_listenSocket.receiveDatagram(kMaxDatagramBytes);
        if (!datagram.isValid())
            break;
        const QByteArray reply = handleDatagram(datagram.data());
        m_replySocket.writeDatagram(reply, QHostAddress::LocalHost, m_replyPort);
    }
}

void RudarCatcher::expire()
{
    m_expiryTimer.stop();
    {
        std::lock_guard<std::recursive_mutex> lock(captureMutex());
        m_sources.clear();
    }
    m_receiving = 0;
    postSourcesChanged();
}

void RudarCatcher::postSourcesChanged()
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new VideoEvent(VideoEvent::MediaServerViewportsChanged));
}
