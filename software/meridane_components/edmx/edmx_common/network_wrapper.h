#pragma once
// The adapter facts an eDMX device needs, behind an interface so that tests can
// describe an adapter without one.
#include "edmx/edmx_common/platform/network_adapters.h"

#include <cstdint>

class NetworkWrapper {
public:
    virtual ~NetworkWrapper() = default;
    virtual bool isConnected(int adapter) = 0;
    virtual uint32_t ipv4Address(int adapter) = 0;
    virtual uint32_t subnetMask(int adapter) = 0;
    virtual MacAddress macAddress(int adapter) = 0;
};

// Forwards to the process-wide adapter list.
class EdmxNetwork : public NetworkWrapper {
public:
    bool isConnected(int adapter) override { return NetworkAdapters::isConnected(adapter); }
    uint32_t ipv4Address(int adapter) override { return NetworkAdapters::ipv4Address(adapter); }
    uint32_t subnetMask(int adapter) override { return NetworkAdapters::subnetMask(adapter); }
    MacAddress macAddress(int adapter) override { return NetworkAdapters::macAddress(adapter); }
};
