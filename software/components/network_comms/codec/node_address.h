#pragma once
// The 64-bit name of one device, a range of devices or a whole unit behind one MAC:
// the MAC in bits 63..16 (first byte highest), first device index in 15..8, last in 7..0.
#include "edmx/edmx_common/platform/network_adapters.h"

#include <cstdint>

class NodeAddress
{
public:
    constexpr NodeAddress() = default;
    constexpr explicit NodeAddress(uint64_t value) : m_value(value) {}
    NodeAddress(const MacAddress& mac, uint8_t firstIndex, uint8_t lastIndex)
    {
        uint64_t v = 0;
        for (uint8_t b : mac)
            v = v << 8 | b;
        m_value = v << 16 | uint64_t(firstIndex) << 8 | lastIndex;
    }
    NodeAddress(const uint8_t* mac, uint8_t firstIndex, uint8_t lastIndex)
        : NodeAddress(MacAddress{mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]}, firstIndex, lastIndex)
    {
    }

    static constexpr NodeAddress broadcast() { return NodeAddress(0xFFFFFFFFFFFF00FFull); }
    // The bridge device of a unit.
    static NodeAddress bridge(const MacAddress& mac) { return NodeAddress(mac, 0, 0); }
    static NodeAddress wholeUnit(const MacAddress& mac) { return NodeAddress(mac, 0, 255); }

    constexpr uint64_t value() const { return m_value; }
    MacAddress mac() const
    {
        MacAddress m{};
        for (int i = 0; i < 6; ++i)
            m[size_t(i)] = uint8_t(m_value >> (56 - 8 * i));
        return m;
    }
    constexpr uint8_t firstIndex() const { return uint8_t(m_value >> 8); }
    constexpr uint8_t lastIndex() const { return uint8_t(m_value); }

    constexpr bool isAllDevices() const { return firstIndex() == 0 && lastIndex() == 255; }
    constexpr bool isSingleDevice() const { return firstIndex() == lastIndex() && firstIndex() != 0; }
    // The one device named, bridge (0) included; -1 for a range.
    constexpr int deviceIndex() const { return firstIndex() == lastIndex() ? firstIndex() : -1; }

    constexpr bool operator==(NodeAddress o) const { return m_value == o.m_value; }
    constexpr bool operator!=(NodeAddress o) const { return m_value != o.m_value; }
    constexpr bool operator<(NodeAddress o) const { return m_value < o.m_value; }

private:
    uint64_t m_value = 0;
};
