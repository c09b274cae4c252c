#pragma once
// The thermal manager's environment in the running program: the system clocks, device
// temperatures and types from the device network, the partner socket, the show's partner
// list, and the video engine's per-fixture level through a hook the application sets once
// the engine exists (until then levels are dropped).
#include "appengine/thermal/state/thermal_environment.h"

#include <functional>

namespace Thermal {

class ProcessorCommsManager;

class ProgramThermalEnvironment : public ThermalEnvironment {
public:
    using LevelSink = std::function<void(int fixture, uint16_t level)>;

    uint64_t elapsedMilliseconds() const override;
    uint64_t tickCountMs() const override;
    bool deviceTemperature(uint64_t nodeAddress, int8_t& celsius) const override;
    bool deviceType(uint64_t nodeAddress, FixtureTypeKey& type) const override;
    void setFixtureSlotLevel(int fixture, uint16_t level) override;
    void sendThermalValues(const GroupLimits& limits) override;
    bool isPartner(uint32_t address) const override;

    void setLevelSink(LevelSink sink) { m_levelSink = std::move(sink); }
    void setCommsManager(ProcessorCommsManager* comms) { m_comms = comms; }

private:
    LevelSink m_levelSink;
    ProcessorCommsManager* m_comms = nullptr;
};

} // namespace Thermal
