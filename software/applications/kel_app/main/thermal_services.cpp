/*
 * Builds the thermal objects one start-up step at a time, owns them, and passes show events on to
 * those that exist; an event that comes before its object is dropped by the null check in front of
 * it. The thermal manager and its environment outlive this object, so the destructor has to take
 * back the pointer and the callback it lent to the environment.
 */
#include "kel_app/main/thermal_services.h"

#include "appengine/thermal/alarms/alarms_manager.h"
#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/show/program_thermal_environment.h"
#include "appengine/thermal/show/thermal_show_follower.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "appengine/thermal/transport/processor_comms_manager.h"

#include "show_objects/fixture_library/fixture_library.h"

namespace {

// The thermal manager lives until the process ends, so its environment does too.
Thermal::ProgramThermalEnvironment &programEnvironment()
{
    static Thermal::ProgramThermalEnvironment environment;
    return environment;
}

} // namespace

ThermalServices::ThermalServices()
    : m_environment(programEnvironment())
{
    // Registered here so that the environment is in place before any method of this class asks for
    // ThermalManager::instance().
    Thermal::ThermalManager::setProgramEnvironment(&m_environment);
}

ThermalServices::~ThermalServices()
{
    // The follower stops while the comms manager is still attached. The sink goes too, because the
    // environment would otherwise keep a callback into objects that may be gone.
    if (m_follower)
        m_follower->stop();
    closePartnerSocket();
    m_environment.setLevelSink(nullptr);
}

Thermal::ThermalManager *ThermalServices::manager() const
{
    return Thermal::ThermalManager::instance();
}

void ThermalServices::createCommsManager(int outputAdapterIndex)
{
    m_comms = std::make_unique<Thermal::ProcessorCommsManager>(outputAdapterIndex);
    // The lambda captures nothing and looks the manager up on each call, so it holds no pointer to
    // this object.
    m_comms->setPartnerSink([](uint32_t sender, const Thermal::PartnerEntries &entries) {
        Thermal::ThermalManager::instance()->mergePartnerValues(sender, entries);
    });
    m_environment.setCommsManager(m_comms.get());
}

void ThermalServices::createAlarmsManager()
{
    m_alarms.reset(Thermal::AlarmsManager::create(FixtureLibrary::instance()));
}

void ThermalServices::createTemperatureModel(uint32_t ownAddress)
{
    Thermal::ThermalManager *thermal = manager();
    thermal->setOwnAddress(ownAddress);
    m_follower = std::make_unique<Thermal::ThermalShowFollower>(*thermal, FixtureLibrary::instance());
    m_model = std::make_unique<Thermal::DeviceTemperatureModel>(thermal);
}

void ThermalServices::openPartnerSocket()
{
    if (m_comms)
        m_comms->openSocket();
}

void ThermalServices::closePartnerSocket()
{
    // The environment lets go of the pointer before the comms manager is destroyed. A second call,
    // such as the destructor's after an explicit tear-down, finds m_comms null and only clears the
    // pointer again.
    m_environment.setCommsManager(nullptr);
    if (m_comms)
        m_comms->closeSocket();
    m_comms.reset();
}

void ThermalServices::setOutputAdapterIndex(int index)
{
    if (m_comms)
        m_comms->setAdapterIndex(index);
}

void ThermalServices::setOwnAddress(uint32_t address)
{
    manager()->setOwnAddress(address);
}

void ThermalServices::setLevelSink(std::function<void(int, uint16_t)> sink)
{
    m_environment.setLevelSink(std::move(sink));
}

void ThermalServices::startThermalManager()
{
    // A repeated call while the follower runs has no effect.
    if (m_follower && !m_follower->isStarted())
        m_follower->start();
}

void ThermalServices::reloadTemperatureModel()
{
    if (m_model)
        m_model->reload();
}

// The alarm bands, then the limits, then the table that shows them, as at the start.
void ThermalServices::onFixtureTypesChanged()
{
    if (m_alarms)
        m_alarms->onFixtureTypesChanged();
    // The alarms are refreshed in any case, but the limits and the table are left alone until the
    // follower has started.
    if (!m_follower || !m_follower->isStarted())
        return;
    m_follower->onFixtureTypesChanged();
    if (m_model)
        m_model->reload();
}

void ThermalServices::onShowClosed()
{
    // The objects are emptied or stopped, not destroyed, so the next show can use them without the
    // create steps.
    if (m_alarms)
        m_alarms->clear();
    if (m_follower)
        m_follower->stop();
    if (m_model)
        m_model->clear();
}

void ThermalServices::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_model)
        m_model->onFixturesChanged(change);
}

void ThermalServices::onGroupsChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_model)
        m_model->onGroupsChanged(change);
}

void ThermalServices::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_alarms)
        m_alarms->onNodesChanged(change);
}

// The table first, then the alarms, then the limits, as the application forwards them.
void ThermalServices::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_model)
        m_model->onOnlineFixturesChanged(change);
    if (m_alarms)
        m_alarms->onOnlineFixturesChanged(change);
    // Unlike a change of fixture types, this reaches the follower even when it has not been
    // started.
    if (m_follower)
        m_follower->onOnlineFixturesChanged(change);
}

void ThermalServices::onThermalSettingsChanged(const Archive::ObjectChangeSignal &change)
{
    if (m_model)
        m_model->onThermalSettingsChanged(change);
}

void ThermalServices::retranslate()
{
    if (m_model)
        m_model->retranslate();
}
