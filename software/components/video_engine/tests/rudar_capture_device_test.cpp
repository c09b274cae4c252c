#include "capture/rudar_capture_device.h"
#include "media_server/rudar_catcher.h"

#include "api/video_event.h"
#include "video_source_test_support.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>

using namespace ShowObjects;
using VideoSourceTest::capturePreset;

namespace {

// Returned by value through a pointer from dlsym, so the order and types of the fields must match
// the library's own struct; the compiler cannot check that.
struct RudarStandInCounters {
    int32_t initialiseCalls, cleanupCalls, attachCalls, frameCalls;
    uint32_t lastAdaptor, lastHandle;
    uintptr_t lastWindow;
};

// The media server's capture library as the tests stand it in: found through TESSELLADIR,
// its controls reached through the same loaded copy.
class RudarCaptureDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TESSELLADIR", KEL_RUDAR_STAND_IN_ROOT);
        const QByteArray path =
            QByteArray(KEL_RUDAR_STAND_IN_ROOT) + "/software/components/rudar_capture/bin/librudar_capture.so";
        // Opening a library that is already loaded yields the same copy with one more reference,
        // so both sides see one set of counters. RTLD_LOCAL keeps its symbols out of the global
        // scope, which is why they are looked up through the handle.
        m_handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << "the stand-in library was not built";
        set = reinterpret_cast<decltype(set)>(::dlsym(m_handle, "rudarStandInSet"));
        counters = reinterpret_cast<decltype(counters)>(::dlsym(m_handle, "rudarStandInCounters"));
        reinterpret_cast<void (*)()>(::dlsym(m_handle, "rudarStandInReset"))();
        RudarCatcher::createInstance();
        ASSERT_NE(RudarCatcher::instance(), nullptr);
        // An empty announcement makes the test start without sources, whatever the catcher held
        // before.
        announce({});
    }
    void TearDown() override
    {
        qunsetenv("TESSELLADIR");
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null here.
        if (m_handle)
            ::dlclose(m_handle);
    }

    // Announces the sources as a media server would; each is {width, height}.
    void announce(const std::vector<QSize> &sizes)
    {
        // Source i gets adaptor 7 + i and handle 900 + i, so the second one is "Out 1" with 8 and
        // 901. The distinct values let a test tell which source the device attached.
        QByteArray xml = "<RUDAR_T6PC version=\"1.0\" CID=\"1\">";
        for (size_t i = 0; i < sizes.size(); ++i)
            xml += "<SharedSource Name=\"Out " + QByteArray::number(int(i)) + "\" Width=\""
                + QByteArray::number(sizes[i].width()) + "\" Height=\"" + QByteArray::number(sizes[i].height())
                + "\" AdaptorId=\"" + QByteArray::number(int(i) + 7) + "\" Handle=\"" + QByteArray::number(int(i) + 900)
                + "\"/>";
        RudarCatcher::instance()->handleDatagram(xml + "</RUDAR_T6PC>");
    }

    // Clears the outputs first, so that a frame left from an earlier grab cannot pass for the
    // result of this one.
    int32_t grab(RudarCaptureDevice &device)
    {
        data = nullptr;
        width = height = 0;
        return device.grabFrame(&data, &width, &height, 120);
    }

    void (*set)(int32_t, int32_t, int32_t) = nullptr;
    RudarStandInCounters (*counters)() = nullptr;
    VideoSourceTest::ManualClock clock;
    const uint8_t *data = nullptr;
    uint32_t width = 0, height = 0;

private:
    void *m_handle = nullptr;
};

} // namespace

// The first device has no window: the library is loaded but its initialise is not called. The
// second has one. Both are cleaned up, the second by an explicit uninitialise() that its
// destructor must not repeat, which makes two cleanups in all.
TEST_F(RudarCaptureDeviceTest, InitialisesWithTheWindowAndCleansUpOnce)
{
    VideoSourceTest::LogRecorder log;
    {
        RudarCaptureDevice device(nullptr, clock);
        EXPECT_TRUE(device.libraryLoaded());
    }
    EXPECT_TRUE(log.contains("139 Could not initialise Hippotizer Capture - no window found"));
    EXPECT_EQ(counters().initialiseCalls, 0);

    QWindow window;
    set(0, 1, 0);
    {
        RudarCaptureDevice device(&window, clock);
        EXPECT_EQ(counters().lastWindow, uintptr_t(window.winId()));
        device.uninitialise();
    }
    EXPECT_TRUE(log.contains("139 Could not Hippotizer Capture"));
    EXPECT_EQ(counters().cleanupCalls, 2) << "once per device, not again when deleted";
}

