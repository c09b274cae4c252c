#pragma once
// IPv4 socket layer shared by every UDP user (eDMX receivers, K2 input, syslog).
#include <cstdint>
#include <memory>
#include <string>

class SocketAddress {
public:
    SocketAddress() = default;
    // A port of 0xFFFF means "no port" and is stored as 0.
    SocketAddress(uint32_t address, int port);

    void clear();
    void set(uint32_t address, int port);
    void clearAddress() { m_address = 0; }
    void setPort(int port) { m_port = uint16_t(port); }

    uint32_t address() const { return m_address; }
    uint16_t port() const { return m_port; }
    uint32_t networkAddress() const;
    uint16_t networkPort() const;
    bool isMulticast() const { return (m_address >> 28) == 0xE; }
    std::string toString(bool withPort) const;

    bool operator==(const SocketAddress& o) const { return m_port == o.m_port && m_address == o.m_address; }

private:
    uint16_t m_port = 0;
    uint32_t m_address = 0; // host order
};

// Shared handle of one native socket. Copies share it; only close() closes it.
class Socket {
public:
    enum Option : uint32_t {
        NonBlocking = 0x001,
        Broadcast = 0x002,
        ReuseAddress = 0x004,
        MulticastTtl = 0x008,
        MulticastLoop = 0x010,
        SendTimeout = 0x020,
        ReceiveTimeout = 0x040,
        NoDelay = 0x080,
        KeepAlive = 0x100,
        ReceiveBuffer = 0x200,
        // Receive every multicast group joined on the host, not only this socket's own.
        MulticastAll = 0x400,
    };

    Socket();

    bool open(bool stream, uint32_t options);
    bool setOptions(uint32_t options, int value);
    bool bind(const SocketAddress& address, int adapter);
    bool close();
    bool isOpen() const;
    int nativeHandle() const;
    int waitReadable(int milliseconds);
    int receiveFrom(void* buffer, int capacity, SocketAddress& from);
    // Takes up to `count` datagrams that are already waiting, in one system call and without
    // waiting: datagram i lands at buffers + i * capacity (cut at capacity), its length in
    // sizes[i] and its sender in from[i]. The number taken, 0 when none waits, -1 on error.
    int receiveWaiting(uint8_t* buffers, int capacity, int count, int* sizes, SocketAddress* from);
    int sendTo(const void* data, int length, const SocketAddress& to);
    bool setMulticastMembership(const SocketAddress& group, bool join, int adapter);
    bool setMulticastInterface(uint32_t address);
    static int lastError();

private:
    struct SocketData {
        int fd = -1;
    };
    std::shared_ptr<SocketData> m_data;
};
