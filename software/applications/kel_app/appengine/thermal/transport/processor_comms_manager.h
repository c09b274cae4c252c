#pragma once
// The UDP socket over which this controller multicasts its group limits and takes in
// those of its partner controllers. One per program, opened once at start-up.
#include "appengine/thermal/protocol/thermal_sync_packet.h"
#include "edmx/edmx_common/platform/socket.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <functional>

namespace Thermal {

class ProcessorCommsManager : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t kGroupAddress = 0xEFC0C864; // 239.192.200.100
    static constexpr int kPort = 49083;
    static constexpr int kMulticastTtl = 16;

    // Where the entries of an accepted partner datagram go, with the sender's IPv4
    // address (host order).
    using PartnerSink = std::function<void(uint32_t sender, const PartnerEntries& entries)>;

    // The socket stays closed until openSocket. Names come from the show's groups
    // unless another lookup is given.
    explicit ProcessorCommsManager(int adapterIndex,
                                   ThermalSyncPacket::GroupNameLookup names = showGroupNames());
    ~ProcessorCommsManager() override;

    // Binds 0.0.0.0:49083 and joins the group on the adapter; a failing step ends the
    // set-up silently (sends then fail silently). Does nothing when already open or
    // without an adapter.
    void openSocket();
    void closeSocket();
    bool isOpen() const { return !m_notifier.isNull(); }

    // The output adapter changed: only the own-address test follows it until restart.
    void setAdapterIndex(int index) { m_adapterIndex = index; }
    int adapterIndex() const { return m_adapterIndex; }

    void setPartnerSink(PartnerSink sink) { m_sink = std::move(sink); }

    // Sends the limits in datagrams of at most 31 entries; nothing while closed.
    void sendThermalValues(const GroupLimits& values);

    // Datagrams dropped as malformed or foreign since start (own datagrams not counted).
    int droppedDatagrams() const { return m_dropped; }

    static ThermalSyncPacket::GroupNameLookup showGroupNames();

private:
    void onReadyRead();
    void handleDatagram(const uint8_t* data, int size, uint32_t sender);

    Socket m_socket;
    QPointer<QSocketNotifier> m_notifier;
    int m_adapterIndex = -1;
    ThermalSyncPacket::GroupNameLookup m_names;
    PartnerSink m_sink;
    int m_dropped = 0;
};

} // namespace Thermal