TEST_F(RudarCaptureDeviceTest, ConfigureChecksSizesAgainstBufferAndSource)
{
    VideoSourceTest::VideoEventRecorder events;
    VideoSourceTest::LogRecorder log;
    announce({QSize(4096, 2160), QSize(1280, 720)});
    RudarCaptureDevice device(nullptr, clock);
    struct Case {
        const char *what;
        QRect input, active;
        uint8_t source;
        int32_t result;
    };
    // The second case is refused for exceeding the capture buffer and posts no size. The fourth
    // passes that check, but its 1920 columns exceed the 1280 of source 1, so it posts the
    // source's real size. Index 5 lies beyond the two announced sources and fails as a texture,
    // not as a size.
    const Case cases[] = {
        {"the largest area fits", QRect(0, 0, 4096, 2160), QRect(0, 0, 4096, 2160), 0, CaptureDevice::Ok},
        {"one column more does not", QRect(0, 0, 4097, 2160), QRect(0, 0, 4097, 2160), 0, CaptureDevice::InvalidSize},
        {"active area wider than the input", QRect(0, 0, 100, 100), QRect(0, 0, 101, 100), 0,
         CaptureDevice::InvalidSize},
        {"input reaching past a 1280 x 720 source", QRect(0, 0, 1920, 720), QRect(0, 0, 640, 360), 1,
         CaptureDevice::InvalidSize},
        {"no such source", QRect(0, 0, 64, 64), QRect(0, 0, 64, 64), 5, CaptureDevice::SharedTextureFailed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_RUDAR, c.input, c.active, c.source)), c.result)
            << c.what;
        // Stopped after refusals too, so that each case starts from the same state.
        device.stopCapture();
    }
    std::vector<VideoSourceTest::RecordedEvent> posted;
    // The recorder was already listening when announce() ran, so viewport events are left out and
    // only those about the capture are counted.
    for (const auto &event : events.take()) {
        if (event.kind != VideoEvent::MediaServerViewportsChanged)
            posted.push_back(event);
    }
    ASSERT_EQ(posted.size(), 1u) << "only the source that is too small posts its size";
    EXPECT_EQ(posted[0].kind, VideoEvent::CaptureInputSize);
    EXPECT_EQ(posted[0].payload.toSize(), QSize(1280, 720));
    EXPECT_TRUE(log.contains("139 Could not initialise shared texture"));
    // These are the values of source 0. Had a refused case on source 1 gone as far as attaching,
    // they would read 8 and 901.
    EXPECT_EQ(counters().lastAdaptor, 7u) << "the announced source's adaptor and handle are used";
    EXPECT_EQ(counters().lastHandle, 900u);
}

// A show's input area may start left of or above its source: the source holds no such
// area, however far right and down it reaches.
TEST_F(RudarCaptureDeviceTest, AnInputAreaStartingOutsideTheSourceIsRefused)
{
    VideoSourceTest::VideoEventRecorder events;
    announce({QSize(1280, 720)});
    RudarCaptureDevice device(nullptr, clock);
    // The first two areas end well inside the source, so only a check of their start can refuse
    // them. With the third, 1280 minus x would be 2147484927, beyond a 32-bit int, so a check that
    // subtracts x from the source's width would overflow.
    for (const QRect input : {QRect(-1, 0, 64, 64), QRect(0, -1, 64, 64), QRect(-2147483647, 0, 64, 64)}) {
        EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_RUDAR, input, QRect(0, 0, 64, 64), 0)),
                  CaptureDevice::InvalidSize)
            << input.x() << "," << input.y();
        device.stopCapture();
    }
    size_t told = 0;
    for (const auto &event : events.take())
        told += event.kind == VideoEvent::CaptureInputSize && event.payload.toSize() == QSize(1280, 720);
    EXPECT_EQ(told, 3u) << "each refusal names the source's size";
}

TEST_F(RudarCaptureDeviceTest, GrabsTheRegionScaledToTheCaptureSize)
{
    announce({QSize(1920, 1080)});
    RudarCaptureDevice device(nullptr, clock);
    // Region 4 × 2 at (10, 20), captured at 8 × 2: every pixel doubled horizontally.
    ShowObjects::CapturePreset preset = capturePreset(CaptureSource_RUDAR, QRect(10, 20, 4, 2), QRect(0, 0, 4, 2));
    // Changes a copy of the properties and puts it back. Both areas end up 8 × 2, so each output
    // pixel comes from one source pixel.
    ShowObjects::VideoCaptureProperties video = *preset.getVideoProperties();
    video.setRudarSource(0, true);
    video.activeArea = QRect(0, 0, 8, 2);
    video.inputArea = QRect(10, 20, 8, 2);
    preset.setVideoProperties(video);
    ASSERT_EQ(device.startCapture(preset), CaptureDevice::Ok);
    ASSERT_EQ(grab(device), CaptureDevice::Ok);
    ASSERT_EQ(width, 8u);
    ASSERT_EQ(height, 2u);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Eight pixels of 3 bytes make a row of 24, already a multiple of four, so there is no
            // padding. Pixel (3, 1) starts at byte 33 and must read 13, 21, 1.
            const uint8_t *p = data + 24 * y + 3 * x;
            EXPECT_EQ(p[0], 10 + x) << x << "," << y;
            EXPECT_EQ(p[1], 20 + y) << x << "," << y;
            EXPECT_EQ(p[2], 1) << "the invert option byte reaches the library";
        }
    }
    EXPECT_EQ(device.releaseFrame(&data), CaptureDevice::Ok);
    EXPECT_EQ(data, nullptr);

    // Without a texture: nothing handed out, the texture attached again.
    set(1, 1, 0);
    // Starting the capture has already attached once, so the count is compared with a baseline.
    // The grab that finds no texture returns NoInput but attaches again within the same call, so
    // the next one succeeds.
    const int32_t attaches = counters().attachCalls;
    EXPECT_EQ(grab(device), CaptureDevice::NoInput);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(counters().attachCalls, attaches + 1);
    EXPECT_EQ(grab(device), CaptureDevice::Ok);
}

