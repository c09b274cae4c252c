// The application follows the open show through transponders made at activation and
// forwards each change to the services that depend on it, in a fixed order: a service
// later in a list may read what an earlier one has just updated.
#include "kel_app/main/kel_application.h"

#include "appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/thermal_services.h"
#include "network_comms/controller/association_controller.h"
#include "pylon_core/archive/archive_transponders.h"

namespace {

// Array and object ids of the show database.
constexpr uint32_t kSettingsArray = 0;
constexpr uint32_t kFixturesArray = 1;
constexpr uint32_t kGroupsArray = 6;
constexpr uint32_t kNodesArray = 8;
constexpr uint32_t kOnlineFixturesArray = 13;
constexpr uint32_t kThermalSettingsObject = 10;

}  // namespace

void KelApplication::connectShowTransponders()
{
    m_showTransponders.clear();
    auto followArray = [this](uint32_t array, void (KelApplication::*handler)(const Archive::ArrayChangeSignal &)) {
        auto transponder = std::make_unique<Archive::ArrayTransponder>(array);
        connect(transponder.get(), &Archive::ArrayTransponder::arrayChanged, this, handler);
        m_showTransponders.push_back(std::move(transponder));
    };
    followArray(kFixturesArray, &KelApplication::onFixturesChanged);
    followArray(kGroupsArray, &KelApplication::onGroupsChanged);
    followArray(kNodesArray, &KelApplication::onNodesChanged);
    followArray(kOnlineFixturesArray, &KelApplication::onOnlineFixturesChanged);

    auto thermalSettings = std::make_unique<Archive::ObjectTransponder>(kSettingsArray, kThermalSettingsObject);
    connect(thermalSettings.get(), &Archive::ObjectTransponder::objectChanged, this,
            &KelApplication::onThermalSettingsChanged);
    m_showTransponders.push_back(std::move(thermalSettings));
}

void KelApplication::onFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (AssociationController *associations = AssociationController::instance())
        associations->onFixturesChanged(change);
    if (m_thermal)
        m_thermal->onFixturesChanged(change);
    if (change.changes)
        Calibration::CalibrationTweaker::instance()->onFixturesChanged(*change.changes);
}

void KelApplication::onGroupsChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_thermal)
        m_thermal->onGroupsChanged(change);
}

void KelApplication::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (AssociationController *associations = AssociationController::instance())
        associations->onNodesChanged(change);
    if (m_thermal)
        m_thermal->onNodesChanged(change);
}

void KelApplication::onOnlineFixturesChanged(const Archive::ArrayChangeSignal &change)
{
    if (m_thermal)
        m_thermal->onOnlineFixturesChanged(change);
}

void KelApplication::onThermalSettingsChanged(const Archive::ObjectChangeSignal &change)
{
    if (m_thermal)
        m_thermal->onThermalSettingsChanged(change);
}
