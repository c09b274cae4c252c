#pragma once
// One UDP socket on one adapter, a table of packet handlers and a receive strategy.
// It has no thread: the video thread polls it once per frame.
#include "edmx/edmx_common/packet_handler.h"
#include "edmx/edmx_common/platform/socket.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class NetworkWrapper;

class EdmxDevice {
public:
    static constexpr int ReceiveBufferSize = 1472;
    static constexpr int MaxDatagramsPerPoll = 8192;
    // Datagrams taken from the socket per system call.
    static constexpr int ReceiveBatch = 64;

    EdmxDevice(std::unique_ptr<Socket> socket, std::unique_ptr<NetworkWrapper> network);
    virtual ~EdmxDevice();
    EdmxDevice(const EdmxDevice&) = delete;
    EdmxDevice& operator=(const EdmxDevice&) = delete;

    void setReceiveStrategy(std::unique_ptr<EdmxDeviceStrategy> strategy);
    bool addPacketHandler(std::unique_ptr<PacketHandler> handler);
    void setReceiveBufferSize(int size);
    bool isStarted() const { return m_started; }
    // Datagrams that were dropped: runts, unclassified, without a handler or refused by
    // their handler (malformed, unsubscribed, extra source).
    uint64_t droppedPackets() const { return m_dropped; }
    int adapter() const { return m_adapter; }

    bool start(int adapter);
    void stop();
    void poll();

    // Classifies one datagram and hands it to its handler (the body of the drain loop).
    void dispatch(const ReceivedPacket& packet);

    virtual int minimumPacketLength() const = 0;
    virtual PacketKey classifyPacket(const ReceivedPacket& packet) = 0;

protected:
    virtual bool openSocket(Socket& socket, NetworkWrapper& network, int adapter) = 0;
    Socket& socket() { return *m_socket; }
    NetworkWrapper& network() { return *m_network; }

private:
    void closeAndNotify();

    std::unique_ptr<EdmxDeviceStrategy> m_strategy;
    std::unique_ptr<EdmxDeviceStrategy> m_secondStrategy;
    std::unique_ptr<Socket> m_socket;
    std::unique_ptr<NetworkWrapper> m_network;
    std::map<PacketKey, std::unique_ptr<PacketHandler>> m_handlers;
    bool m_started = false;
    uint64_t m_dropped = 0;
    int32_t m_adapter = -1;
    int32_t m_receiveBufferSize = 0;
    bool m_receiveBufferSizeSet = false;
    std::vector<uint8_t> m_buffers = std::vector<uint8_t>(size_t(ReceiveBatch) * ReceiveBufferSize);
    std::array<int, ReceiveBatch> m_sizes{};
    std::array<SocketAddress, ReceiveBatch> m_senders{};
};
