/*
 * Checks the common start, stop and settings logic of a capture device, the error names, the
 * set-up device and the creation of the device list. ScriptedDevice stands behind the base class
 * calls: a test sets the result that start or configure will give, calls startCapture,
 * applySettings or stopCapture, and reads the counters and sizes left behind. Source kinds are
 * bits of a mask, and a preset whose kind has no bit there is refused before the device is
 * touched.
 */
#include "capture/capture_device.h"
#include "capture/create_capture_devices.h"
#include "capture/setup_capture_device.h"
#include "platform/ndi_runtime.h"

#include "video_source_test_support.h"

#include <gtest/gtest.h>

using namespace ShowObjects;
using VideoSourceTest::capturePreset;

namespace {

// A device that serves the screen kind and scripts what start and configure answer.
class ScriptedDevice : public CaptureDevice
{
public:
    // Bit n of the mask stands for source kind n, so with this single bit a preset of another kind
    // must be refused by the base class.
    ScriptedDevice() { m_supportedSources = 1u << CaptureSource_SCREEN; }
    QString name() const override { return QStringLiteral("Scripted"); }
    int32_t initialise(const std::set<EdidResolution> &) override { return Ok; }
    void uninitialise() override {}
    int32_t grabFrame(const uint8_t **, uint32_t *, uint32_t *, int32_t) override { return NoInput; }
    int32_t releaseFrame(const uint8_t **) override { return Ok; }
    int32_t start(const CapturePreset &preset) override
    {
        ++starts;
        // The preset and the sizes are stored even when startResult is an error, as a real device
        // may fail halfway. The source width is non-zero so that a later 0 shows that stopCapture
        // cleared it.
        m_preset = preset;
        m_captureWidth = preset.getVideoProperties()->activeArea.width();
        m_captureHeight = preset.getVideoProperties()->activeArea.height();
        m_sourceWidth = 1920;
        return startResult;
    }
    int32_t stop() override
    {
        ++stops;
        return Ok;
    }
    // Leaves m_preset alone, so a new active area seen through preset() after applySettings was
    // stored by the base class and not by this device.
    int32_t configure(const CapturePreset &, int32_t fade) override
    {
        lastFade = fade;
        return configureResult;
    }
    // The two results may be changed between calls on the same device. The counters are not reset,
    // so the expected counts in a test add up over its steps, and lastFade stays -1 until
    // configure is called.
    int32_t startResult = Ok, configureResult = Ok;
    int starts = 0, stops = 0, lastFade = -1;
};

const QRect kArea(0, 0, 640, 360);

} // namespace

// Walks one device through a refused kind, a failed start, a good start and two stops. The order
// matters because the stop count carries on: 1 after the failed start, 2 after the real stop, and
// still 2 after the stop that had nothing to do.
TEST(CaptureDeviceTest, StartAndStopFollowTheSourceKindAndResult)
{
    ScriptedDevice device;
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_NDI, kArea, kArea)), CaptureDevice::UnsupportedSource);
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(device.starts, 0);

    device.startResult = CaptureDevice::InvalidSize;
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, kArea, kArea)), CaptureDevice::InvalidSize);
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(device.stops, 1) << "a failed start is stopped again";

    device.startResult = CaptureDevice::Ok;
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, kArea, kArea)), CaptureDevice::Ok);
    EXPECT_TRUE(device.isStarted());
    EXPECT_EQ(device.captureWidth(), 640);

    EXPECT_EQ(device.stopCapture(), CaptureDevice::Ok);
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(device.stops, 2);
    // Both sizes must fall back to 0 here, from the 640 and 1920 that start had set, so nobody
    // reads the size of a capture that has ended.
    EXPECT_EQ(device.captureWidth(), 0);
    EXPECT_EQ(device.sourceWidth(), 0);
    EXPECT_EQ(device.stopCapture(), CaptureDevice::Ok);
    EXPECT_EQ(device.stops, 2) << "stopping a stopped device does not stop it again";

    // A preset without a video part asks for kind 0, which this device does not serve.
    EXPECT_EQ(device.startCapture(CapturePreset()), CaptureDevice::UnsupportedSource);
}

TEST(CaptureDeviceTest, ApplySettingsKeepsThePresetOnlyWhenConfigured)
{
    // The answers come in order of precedence: a device that is not started wants a restart, a
    // started one refuses a foreign kind, and only then does configure decide.
    ScriptedDevice device;
    const CapturePreset first = capturePreset(CaptureSource_SCREEN, kArea, kArea);
    EXPECT_EQ(device.applySettings(first, 500), CaptureDevice::NeedRestart) << "not started";
    ASSERT_EQ(device.startCapture(first), CaptureDevice::Ok);

    EXPECT_EQ(device.applySettings(capturePreset(CaptureSource_RUDAR, kArea, kArea), 500),
              CaptureDevice::UnsupportedSource);
    const QRect smaller(0, 0, 320, 180);
    // configure sees the new settings but asks for a new initialisation, so the 320x180 area must
    // not appear in preset(). The same request with Ok replaces the 640x360 area.
    device.configureResult = CaptureDevice::NeedReinit;
    EXPECT_EQ(device.applySettings(capturePreset(CaptureSource_SCREEN, kArea, smaller), 500),
              CaptureDevice::NeedReinit);
    EXPECT_EQ(device.lastFade, 500);
    EXPECT_NE(device.preset().getVideoProperties()->activeArea, smaller);
    device.configureResult = CaptureDevice::Ok;
    EXPECT_EQ(device.applySettings(capturePreset(CaptureSource_SCREEN, kArea, smaller), 0), CaptureDevice::Ok);
    EXPECT_EQ(device.preset().getVideoProperties()->activeArea, smaller);
}

