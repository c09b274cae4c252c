#pragma once

#include "media_server/shared_source.h"

#include <QObject>
#include <mutex>
#include <QTimer>
#include <QUdpSocket>

#include <vector>

// Receives a media server's announcements of its shared textures on the local host, answers
// each one and keeps the announced list; the list empties 2 s after the last good one. Posts
// the media-server-sources video event when the list changes. Lives on the GUI thread.
class RudarCatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kListenPort = 7895;
    static constexpr quint16 kReplyPort = 7896;
    static constexpr int kExpiryMs = 2000;

    // Makes the one instance, owned by the application object; the calling thread needs an
    // event loop.
    static void createInstance();
    static RudarCatcher *instance();

    // The lock every call into the media-server capture library is made under; the list is
    // replaced under it too, so a capture device reads a consistent record.
    static std::recursive_mutex &captureMutex();

    explicit RudarCatcher(quint16 listenPort = kListenPort, quint16 replyPort = kReplyPort,
                          QObject *parent = nullptr);
    ~RudarCatcher() override;

    bool hasSource(int index) const;
    // A copy of record `index`; false when there is none.
    bool source(int index, SharedSource &out) const;
    std::vector<SharedSource> sources() const;
    // 1 after a datagram arrived, 0 after the list expired.
    int receiving() const { return m_receiving; }

    // Applies one datagram and returns the reply it gets (sent by the socket path).
    QByteArray handleDatagram(const QByteArray &datagram);

private slots:
    void readPendingDatagrams();
    void expire();

private:
    void postSourcesChanged();

    int m_receiving = 0;
    QUdpSocket m_replySocket;
    QUdpSocket m_listenSocket;
    std::vector<SharedSource> m_sources;
    QTimer m_expiryTimer;
    const quint16 m_replyPort;
};
