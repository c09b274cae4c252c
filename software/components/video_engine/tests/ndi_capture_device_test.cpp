/*
 * Checks how the NDI capture device turns received frames, misses and settings into pixels and
 * result codes. The fixture gives the device a factory for scripted receivers; each of them reads
 * its frames from a script that the test fills and counts its calls there. A test starts the
 * capture with a preset, grabs frames and compares code, size and bytes with what the script
 * delivered. The script stays with the fixture, so its counters go on across receivers when a
 * capture is stopped and started again.
 */
#include "capture/ndi_capture_device.h"
#include "platform/ndi_runtime.h"

#include "api/video_event.h"
#include "video_source_test_support.h"

#include <gtest/gtest.h>

#include <deque>

using namespace ShowObjects;
using VideoSourceTest::capturePreset;

namespace {

// What the scripted receiver is told to deliver and what it saw; shared with the test
// because the device owns the receiver.
struct ReceiverScript {
    std::deque<std::vector<uint8_t>> frames; // an empty entry is a miss
    // A row of 4 pixels at 4 bytes each gives the stride of 16.
    int32_t width = 4, height = 2, stride = 16;
    NdiReceiver::PixelFormat format = NdiReceiver::PixelFormat::Rgbx;
    int connections = 1;
    int connects = 0, disconnects = 0, frees = 0;
    NdiSource connectedTo;
};

// Holds the script by reference, so the script must outlive the device that owns the receiver.
class ScriptedReceiver : public NdiReceiver
{
public:
    explicit ScriptedReceiver(ReceiverScript &script) : m_script(script) {}
    void connectTo(const NdiSource &source) override
    {
        ++m_script.connects;
        m_script.connectedTo = source;
    }
    void disconnect() override { ++m_script.disconnects; }
    int connectionCount() override { return m_script.connections; }
    // Reports a miss in two cases. An empty entry is removed and misses once, while an empty queue
    // misses on every call until the test adds a frame.
    bool captureVideo(VideoFrame &frame, int32_t) override
    {
        if (m_script.frames.empty() || m_script.frames.front().empty()) {
            if (!m_script.frames.empty())
                m_script.frames.pop_front();
            return false;
        }
        // Moved into a member so that the pointer handed out below stays valid after the entry
        // leaves the queue, until the next frame replaces it.
        m_current = std::move(m_script.frames.front());
        m_script.frames.pop_front();
        // Size, stride and format come from the script at the time of the call and are not checked
        // against the buffer, so a test can describe a frame that its bytes do not match.
        frame = {m_script.width, m_script.height, m_script.stride, m_script.format, m_current.data()};
        return true;
    }
    // Only counts: the bytes belong to the receiver, and the tests compare the count with the
    // frames delivered.
    void freeVideo(const VideoFrame &) override { ++m_script.frees; }

private:
    ReceiverScript &m_script;
    std::vector<uint8_t> m_current;
};

// A 4 × 2 RGBX frame: pixel (x, y) is (16x + y, 100 + x, 200 + y).
std::vector<uint8_t> testFrame()
{
    // The fourth byte of each pixel keeps 0xEE, so it would stand out if it were copied into the
    // three-byte output.
    std::vector<uint8_t> frame(16 * 2, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Pixel (3, 1) starts at 16 + 12 = 28 and gets 48 + 1 = 49, 103 and 201. All eight
            // pixels differ, so a wrong row or column shows.
            uint8_t *p = frame.data() + 16 * y + 4 * x;
            p[0] = uint8_t(16 * x + y);
            p[1] = uint8_t(100 + x);
            p[2] = uint8_t(200 + y);
        }
    }
    return frame;
}

class NdiCaptureDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is needed only while the runtime loads and is removed right after, so that
        // it does not leak into other tests.
        qputenv("NDI_RUNTIME_DIR_V6", KEL_NDI_STAND_IN_DIR);
        runtime.load();
        qunsetenv("NDI_RUNTIME_DIR_V6");
        ASSERT_TRUE(runtime.isLoaded()) << "the stand-in runtime was not built";
        // The factory looks at `makeReceivers` on each call, so a test can make receivers
        // unavailable between two captures. The source it is given goes unused; the receiver
        // learns it in connectTo.
        device = std::make_unique<NdiCaptureDevice>(&runtime, [this](const NdiSource &) {
            return makeReceivers ? std::make_unique<ScriptedReceiver>(script) : nullptr;
        });
    }

    // Clears the outputs first, so that values from an earlier grab cannot pass for new ones.
    int32_t grab()
    {
        data = nullptr;
        width = height = 0;
        return device->grabFrame(&data, &width, &height, 120);
    }

    std::vector<uint8_t> handedOut() const
    {
        // Rows of three bytes per pixel are padded to a multiple of 4: width 4 gives 12, width 2
        // gives 6 rounded up to 8. The copy stays comparable after later grabs.
        const size_t row = (3 * width + 3) & ~3u;
        return std::vector<uint8_t>(data, data + row * height);
    }

    // Members are destroyed in reverse order, so the device goes before the script and the runtime
    // it refers to.
    NdiRuntime runtime;
    ReceiverScript script;
    bool makeReceivers = true;
    std::unique_ptr<NdiCaptureDevice> device;
    const uint8_t *data = nullptr;
    uint32_t width = 0, height = 0;
    const QRect whole{0, 0, 4, 2};
};

} // namespace

