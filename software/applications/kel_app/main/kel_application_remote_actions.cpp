// What the show's remote controls ask of the program, carried out on the GUI thread where the
// show's commands, locks and undo live; and the log viewer's diagnostics capture.

#include "kel_app/main/kel_application.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/video_input_services.h"
#include "appengine/video_input/preset_manager.h"
#include "api/remote_control_action.h"
#include "api/video.h"
#include "remote/remote_control_input.h"
#include "pylon_core/progress/device_wait.h"

#include <QTimer>

void KelApplication::handleRemoteControlAction(int kind, const QVariant &payload)
{
    // A console keeps sending while the program waits on a device: its last word of each kind
    // is carried out once the wait is over, never inside it.
    if (Pylon::DeviceWait::running()) {
        Pylon::DeviceWait::whenIdle(this, [this, kind, payload] { handleRemoteControlAction(kind, payload); },
                                    QStringLiteral("remote control action %1").arg(kind));
        return;
    }
    // Nor inside a step of the history that lets events run (a box of a step's handler).
    if (ArchiveCommands::isRunningStep()) {
        QTimer::singleShot(0, this, [this, kind, payload] { handleRemoteControlAction(kind, payload); });
        return;
    }
    switch (kind) {
    case RemoteControlAction::LightAllDevices:
        if (m_mainWindow)
            m_mainWindow->setLightAllDevices(payload.toBool());
        break;
    case RemoteControlAction::RecallPreset:
        // A remote recall honours the show's preset locks; nobody at the window asked for it, so
        // it is live input, no step of the operator's history.
        if (m_videoInput && m_videoInput->presetManager()) {
            const VideoInput::RecallResult result = m_videoInput->presetManager()->recallPreset(
                payload.toInt(), VideoInput::PresetManager::Origin::Remote);
            if (m_mainWindow)
                m_mainWindow->noteRefusedRecall(payload.toInt(), result);
        }
        break;
    case RemoteControlAction::ColourTemperature:
        // Live input as a recall is: what an editor still holds back lands first as its own step.
        PendingEdits::commitAll();
        Video::RemoteControlInput::storeColourTemperature(uint16_t(qBound(0, payload.toInt(), 0xFFFF)));
        break;
    case RemoteControlAction::GlobalGammaFromPreset:
        if (m_mainWindow)
            m_mainWindow->applyGlobalGammaFromPreset(payload.toInt());
        break;
    default:
        break;
    }
}

// The request is always accepted; the engine's answer (a video event) runs the capture.
void KelApplication::captureDiagnostics()
{
    m_diagnosticsCapture = true;
    Video::requestDeviceDump();
}