TEST_F(RudarCaptureDeviceTest, PacesGrabsToTheDisplayInterval)
{
    announce({QSize(1920, 1080)});
    RudarCaptureDevice device(nullptr, clock);
    const QRect area(0, 0, 16, 16);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_RUDAR, area, area)), CaptureDevice::Ok);
    EXPECT_FLOAT_EQ(device.currentFrameRate(), 25.0f) << "before the first grab";
    // A zero interval must give a rate of zero instead of a division by zero.
    EXPECT_FLOAT_EQ(device.frameRateFor(0), 0.0f);
    // The offscreen screen reports 60 Hz or none (30): either way the interval is 1000 / rate.
    const uint64_t before = clock.now;
    grab(device);
    const uint64_t interval = clock.now - before;
    EXPECT_GT(interval, 0u) << "a grab right after the last one sleeps out the interval";
    EXPECT_EQ(clock.slept, interval);
    // 100 ms is longer than the interval at 60 or at 30 Hz, so nothing is left to sleep, and the
    // rate becomes 1000 / 100 = 10.
    clock.advance(100);
    grab(device);
    EXPECT_EQ(clock.slept, interval) << "a slow grab does not sleep";
    EXPECT_FLOAT_EQ(device.currentFrameRate(), 10.0f);
}

TEST_F(RudarCaptureDeviceTest, RateChangesAreReportedWhenKeepingUpOrSlowForLong)
{
    announce({QSize(1920, 1080)});
    VideoSourceTest::VideoEventRecorder events;
    RudarCaptureDevice device(nullptr, clock);
    const QRect area(0, 0, 16, 16);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_RUDAR, area, area)), CaptureDevice::Ok);
    // Drops what starting the capture posted, so the steps count only events from grabs.
    events.take();
    struct Step {
        uint64_t lateMs; // time passed before the grab, beyond none
        bool reported;
    };
    // The last slow step takes 50 ms, still longer than the interval at 30 Hz. It is the fifth
    // slow grab in a row, and the rate reported is its own, 1000 / 50 = 20.
    const Step steps[] = {
        {0, true},    // first whole rate, at the display rate
        {0, false},   // same rate
        {100, false}, // 10 fps: a change, but only one slow grab
        {100, false}, {100, false}, {100, false},
        {50, true},   // 20 fps after five slow grabs in a row
        {0, true},    // back at the display rate
    };
    int index = 0;
    for (const Step &step : steps) {
        clock.advance(step.lateMs);
        grab(device);
        size_t sizeEvents = 0;
        for (const auto &event : events.take()) {
            if (event.kind == VideoEvent::CaptureInputSize) {
                ++sizeEvents;
                EXPECT_FALSE(event.payload.isValid()) << "a rate change carries no size";
            }
        }
        EXPECT_EQ(sizeEvents, step.reported ? 1u : 0u) << "grab " << index;
        ++index;
    }
}

// The video thread grabs while the GUI thread replaces the announced list (run under
// ThreadSanitizer too): every read of the list is under the capture lock.
TEST_F(RudarCaptureDeviceTest, GrabsWhileAnnouncementsChangeTheList)
{
    announce({QSize(1920, 1080)});
    RudarCaptureDevice device(nullptr, clock);
    const QRect area(0, 0, 32, 16);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_RUDAR, area, area)), CaptureDevice::Ok);
    std::atomic<bool> stop{false};
    // Counted here and checked after the join, so the video thread itself makes no test
    // assertions.
    std::atomic<int> unexpected{0};
    std::thread video([&] {
        while (!stop) {
            const uint8_t *frame = nullptr;
            uint32_t w = 0, h = 0;
            const int32_t code = device.grabFrame(&frame, &w, &h, 120);
            if (code != CaptureDevice::Ok && code != CaptureDevice::NoInput)
                ++unexpected;
            set(1, 1, int32_t(w % 2)); // now and then the texture goes and is attached again
            device.releaseFrame(&frame);
        }
    });
    // Source 0 stays in both lists and is larger than the 32 × 16 area, so no announcement makes
    // the capture invalid.
    for (int round = 0; round < 200; ++round)
        announce(round % 2 ? std::vector<QSize>{QSize(1920, 1080), QSize(640, 480)}
                           : std::vector<QSize>{QSize(1280, 720)});
    // Must come before the join, as the video thread loops until it sees the flag.
    stop = true;
    video.join();
    EXPECT_EQ(unexpected, 0);
}
