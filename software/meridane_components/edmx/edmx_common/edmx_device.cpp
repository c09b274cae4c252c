#include "edmx/edmx_common/edmx_device.h"

#include "edmx/edmx_common/edmx_runtime.h"
#include "edmx/edmx_common/network_wrapper.h"

#include <algorithm>

EdmxDevice::EdmxDevice(std::unique_ptr<Socket> socket, std::unique_ptr<NetworkWrapper> network)
    : m_socket(std::move(socket)), m_network(std::move(network))
{
    EDMX_ASSERT(m_socket);
    EDMX_ASSERT(m_network);
}

EdmxDevice::~EdmxDevice()
{
    // The socket handle never closes itself.
    m_socket->close();
}

void EdmxDevice::setReceiveStrategy(std::unique_ptr<EdmxDeviceStrategy> strategy)
{
    EDMX_ASSERT(!isStarted());
    m_strategy = std::move(strategy);
}

bool EdmxDevice::addPacketHandler(std::unique_ptr<PacketHandler> handler)
{
    if (!handler)
        return false;
    const PacketKey key = handler->packetKey();
    if (key.kind == PacketKey::Unclassified)
        return false;
    m_handlers[key] = std::move(handler);
    return true;
}

void EdmxDevice::setReceiveBufferSize(int size)
{
    if (m_socket->isOpen() && (!m_receiveBufferSizeSet || size != m_receiveBufferSize))
        m_socket->setOptions(Socket::ReceiveBuffer, size);
    m_receiveBufferSize = size;
    m_receiveBufferSizeSet = true;
}

void EdmxDevice::closeAndNotify()
{
    m_started = false;
    m_socket->close();
    m_adapter = -1;
    if (m_strategy)
        m_strategy->onStopped();
    if (m_secondStrategy)
        m_secondStrategy->onStopped();
}

bool EdmxDevice::start(int adapter)
{
    if (!m_network->isConnected(adapter)) {
        Pylon::debugPrint("Interface %d not connected\n", adapter);
        closeAndNotify();
        return false;
    }
    if (adapter == m_adapter)
        return m_started;
    m_adapter = adapter;
    if (!m_socket->isOpen()) {
        if (!m_socket->open(false, 0)) {
            m_started = false;
            return false;
        }
        if (m_receiveBufferSizeSet)
            m_socket->setOptions(Socket::ReceiveBuffer, m_receiveBufferSize);
    }
    m_started = openSocket(*m_socket, *m_network, adapter);
    return m_started;
}

void EdmxDevice::stop() { closeAndNotify(); }

void EdmxDevice::dispatch(const ReceivedPacket& packet)
{
    if (packet.size < minimumPacketLength() || !packet.data) {
        ++m_dropped;
        return;
    }
    const PacketKey key = classifyPacket(packet);
    auto it = key.kind == PacketKey::Unclassified ? m_handlers.end() : m_handlers.find(key);
    if (it == m_handlers.end() || !it->second->handlePacket(packet))
        ++m_dropped;
}

void EdmxDevice::poll()
{
    if (!m_started) {
        closeAndNotify();
        return;
    }
    if (m_strategy)
        m_strategy->beforePoll();
    if (m_secondStrategy)
        m_secondStrategy->beforePoll();
    // Started can drop inside a handler only through stop(); the socket is then closed
    // and the drain ends. Bounded so that a sender flooding faster than a frame can drain
    // never stalls the video thread; what is left is read at the next poll. A batch shorter
    // than asked for means the socket is drained.
    for (int drained = 0; drained < MaxDatagramsPerPoll && m_socket->isOpen();) {
        const int taken = m_socket->receiveWaiting(m_buffers.data(), ReceiveBufferSize,
                                                   std::min(ReceiveBatch, MaxDatagramsPerPoll - drained),
                                                   m_sizes.data(), m_senders.data());
        if (taken <= 0)
            break;
        drained += taken;
        for (int i = 0; i < taken && m_socket->isOpen(); ++i) {
            // A short datagram is dropped alone: ending the drain here would let a sender of
            // tiny datagrams hold back the universes queued behind it until the socket overflows.
            if (m_sizes[size_t(i)] < minimumPacketLength()) {
                ++m_dropped;
                continue;
            }
            ReceivedPacket packet;
            packet.from = m_senders[size_t(i)];
            packet.data = m_buffers.data() + size_t(i) * ReceiveBufferSize;
            packet.size = m_sizes[size_t(i)];
            dispatch(packet);
        }
        if (taken < ReceiveBatch)
            break;
    }
    if (m_strategy)
        m_strategy->afterPoll();
    if (m_secondStrategy)
        m_secondStrategy->afterPoll();
}
