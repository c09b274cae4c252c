/*
 * Replaces time, network and output with objects a test controls, and builds Art-Net and sACN
 * datagrams byte by byte. A test encodes a packet as Bytes, wraps it with packetOf(), and can
 * compare what reached RecordingOutput with the channels it put in. The sACN encoders size the
 * whole buffer first and then let rootLayer() fill the common front, because the length fields are
 * computed from the buffer's size. ManualClock installs a hook shared by the whole library, so one
 * instance at a time should exist.
 */
#pragma once
// Helpers of the eDMX tests: a clock the test moves, an adapter described by the
// test, an output that records deliveries, and datagram encoders written from the
// protocol tables (independent of the receivers' own decoding).
#include "edmx/edmx_common/edmx_data_output.h"
#include "edmx/edmx_common/edmx_runtime.h"
#include "edmx/edmx_common/network_wrapper.h"
#include "edmx/edmx_common/packet_handler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace EdmxTest {

using Bytes = std::vector<uint8_t>;

// The first number lands in the top byte: ip(2, 0, 0, 10) is 0x0200000A.
inline uint32_t ip(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

// Moves the library's millisecond clock by hand for the lifetime of the fixture.
class ManualClock {
public:
    // The hook captures this, so the object must stay where it is while installed, and the
    // destructor removes the hook before now disappears.
    ManualClock() { Edmx::setElapsedClock([this] { return now; }); }
    ~ManualClock() { Edmx::setElapsedClock(nullptr); }
    void advance(int64_t ms) { now += ms; }
    int64_t now = 100000;
};

// Gives the same answers for every adapter index. The fields are public, so a test can change the
// address or drop the link between two calls.
class FakeNetwork : public NetworkWrapper {
public:
    FakeNetwork(uint32_t address = ip(2, 0, 0, 10), uint32_t mask = ip(255, 0, 0, 0), bool connected = true)
        : address(address), mask(mask), connected(connected)
    {
    }
    bool isConnected(int) override { return connected; }
    uint32_t ipv4Address(int) override { return address; }
    uint32_t subnetMask(int) override { return mask; }
    MacAddress macAddress(int) override { return {0x00, 0x11, 0x22, 0x7D, 0x01, 0x02}; }
    uint32_t address, mask;
    bool connected;
};

struct Delivery {
    uint32_t universe;
    Bytes data;
};

class RecordingOutput : public EdmxDataOutput {
public:
    void output(uint32_t universe, const uint8_t* data, uint32_t length) override
    {
        // Copies the channels, so the record stays valid after the caller reuses its buffer.
        deliveries.push_back({universe, Bytes(data, data + length)});
    }
    std::vector<Delivery> deliveries;
};

// The packet points into bytes without copying them, so the buffer must outlive the packet. The
// default port is the one of Art-Net.
inline ReceivedPacket packetOf(const Bytes& bytes, uint32_t from, int port = 6454)
{
    ReceivedPacket p;
    p.from = SocketAddress(from, port);
    p.data = bytes.data();
    p.size = int64_t(bytes.size());
    return p;
}

inline Bytes channels(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(uint8_t(v));
    return b;
}

// Values wrap at 8 bits: with start 1, index 254 holds 255 and index 255 holds 0.
inline Bytes ramp(size_t n, int start = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(start + int(i));
    return b;
}

// ---- Art-Net -----------------------------------------------------------------------

inline Bytes artHeader(uint16_t opcode)
{
    // The opcode goes low byte first: 0x5000 becomes 00 50.
    Bytes b = {'A', 'r', 't', '-', 'N', 'e', 't', 0, uint8_t(opcode & 0xFF), uint8_t(opcode >> 8)};
    return b;
}

// ArtDmx with a Length field that may differ from the data carried.
inline Bytes artDmx(uint16_t portAddress, const Bytes& data, int lengthField = -1)
{
    const int length = lengthField < 0 ? int(data.size()) : lengthField;
    // Byte order differs by field: port address 0x0123 is written 23 01, low byte first, while a
    // length of 512 is written 02 00, high byte first.
    const uint8_t header[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 0 /*sequence*/,
                                0 /*physical*/, uint8_t(portAddress & 0xFF), uint8_t(portAddress >> 8),
                                uint8_t(length >> 8), uint8_t(length & 0xFF)};
    Bytes b(header, header + 18);
    for (uint8_t v : data)
        b.push_back(v);
    return b;
}

inline Bytes artSync() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0}; }

