// What the show's remote controls ask of the program, carried out on the GUI thread where the
// show's commands, locks and undo live; and the log viewer's diagnostics capture.

#include "kel_app/main/kel_application.h"

#include "kel_app/main/main_window.h"
#include "kel_app/main/video_input_services.h"
#include "appengine/video_input/preset_manager.h"
#include "api/remote_control_action.h"
#include "api/video.h"

void KelApplication::handleRemoteControlAction(int kind, const QVariant &payload)
{
    switch (kind) {
    case RemoteControlAction::LightAllDevices:
        if (m_mainWindow)
            m_mainWindow->setLightAllDevices(payload.toBool());
        break;
    case RemoteControlAction::RecallPreset:
        // A remote recall honours the show's preset locks.
        if (m_videoInput && m_videoInput->presetManager())
            m_videoInput->presetManager()->recallPreset(payload.toInt(), true);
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
