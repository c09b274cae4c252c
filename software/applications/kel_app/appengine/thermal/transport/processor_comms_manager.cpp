/*
 * Splits a table of group limits into datagrams for the multicast group and hands the entries of
 * accepted partner datagrams to the sink. The notifier stands for the open state: openSocket
 * creates it, closeSocket deletes it, and sending depends on it. Reception runs from Qt's event
 * loop, where onReadyRead drains the socket and handleDatagram sorts out own and malformed
 * datagrams.
 */
#include "processor_comms_manager.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "show_objects/objects/colour_controls/show_lookup.h"
#include "show_objects/objects/groups/group.h"

namespace Thermal {

namespace {
// Larger than any valid datagram, so an oversized one shows as such and is dropped.
constexpr int kReceiveBuffer = 1200;
// Bounds one notification's work; the notifier fires again while data is waiting.
constexpr int kMaxDatagramsPerWakeUp = 64;
} // namespace

ProcessorCommsManager::ProcessorCommsManager(int adapterIndex, ThermalSyncPacket::GroupNameLookup names)
    : m_adapterIndex(adapterIndex), m_names(std::move(names))
{
}

ProcessorCommsManager::~ProcessorCommsManager()
{
    closeSocket();
}

ThermalSyncPacket::GroupNameLookup ProcessorCommsManager::showGroupNames()
{
    return [](int32_t id) -> std::optional<QString> {
        // Must come before the cast, which would turn -1 into id 4294967295.
        if (id < 0)
            return std::nullopt;
        Archive::ObjectPtr holder;
        const ShowObjects::Group* group = ShowObjects::ShowLookup::group(uint32_t(id), holder);
        if (!group)
            return std::nullopt;
        return group->name;
    };
}

void ProcessorCommsManager::openSocket()
{
    if (m_notifier || m_adapterIndex == -1)
        return;
    const uint32_t adapterAddress = NetworkAdapters::ipv4Address(m_adapterIndex);
    // Receives never block: the notifier runs on the GUI thread.
    const bool ready = m_socket.open(false, Socket::ReuseAddress | Socket::NonBlocking)
        && m_socket.bind(SocketAddress(0, kPort), m_adapterIndex)
        && m_socket.setMulticastInterface(adapterAddress)
        && m_socket.setOptions(Socket::MulticastTtl, kMulticastTtl)
        && m_socket.setMulticastMembership(SocketAddress(kGroupAddress, kPort), true, m_adapterIndex);
    (void)ready;
    m_notifier = new QSocketNotifier(m_socket.nativeHandle(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessorCommsManager::onReadyRead);
}

void ProcessorCommsManager::closeSocket()
{
    // Lets the destructor call this after an explicit close, when neither socket nor notifier is
    // left.
    if (!m_socket.isOpen() && !m_notifier)
        return;
    // The notifier goes first so that it does not watch a closed handle. Deleting it also clears
    // the QPointer, which makes isOpen false.
    delete m_notifier.data();
    if (m_socket.isOpen()) {
        // Leaving the group needs the socket, so it comes before the close.
        m_socket.setMulticastMembership(SocketAddress(kGroupAddress, kPort), false, m_adapterIndex);
        m_socket.close();
    }
}

void ProcessorCommsManager::sendThermalValues(const GroupLimits& values)
{
    const SocketAddress destination(kGroupAddress, kPort);
    auto it = values.begin();
    while (it != values.end()) {
        // 70 limits go out as 31, 31 and 8; an empty table sends nothing.
        GroupLimits chunk;
        for (int i = 0; i < ThermalSyncPacket::kMaxEntriesSent && it != values.end(); ++i, ++it)
            chunk.insert(*it);
        ThermalSyncPacket packet;
        packet.build(chunk, m_names);
        packet.updateChecksum();
        // While closed, the packets are still built and then discarded.
        if (m_notifier)
            m_socket.sendTo(packet.bytes().data(), packet.length(), destination);
    }
}

void ProcessorCommsManager::onReadyRead()
{
    uint8_t buffer[kReceiveBuffer];
    for (int i = 0; i < kMaxDatagramsPerWakeUp; ++i) {
        SocketAddress from;
        const int size = m_socket.receiveFrom(buffer, kReceiveBuffer, from);
        // With nothing waiting, the non-blocking receive ends the loop here. An empty datagram
        // ends it too, and the notifier fires again for whatever is left.
        if (size <= 0)
            return;
        handleDatagram(buffer, size, from.address());
    }
}

void ProcessorCommsManager::handleDatagram(const uint8_t* data, int size, uint32_t sender)
{
    // Tested before parsing, so own datagrams neither reach the sink nor count as dropped.
    if (sender == NetworkAdapters::ipv4Address(m_adapterIndex))
        return; // our own multicast, looped back
    const std::optional<ThermalSyncPacket> packet = ThermalSyncPacket::fromDatagram(data, size);
    if (!packet) {
        ++m_dropped;
        return;
    }
    // Without a sink a valid datagram is discarded and not counted.
    if (m_sink)
        m_sink(sender, packet->entries());
}

} // namespace Thermal