TEST_F(NdiCaptureDeviceTest, SourceThatStopsRepeatsNineFramesThenReportsAndReconnects)
{
    // One frame only: every grab after the first finds the queue empty and counts as a miss.
    script.frames.push_back(testFrame());
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::Ok);
    EXPECT_EQ(script.connectedTo.name, "Studio (Camera 1)");
    EXPECT_EQ(script.connectedTo.url, "10.0.0.5:5961");
    ASSERT_EQ(grab(), CaptureDevice::Ok);
    const std::vector<uint8_t> first = handedOut();

    std::vector<int32_t> results;
    for (int miss = 1; miss <= 40; ++miss) {
        results.push_back(grab());
        if (miss <= 9)
            EXPECT_EQ(handedOut(), first) << "miss " << miss << " repeats the last frame";
    }
    const std::vector<int32_t> repeats(9, CaptureDevice::Ok);
    EXPECT_EQ(std::vector<int32_t>(results.begin(), results.begin() + 9), repeats);
    // results[9] is the tenth miss, the first one that no longer repeats the frame.
    for (size_t i = 9; i < results.size(); ++i)
        EXPECT_EQ(results[i], CaptureDevice::NoFrame) << "miss " << i + 1;
    EXPECT_EQ(script.connects, 3) << "connected at start, again at misses 20 and 40";
}

// Without a first frame there is nothing to repeat, so even the first miss is reported.
TEST_F(NdiCaptureDeviceTest, SourceThatNeverSendsReportsFromTheFirstGrab)
{
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::Ok);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(grab(), CaptureDevice::NoFrame) << i;
    EXPECT_EQ(script.connects, 2) << "the counter starts at 10, so it reaches 20 on the tenth miss";
    // The reconnect at 20 does not set the counter back; a new source chosen in the settings does,
    // as the last test shows.
    EXPECT_EQ(device->missCounter(), 20);
}

// Tells a source without a connection, which starts and then fails on the grab, from a missing
// receiver or runtime, which already fails the start.
TEST_F(NdiCaptureDeviceTest, ConnectionReceiverAndRuntimeDecideTheCode)
{
    script.connections = 0;
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::Ok);
    EXPECT_EQ(grab(), CaptureDevice::NoInput) << "no connection";
    device->stopCapture();

    // The second start asks the factory again and now gets a null receiver; the device must not
    // count as started after that.
    makeReceivers = false;
    EXPECT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::NoDevice);
    EXPECT_FALSE(device->isStarted());

    NdiRuntime unloaded;
    NdiCaptureDevice withoutRuntime(&unloaded);
    EXPECT_EQ(withoutRuntime.startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::NoDevice);
    NdiCaptureDevice withoutBinding(&runtime);
    EXPECT_EQ(withoutBinding.startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::NoDevice)
        << "the runtime's receive entries are not bound";
}

TEST_F(NdiCaptureDeviceTest, FramesAreConvertedCroppedAndScaled)
{
    struct Case {
        const char *what;
        QRect input, active;
        std::vector<uint8_t> expected; // rows padded to 4 bytes
    };
    // The fourth byte is dropped and the colour order kept. The crop starts at column 1, so its
    // first row is (16, 101, 200), (32, 102, 200) and two zero bytes that pad 6 to 8. In the last
    // case the single pixel (3, 1) is (49, 103, 201) and is written twice, again padded to 8.
    const Case cases[] = {
        {"whole frame", whole, whole,
         {0, 100, 200, 16, 101, 200, 32, 102, 200, 48, 103, 200,
          1, 100, 201, 17, 101, 201, 33, 102, 201, 49, 103, 201}},
        {"cropped to the middle two columns", QRect(1, 0, 2, 2), QRect(0, 0, 2, 2),
         {16, 101, 200, 32, 102, 200, 0, 0, 17, 101, 201, 33, 102, 201, 0, 0}},
        {"one pixel scaled up to 2 x 1", QRect(3, 1, 1, 1), QRect(0, 0, 2, 1), {49, 103, 201, 49, 103, 201, 0, 0}},
    };
    for (const Case &c : cases) {
        script.frames = {testFrame()};
        ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, c.input, c.active)), CaptureDevice::Ok);
        ASSERT_EQ(grab(), CaptureDevice::Ok) << c.what;
        EXPECT_EQ(width, uint32_t(c.active.width())) << c.what;
        EXPECT_EQ(handedOut(), c.expected) << c.what;
        // The source width is that of the received frame, whatever part of it is used.
        EXPECT_EQ(device->sourceWidth(), 4) << c.what;
        device->stopCapture();
    }
    EXPECT_EQ(script.frees, 3) << "every received frame is given back";
}

