#pragma once

#include "edmx/edmx_common/platform/socket.h"

#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;
namespace Archive {
class ObjectTransponder;
struct ObjectChangeSignal;
}

// Receives the K2 motion-control multicast and keeps the last value of every K2 entry.
// Datagrams are read on the handler's own (GUI) thread; the video thread reads values, the
// last header value and the data-received flag.
class K2ControlProtocolHandler : public QObject
{
    Q_OBJECT
public:
    // `adapterIndex`: the eDMX adapter the multicast group is joined on.
    explicit K2ControlProtocolHandler(int adapterIndex, QObject *parent = nullptr);
    ~K2ControlProtocolHandler() override;

    // Takes enabled, group and watches the show's project properties; opens the socket on the
    // handler's thread soon after. Called when the video thread starts (from any thread).
    void readSettings();
    // Closes the socket and stops watching the project.
    void close();

    // The value of one object's entry (id object × 100 + entry, wrapping at 65536).
    bool value(int objectNumber, int entry, int32_t &out) const;
    // False while disabled.
    bool lastHeaderValue(int &out) const;
    // Whether a valid datagram arrived since the last call; clears the flag.
    bool takeDataReceived() { return m_dataReceived.exchange(false); }

    bool isOpen() const { return m_socket.isOpen(); }
    uint32_t groupAddress() const { return m_groupAddress.load(); }

public slots:
    // Starts over: forgets every value, closes, and opens again when enabled.
    void open();

private slots:
    void readDatagrams();
    void onSettingsChanged();

private:
    // Handles one datagram's bytes (whatever was read of it).
    void handleDatagram(const uint8_t *data, size_t length);

    const int m_adapterIndex;
    std::unique_ptr<Archive::ObjectTransponder> m_settingsWatcher;
    std::atomic<bool> m_enabled{false};
    std::atomic<uint32_t> m_groupAddress{0xEFC30001};
    std::atomic<int> m_headerValue{0xFFFF};
    Socket m_socket;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // A leaf: the receiver writes and a frame reads the values under it, nothing else.
    mutable std::mutex m_valuesMutex;
    std::map<uint16_t, int32_t> m_values;
    std::atomic<bool> m_dataReceived{false};

    friend class K2HandlerTestAccess;
};
