#pragma once

#include "capture/capture_device.h"

class NdiRuntime;
class QWindow;

// The capture source kinds some device must serve: DVI, HD-SDI A, screen, HD-SDI B, media
// server, NDI and HDMI.
constexpr uint32_t kCaptureSourceKinds = 0x3F1;

// Empties `devices` and creates, initialised with their own EDID resolutions, the screen,
// media-server and NDI devices, then a set-up device for the kinds none of them serves.
// A device that fails to initialise is logged and left out. Returns 1 ("Open Device") when
// no device remains, else 0.
int32_t createCaptureDevices(CaptureDeviceList &devices, const NdiRuntime *runtime, QWindow *mainWindow);
