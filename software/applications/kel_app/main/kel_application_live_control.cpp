// The live controller's place in the application: made at start-up once the video engine
// exists, filled when a show is activated, following the show's controls, the global
// control, the project properties, the eDMX adapter and the engine's universe reports,
// emptied when the show closes and destroyed at tear-down.
#include "kel_app/main/kel_application.h"

#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/services/controller_model.h"
#include "api/video_event.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/version/software_version.h"
#include "show_objects/objects/catalogue/show_types.h"

void KelApplication::createLiveController()
{
    LiveController::Settings settings;
    const Pylon::SoftwareVersion version = Pylon::SoftwareVersion::program();
    settings.nodeInfo = makeArtNetNodeInfo(Platform::currentDeviceTypeName(), version.major, version.minor);
    settings.maxControlUniverses = Platform::maxControlUniverses();
    settings.edmxAdapter = [this] { return edmxInterfaceIndex(); };
    m_liveController = std::make_unique<LiveController>(settings);
}

void KelApplication::destroyLiveController()
{
    m_liveController.reset();
}

void KelApplication::startLiveControl()
{
    if (m_liveController)
        m_liveController->rebuild();
}

void KelApplication::stopLiveControl()
{
    if (m_liveController)
        m_liveController->stop();
}

void KelApplication::onEdmxAdapterChanged()
{
    if (m_liveController)
        m_liveController->onEdmxAdapterChanged();
}

// Transponders of their own, made after the others: the live controller hears each change
// after the video engine.
void KelApplication::followLiveControls()
{
    using namespace ShowObjects;
    if (!m_liveController)
        return;
    LiveController *live = m_liveController.get();
    auto followArray = [this, live](uint32_t array, void (LiveController::*handler)(const Archive::ArrayChangeSignal &)) {
        auto transponder = std::make_unique<Archive::ArrayTransponder>(array);
        connect(transponder.get(), &Archive::ArrayTransponder::arrayChanged, live, handler);
        m_showTransponders.push_back(std::move(transponder));
    };
    auto followObject = [this, live](uint32_t array, uint32_t object) {
        auto transponder = std::make_unique<Archive::ObjectTransponder>(array, object);
        connect(transponder.get(), &Archive::ObjectTransponder::objectChanged, live, [live] { live->refresh(); });
        m_showTransponders.push_back(std::move(transponder));
    };
    followArray(COLOUR_CONTROL_ARRAY_ID, &LiveController::onColourControlsChanged);
    followArray(MOTION_CONTROL_ARRAY_ID, &LiveController::onMotionControlsChanged);
    followArray(FIXTURE_ARRAY_ID, &LiveController::onFixturesChanged);
    followArray(GROUP_ARRAY_ID, &LiveController::onGroupsChanged);
    followObject(SINGLETON_ARRAY_ID, GlobalControlId);
    followObject(SINGLETON_ARRAY_ID, ProjectPropertiesId);
}

// Universe status (kinds 6 to 8) and K2 status (kind 9) from the video thread.
void KelApplication::handleLiveControlEvent(int kind, const QVariant &payload)
{
    if (!m_liveController)
        return;
    if (kind == VideoEvent::K2InputStatus) {
        const uint32_t value = payload.toUInt();
        m_liveController->setK2Value(value);
        m_liveController->setUniverseReceiving(ShowObjects::Control::Universe::k2(), value != 0xFFFF);
        return;
    }
    // A payload of another type reads as the default: protocol -1, not in the list.
    const Video::UniverseStatus status = payload.value<Video::UniverseStatus>();
    m_liveController->setUniverseReceiving({status.protocol, status.universe}, status.active);
}
