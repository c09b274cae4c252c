/*
 * Rebuilds the device list from nothing, keeping only devices whose initialise succeeds. The real
 * sources come first, and their combined source masks then decide whether a set-up device is added
 * for the remaining kinds.
 */
#include "capture/create_capture_devices.h"

#include "capture/ndi_capture_device.h"
#include "capture/rudar_capture_device.h"
#include "capture/screen_capture_device.h"
#include "capture/setup_capture_device.h"

#include "pylon_core/log/log.h"

namespace {

void clearDevices(CaptureDeviceList &devices)
{
    // Each device is uninitialised while its object is still whole, before clear destroys it.
    for (auto &device : devices)
        device->uninitialise();
    devices.clear();
}

void addInitialised(CaptureDeviceList &devices, std::unique_ptr<CaptureDevice> device)
{
    const QByteArray name = device->name().toUtf8();
    const int32_t code = device->initialise(device->supportedEdidResolutions());
    if (code != CaptureDevice::Ok) {
        Pylon::logPrint(Pylon::LogVideoError, "Failed to initialise %s capture device: %d", name.constData(), code);
        // Also called after a failed initialise, so every device's uninitialise must accept a
        // partly initialised state.
        device->uninitialise();
        return;
    }
    Pylon::logPrint(Pylon::LogVideoInfo, "Initialised %s capture device", name.constData());
    devices.push_back(std::move(device));
}

} // namespace

int32_t createCaptureDevices(CaptureDeviceList &devices, const NdiRuntime *runtime, QWindow *mainWindow)
{
    clearDevices(devices);
    addInitialised(devices, std::make_unique<ScreenCaptureDevice>());
    addInitialised(devices, std::make_unique<RudarCaptureDevice>(mainWindow));
    addInitialised(devices, std::make_unique<NdiCaptureDevice>(runtime));
    uint32_t served = 0;
    for (const auto &device : devices)
        served |= device->supportedSources();
    // Only devices that made it into the list count towards the mask, so the kinds of one that
    // failed fall to the set-up device, unless another serves them. With every kind served, none
    // is created.
    if (const uint32_t unserved = kCaptureSourceKinds & ~served)
        addInitialised(devices, std::make_unique<SetupCaptureDevice>(unserved));
    Pylon::logPrint(Pylon::LogVideoInfo, "Initialised %d capture devices", int(devices.size()));
    return devices.empty() ? CaptureDevice::OpenDevice : CaptureDevice::Ok;
}