TEST(CaptureDeviceTest, ErrorNames)
{
    const std::pair<int32_t, const char *> cases[] = {
        {1, "Open Device"},   {2, "Invalid Size"},           {11, "No Frame"},
        {16, "Analog input"}, {17, "No Device"},             {22, "No Input"},
        {25, "Need Restart"}, {26, "Unsupported Source"},    {28, "Failed to initialise Rudar shared texture"},
    };
    for (const auto &[code, name] : cases) {
        ASSERT_NE(captureErrorName(code), nullptr) << code;
        EXPECT_STREQ(captureErrorName(code), name);
    }
    // Codes without a name give a null pointer and not an empty text, so callers have to test for
    // it. 29 lies just past the highest code in the table above.
    for (int32_t code : {0, -1, 29, 1000})
        EXPECT_EQ(captureErrorName(code), nullptr) << code;
}

TEST(SetupCaptureDeviceTest, KeepsSettingsAndNeverDeliversAFrame)
{
    // 0x251 sets bits 0, 4, 6 and 9, which is why the HDMI preset starts and the screen preset at
    // the end is refused.
    SetupCaptureDevice device(0x251);
    EXPECT_TRUE(device.isSetupDevice());
    EXPECT_EQ(device.name(), "Setup");
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_HDMI, QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 720))),
              CaptureDevice::Ok);
    EXPECT_EQ(device.captureWidth(), 1280);
    EXPECT_EQ(device.captureHeight(), 720);
    for (int i = 0; i < 3; ++i) {
        // The pointer starts out as some non-null address, so the null check below proves that
        // grabFrame itself cleared it and did not merely leave it alone.
        const uint8_t *data = reinterpret_cast<const uint8_t *>(&device);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(device.grabFrame(&data, &w, &h, 120), CaptureDevice::NoInput);
        EXPECT_EQ(data, nullptr);
    }
    EXPECT_FLOAT_EQ(device.frameRateFor(0), 25.0f);
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, kArea, kArea)),
              CaptureDevice::UnsupportedSource);
}

TEST(SetupCaptureDeviceTest, ControlsFollowTheSourceKind)
{
    struct Case {
        int32_t kind;
        std::set<int32_t> controls;
    };
    const Case cases[] = {
        {CaptureSource_HDMI, {1, 2}},     {CaptureSource_DVI, {0, 2}},    {CaptureSource_HDSDI, {0, 2}},
        {CaptureSource_HDSDI_B, {0, 2}},  {CaptureSource_SCREEN, {}},     {CaptureSource_NDI, {}},
    };
    for (const Case &c : cases) {
        // 0xFFFF serves kinds 0 to 15, so the kinds in the table can start and the controls depend
        // on the preset alone, not on the mask.
        SetupCaptureDevice device(0xFFFF);
        ASSERT_EQ(device.startCapture(capturePreset(c.kind, kArea, kArea)), CaptureDevice::Ok) << c.kind;
        EXPECT_EQ(device.supportedControls(), c.controls) << c.kind;
    }
    EXPECT_EQ(SetupCaptureDevice(0x251).supportedControls(), (std::set<int32_t>{0, 2})) << "no preset yet";
}

TEST(CreateCaptureDevicesTest, MakesEveryKindAndASetupDeviceForTheRest)
{
    VideoSourceTest::LogRecorder log;
    NdiRuntime runtime; // not loaded
    CaptureDeviceList devices;
    // The list is handed over with a device already in it. The names expected below do not include
    // "Scripted", so createCaptureDevices must drop old devices before it adds its own.
    devices.push_back(std::make_unique<ScriptedDevice>());
    ASSERT_EQ(createCaptureDevices(devices, &runtime, nullptr), CaptureDevice::Ok);
    std::vector<QString> names;
    uint32_t sources = 0;
    for (const auto &device : devices) {
        names.push_back(device->name());
        sources |= device->supportedSources();
    }
    EXPECT_EQ(names, (std::vector<QString>{"Screen", "Rudar", "NDI", "Setup"}));
    EXPECT_EQ(devices.back()->supportedSources(), 0x251u) << "DVI, both HD-SDI inputs and HDMI";
    // The set-up device covers 0x251, and the other three add 0x1A0, which is bits 5, 7 and 8.
    // Together they make 0x3F1.
    EXPECT_EQ(sources, 0x3F1u);
    EXPECT_TRUE(log.contains("142 Initialised Screen capture device"));
    EXPECT_TRUE(log.contains("142 Initialised 4 capture devices"));

    // The NDI device without a runtime starts nothing.
    EXPECT_EQ(devices[2]->startCapture(capturePreset(CaptureSource_NDI, kArea, kArea)), CaptureDevice::NoDevice);
}
