#pragma once
// What the thermal limits need from the rest of the program: clocks, device temperatures,
// the video engine's per-fixture level, the partner socket and the show's partner list.
// The program's implementation sits where the show and the engines are wired; tests give
// their own, so time and temperatures move as a test says.
#include "appengine/thermal/protocol/thermal_sync_packet.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <cstdint>

namespace Thermal {

class ThermalEnvironment {
public:
    virtual ~ThermalEnvironment() = default;

    // Monotonic milliseconds (full-recalculation spacing).
    virtual uint64_t elapsedMilliseconds() const = 0;
    // System tick count in milliseconds (partner expiry).
    virtual uint64_t tickCountMs() const = 0;
    // The last temperature the device at this address reported; false when no device
    // with that address is known.
    virtual bool deviceTemperature(uint64_t nodeAddress, int8_t& celsius) const = 0;
    // Scales one fixture's output in the video engine (65535 = full intensity).
    virtual void setFixtureSlotLevel(int fixture, uint16_t level) = 0;
    // Hands the local group limits to the partner socket.
    virtual void sendThermalValues(const GroupLimits& limits) = 0;
    // Whether the show lists this IPv4 address (host order) as a partner.
    virtual bool isPartner(uint32_t address) const = 0;
    // The fixture type of the device at this address; false when no such device is known.
    virtual bool deviceType(uint64_t nodeAddress, FixtureTypeKey& type) const
    {
        (void)nodeAddress;
        (void)type;
        return false;
    }
};

} // namespace Thermal