TEST_F(NdiCaptureDeviceTest, FirstFrameAndSizeChangesReportTheResolution)
{
    VideoSourceTest::VideoEventRecorder events;
    VideoSourceTest::LogRecorder log;
    // The empty entry is a miss between frames, so the size change below is met after an
    // interruption.
    script.frames = {testFrame(), testFrame(), {}, testFrame()};
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::Ok);
    grab();
    grab();
    auto reported = events.take();
    ASSERT_EQ(reported.size(), 1u) << "only the first frame is reported";
    EXPECT_EQ(reported[0].kind, VideoEvent::NdiDiscovery);
    const auto resolution = reported[0].payload.value<NdiSourceResolution>();
    EXPECT_EQ(resolution.source.name, "Studio (Camera 1)");
    EXPECT_EQ(resolution.size, QSize(4, 2));

    // Uses up the miss. The script is changed only now because the receiver reads width and format
    // when the last frame is captured.
    grab();
    script.width = 2;
    script.format = NdiReceiver::PixelFormat::Other;
    // The unexpected format is logged, but the frame is still delivered and its new size reported.
    ASSERT_EQ(grab(), CaptureDevice::Ok);
    reported = events.take();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].payload.value<NdiSourceResolution>().size, QSize(2, 2));
    EXPECT_TRUE(log.contains("Logic error: '(videoData.FourCC == NDIlib_FourCC_type_RGBA) || "
                             "(videoData.FourCC == NDIlib_FourCC_type_RGBX)' is FALSE"));
}

TEST_F(NdiCaptureDeviceTest, FramesOfAnySizeAreCheckedNotTrusted)
{
    struct Case {
        const char *what;
        int32_t width, height, stride;
        size_t bytes;
    };
    // The first stride is 12 where 4 pixels need 16. In the last case the stride of 262144 fits
    // 65536 pixels exactly, so only the count of 65536 x 2048 = 134217728 pixels is out of range.
    // The buffers hold just 32 bytes, so the size must be refused before any pixel is read.
    const Case cases[] = {
        {"stride shorter than a row", 4, 2, 12, 32},
        {"no pixels", 0, 2, 16, 32},
        {"negative height", 4, -2, 16, 32},
        {"beyond 64 million pixels", 1 << 16, 1 << 11, 1 << 18, 32},
    };
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, whole, whole)), CaptureDevice::Ok);
    for (const Case &c : cases) {
        script.width = c.width;
        script.height = c.height;
        script.stride = c.stride;
        script.frames = {std::vector<uint8_t>(c.bytes, 1)};
        EXPECT_EQ(grab(), CaptureDevice::InvalidSize) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
    }
    // Refused frames are given back too, one for each case.
    EXPECT_EQ(script.frees, 4);
}

TEST_F(NdiCaptureDeviceTest, ActiveAreaMustFitAndANewSourceReconnects)
{
    // 4096 x 2160 is accepted and one more column is refused.
    ASSERT_EQ(device->startCapture(capturePreset(CaptureSource_NDI, QRect(0, 0, 4096, 2160), QRect(0, 0, 4096, 2160))),
              CaptureDevice::Ok);
    EXPECT_EQ(device->applySettings(capturePreset(CaptureSource_NDI, QRect(0, 0, 4097, 2160), QRect(0, 0, 4097, 2160)),
                                    0),
              CaptureDevice::InvalidSize);
    grab();
    // One miss on top of the 10 set when connecting: the refused settings did not disturb the
    // counter.
    EXPECT_EQ(device->missCounter(), 11);
    ShowObjects::CapturePreset other = capturePreset(CaptureSource_NDI, whole, whole);
    // The properties are copied, changed and set again, so the new preset differs from `whole`
    // presets only in its source.
    ShowObjects::VideoCaptureProperties video = *other.getVideoProperties();
    video.setNdiSource({QStringLiteral("Studio (Camera 2)"), QStringLiteral("10.0.0.6:5961")});
    other.setVideoProperties(video);
    const int connects = script.connects;
    EXPECT_EQ(device->applySettings(other, 0), CaptureDevice::Ok);
    EXPECT_EQ(script.connects, connects + 1);
    EXPECT_EQ(script.connectedTo.name, "Studio (Camera 2)");
    // The counter goes back from 11 to its value after a connect, so the new source gets its full
    // number of misses before a reconnect.
    EXPECT_EQ(device->missCounter(), NdiCaptureDevice::kMissesAfterConnect);
}