inline Bytes artPoll() { return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0}; }

// ---- sACN --------------------------------------------------------------------------

using Cid = std::array<uint8_t, 16>;
// Different values of n give different ids: cid(1) is fifteen bytes of 0xA1 followed by 0x01.
inline Cid cid(uint8_t n)
{
    Cid c{};
    c.fill(uint8_t(0xA0 + n));
    c[15] = n;
    return c;
}

struct SacnData {
    Cid cid = EdmxTest::cid(1);
    uint16_t universe = 1;
    uint8_t priority = 100;
    Bytes data;
    uint16_t syncAddress = 0;
    uint8_t options = 0; // 0x80 preview, 0x40 terminated, 0x20 force sync
    uint8_t sequence = 0;
    int propertyCountDelta = 0; // makes the property count lie
};

// Writes in place and does not grow the buffer, so b must already reach past at + 1. Bits above
// the low 16 are dropped.
inline void putBe16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

inline void putBe32(Bytes& b, size_t at, uint32_t v)
{
    putBe16(b, at, v >> 16);
    putBe16(b, at + 2, v & 0xFFFF);
}

// Needs b at its final size. The length fields hold 0x7 in the top four bits and the bytes from
// that field to the end below: for 638 bytes, offset 16 gets 0x7000 | 622 = 0x726E and offset 38
// gets 0x7258.
inline void rootLayer(Bytes& b, uint32_t vector, const Cid& c)
{
    putBe16(b, 0, 0x0010);
    putBe16(b, 2, 0);
    const char id[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
    std::copy(id, id + 12, b.begin() + 4);
    putBe16(b, 16, 0x7000 | uint32_t(b.size() - 16));
    putBe32(b, 18, vector);
    std::copy(c.begin(), c.end(), b.begin() + 22);
    putBe16(b, 38, 0x7000 | uint32_t(b.size() - 38));
}

inline Bytes sacnData(const SacnData& p)
{
    Bytes b(126 + p.data.size(), 0);
    rootLayer(b, 4, p.cid);
    putBe32(b, 40, 2);
    const char name[] = "test source";
    // sizeof includes the terminating zero; the rest of the name field is already zero from the
    // buffer's construction.
    std::copy(name, name + sizeof name, b.begin() + 44);
    b[108] = p.priority;
    putBe16(b, 109, p.syncAddress);
    b[111] = p.sequence;
    b[112] = p.options;
    putBe16(b, 113, p.universe);
    putBe16(b, 115, 0x7000 | uint32_t(b.size() - 115));
    b[117] = 0x02;
    b[118] = 0xA1;
    putBe16(b, 119, 0);
    putBe16(b, 121, 1);
    // The count includes the start code at offset 125, so 512 channels give 513. A delta of -1
    // announces 512 while the data stays complete.
    putBe16(b, 123, uint32_t(int(p.data.size()) + 1 + p.propertyCountDelta));
    b[125] = 0;
    std::copy(p.data.begin(), p.data.end(), b.begin() + 126);
    return b;
}

// The default sender id differs from the one in SacnData, so pass c when the sync must come from
// the same source as the data.
inline Bytes sacnSync(uint16_t address, const Cid& c = cid(9))
{
    Bytes b(49, 0);
    rootLayer(b, 8, c);
    putBe32(b, 40, 1);
    b[44] = 0; // sequence
    putBe16(b, 45, address);
    return b;
}

} // namespace EdmxTest
