#pragma once
// The thermal part of the program, made in the start-up's order: the partner socket's
// manager on the output adapter, the device alarms, the temperature table with the thermal
// manager, and the socket opened last. The show life cycle and the show's change
// notifications reach the thermal objects through the calls below.
#include "pylon_core/archive/change_signals.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace Thermal {
class AlarmsManager;
class DeviceTemperatureModel;
class ProcessorCommsManager;
class ProgramThermalEnvironment;
class ThermalManager;
class ThermalShowFollower;
} // namespace Thermal

class ThermalServices : public QObject
{
    Q_OBJECT
public:
    ThermalServices();
    ~ThermalServices() override;

    // Start-up steps, in this order.
    void createCommsManager(int outputAdapterIndex);
    void createAlarmsManager();
    void createTemperatureModel(uint32_t ownAddress);
    void openPartnerSocket();

    // Tear-down: the partner socket closes and its manager goes.
    void closePartnerSocket();

    // The output adapter changed: only the own-datagram test follows it until a restart.
    void setOutputAdapterIndex(int index);
    // The adapter chosen for thermal communication changed: this controller's address.
    void setOwnAddress(uint32_t address);

    // Where the per-fixture levels go: the video engine's fixture slot level. Until it is
    // set the levels are dropped, as without a video engine.
    void setLevelSink(std::function<void(int fixture, uint16_t level)> sink);

    // Show life cycle: once the show's video engine started, the thermal manager starts and
    // then the temperature table fills; when the show closes both empty.
    void startThermalManager();
    void reloadTemperatureModel();
    void onShowClosed();
    // The device types were read again while the show is open.
    void onFixtureTypesChanged();

    // The show's changes, forwarded by the application's handlers.
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    void onNodesChanged(const Archive::ArrayChangeSignal &change);
    void onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onThermalSettingsChanged(const Archive::ObjectChangeSignal &change);
    void retranslate();

    Thermal::ThermalManager *manager() const;
    Thermal::DeviceTemperatureModel *temperatureModel() const { return m_model.get(); }
    Thermal::ProcessorCommsManager *commsManager() const { return m_comms.get(); }
    Thermal::AlarmsManager *alarmsManager() const { return m_alarms.get(); }

private:
    Thermal::ProgramThermalEnvironment &m_environment;
    std::unique_ptr<Thermal::ProcessorCommsManager> m_comms;
    std::unique_ptr<Thermal::AlarmsManager> m_alarms;
    std::unique_ptr<Thermal::ThermalShowFollower> m_follower;
    std::unique_ptr<Thermal::DeviceTemperatureModel> m_model;
};
