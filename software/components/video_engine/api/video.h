#pragma once

#include "panel_processing/frame_parameters.h"

#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/project/project_properties.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CaptureDevice;
class EdmxDevice;
class HighlightState;
class NdiRuntime;
class QWindow;

namespace Video {

class DmxOverrides;
class K2Input;
class PixelOutput;
class VideoEngine;

// The one way into the video engine. Every function is safe before `initialise` and after
// `shutdown`, doing nothing or answering an empty value then.

// Life cycle. `initialise` and `shutdown` run on the GUI thread; `start` (show activated) on
// any thread, `stopCapture` (show closed) on the GUI thread.
void initialise(int edmxAdapter, int maxControlUniverses, const QSize &maxCaptureSize, const NdiRuntime *ndi,
                std::shared_ptr<HighlightState> highlightState, std::shared_ptr<DmxOverrides> overrides,
                QWindow *mainWindow);
bool hasCaptureDevices();
void start();
void stopCapture();
void shutdown();
VideoEngine *engine();
void setK2Input(std::shared_ptr<K2Input> k2);
void setPixelOutput(std::shared_ptr<PixelOutput> output);

// Capture configuration.
void applyCaptureProperties(const Archive::ObjectChangeSignal &change);
void changeCaptureSource();
void restartCapture(int flags);
void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
void applyEdidResolutions(const ShowObjects::ProjectProperties &project);
bool requestDeviceDump();

// Capture queries.
uint32_t supportedCaptureSources();
std::set<ShowObjects::EdidResolution> supportedEdidResolutions(bool &valid);
std::set<int32_t> supportedControls();
float captureFrameRate();
float captureFrameRateFor(int32_t timing);
int displayRefreshRate();
int64_t maxActiveArea();
QString dumpFolder();
bool hasPreviewFrame();
bool setupDeviceIdle();
bool setupDeviceTick();

// Video mode and preview.
int videoMode();
void setVideoMode(int mode);
const uint8_t *lockCapturedFrame(QSize &size);
void releaseCapturedFrame();
void setAlignmentBarSettings(const PanelProcessing::AlignmentBarSettings &settings);

// Fixture slots (slot n is the fixture with object id n; a module is one layer).
bool isFixtureSlotActive(uint32_t slot);
std::vector<uint8_t> moduleImage(uint32_t slot, uint32_t module);
int16_t modulePixelWidth(uint32_t slot, uint32_t module);
int16_t modulePixelHeight(uint32_t slot, uint32_t module);
uint8_t moduleFlags(uint32_t slot, uint32_t module);
uint16_t moduleRotation(uint32_t slot, uint32_t module);
float moduleSourceX(uint32_t slot, uint32_t module);
float moduleSourceY(uint32_t slot, uint32_t module);
void setFixtureSlotLevel(uint32_t slot, uint16_t level);
// A copy of the live-control data of one universe; empty when no control uses it.
QByteArray liveControlValues(uint32_t protocol, uint16_t universe);
// GUI thread: the global-control and motion-control values the video thread last applied,
// stored on the show's controls for the pages that show them.
void storeRemoteControlValues();

// Show changes, forwarded on the GUI thread.
void onColourControlsChanged(const Archive::ArrayChangeSignal &change);
void onFixturesChanged(const Archive::ArrayChangeSignal &change);
void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change);
void onMotionControlsChanged(const Archive::ArrayChangeSignal &change);
void onGroupsChanged(const Archive::ArrayChangeSignal &change);
// The device types were read again while the show is open.
void onFixtureTypesChanged();

// eDMX receivers, polled by the video thread once per frame.
void addEdmxDevice(EdmxDevice *device);
void removeEdmxDevice(EdmxDevice *device);
void lockEdmx();
void unlockEdmx();
void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length);
bool universeState(uint32_t protocol, uint16_t universe);

} // namespace Video
