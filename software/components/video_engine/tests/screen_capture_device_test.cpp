#include "capture/screen_capture_device.h"

#include "api/video_event.h"
#include "video_source_test_support.h"

#include "scaling/dpi.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ShowObjects;
using VideoSourceTest::capturePreset;

namespace {

// A frameless window at the screen's top left whose pixel (x, y) is (x, y, 77) for x, y below
// 256, in the screen's own pixels also where the screen is scaled. Runs on the offscreen
// platform and, through the Xvfb tests, on a real X server, unscaled and scaled by 1.5.
class PatternWindow : public QWidget
{
public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        m_image = QImage(256, 128, QImage::Format_RGB32);
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x)
                m_image.setPixel(x, y, qRgb(x, y, 77));
        setGeometry(QGuiApplication::primaryScreen()->geometry().topLeft().x(),
                    QGuiApplication::primaryScreen()->geometry().topLeft().y(), 256, 128);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image = m_image;
        image.setDevicePixelRatio(devicePixelRatioF());
        QPainter(this).drawImage(0, 0, image);
    }

private:
    QImage m_image;
};

// A frameless window of one colour over the screen's top left.
class ColourWindow : public QWidget
{
public:
    explicit ColourWindow(const QColor &colour)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_colour(colour)
    {
        const QPoint corner = QGuiApplication::primaryScreen()->geometry().topLeft();
        setGeometry(corner.x(), corner.y(), 128, 64);
    }
    void setColour(const QColor &colour) { m_colour = colour; }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// Grabs from a thread of its own, as the video thread does, and counts the frames it is handed
// by the colour of their first pixel.
class GrabbingThread
{
public:
    explicit GrabbingThread(ScreenCaptureDevice &device) : m_thread([this, &device] { run(device); }) {}
    ~GrabbingThread() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<int> red{0}, green{0}, blue{0}, other{0};

private:
    void run(ScreenCaptureDevice &device)
    {
        while (!m_stop.load()) {
            const uint8_t *data = nullptr;
            uint32_t width = 0, height = 0;
            if (device.grabFrame(&data, &width, &height, 120) != CaptureDevice::Ok)
                continue;
            const int r = data[0], g = data[1], b = data[2];
            (r > 150 && g < 50 && b < 50   ? red
             : r < 50 && g > 150 && b < 50 ? green
             : r < 50 && g < 50 && b > 150 ? blue
                                           : other)
                .fetch_add(1);
            device.releaseFrame(&data);
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: it starts on the members above
};

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class ScreenCaptureDeviceTest : public ::testing::Test
{
protected:
    int32_t grab(ScreenCaptureDevice &device)
    {
        data = nullptr;
        width = height = 0;
        return device.grabFrame(&data, &width, &height, 120);
    }
    const uint8_t *pixel(uint32_t x, uint32_t y) const { return data + ((3 * width + 3) & ~3u) * y + 3 * x; }

    VideoSourceTest::ManualClock clock;
    const uint8_t *data = nullptr;
    uint32_t width = 0, height = 0;
};

} // namespace

TEST_F(ScreenCaptureDeviceTest, CapturesTheRegionOfTheScreen)
{
    PatternWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(onX11() ? 300 : 20);

    struct Case {
        const char *what;
        QRect input, active;
        // Expected source pixel of capture pixel (x, y): the scale is whole here.
        int scaleX, scaleY;
    };
    const Case cases[] = {
        {"1:1 region", QRect(10, 20, 50, 30), QRect(0, 0, 50, 30), 1, 1},
        {"halved", QRect(10, 20, 100, 60), QRect(0, 0, 50, 30), 2, 2},
    };
    for (const Case &c : cases) {
        ScreenCaptureDevice device(clock);
        ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, c.input, c.active)), CaptureDevice::Ok)
            << c.what;
        ASSERT_EQ(grab(device), CaptureDevice::Ok) << c.what;
        ASSERT_EQ(width, uint32_t(c.active.width()));
        ASSERT_EQ(height, uint32_t(c.active.height()));
        int wrong = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t *p = pixel(x, y);
                // Fast scaling picks one source pixel per target pixel within the block.
                const int sx = int(p[0]) - c.input.x() - int(x) * c.scaleX;
                const int sy = int(p[1]) - c.input.y() - int(y) * c.scaleY;
                if (sx < 0 || sx >= c.scaleX || sy < 0 || sy >= c.scaleY || p[2] != 77)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what << ": first pixel " << int(pixel(0, 0)[0]) << "," << int(pixel(0, 0)[1]) << ","
                            << int(pixel(0, 0)[2]);
    }
}

// The same screen content through the X server's shared memory and through Qt's grab gives
// the same frame. The Xvfb runs say whether their server has the extension: where it lacks it
// ("-extension MIT-SHM") the device falls back to Qt's grab and still captures.
TEST_F(ScreenCaptureDeviceTest, SharedMemoryAndQtGrabsGiveTheSamePixels)
{
    if (!onX11())
        GTEST_SKIP() << "the shared-memory grab is X11's";
    const QByteArray expectShared = qgetenv("KEL_EXPECT_X_SHARED_MEMORY");
    PatternWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);

    const QSize screen = Tessella::nativeScreenSize(QGuiApplication::primaryScreen());
    struct Case {
        const char *what;
        QRect input, active;
    };
    const Case cases[] = {
        {"1:1 over the window's edge", QRect(10, 20, 300, 150), QRect(0, 0, 300, 150)},
        {"halved", QRect(10, 20, 200, 100), QRect(0, 0, 100, 50)},
        {"odd width, rows padded", QRect(3, 5, 37, 11), QRect(0, 0, 37, 11)},
        {"the whole screen", QRect(QPoint(0, 0), screen), QRect(QPoint(0, 0), screen)},
    };
    for (const Case &c : cases) {
        ScreenCaptureDevice shared(clock);
        ScreenCaptureDevice qt(clock, ScreenCaptureDevice::GrabPath::QtOnly);
        const ShowObjects::CapturePreset preset = capturePreset(CaptureSource_SCREEN, c.input, c.active);
        ASSERT_EQ(shared.startCapture(preset), CaptureDevice::Ok) << c.what;
        ASSERT_EQ(qt.startCapture(preset), CaptureDevice::Ok) << c.what;
        if (!expectShared.isEmpty())
            EXPECT_EQ(shared.usesSharedMemory(), expectShared == "1") << c.what;
        EXPECT_FALSE(qt.usesSharedMemory());

        ASSERT_EQ(grab(shared), CaptureDevice::Ok) << c.what;
        const size_t bytes = size_t((3 * width + 3) & ~3u) * height;
        const std::vector<uint8_t> viaShared(data, data + bytes);
        EXPECT_LE(std::abs(int(pixel(0, 0)[0]) - c.input.x()), 1) << c.what << ": not the pattern";
        EXPECT_EQ(int(pixel(0, 0)[2]), 77) << c.what << ": not the pattern";
        ASSERT_EQ(grab(qt), CaptureDevice::Ok) << c.what;
        const std::vector<uint8_t> viaQt(data, data + bytes);
        size_t differing = 0;
        for (size_t i = 0; i < bytes; ++i)
            differing += viaShared[i] != viaQt[i];
        EXPECT_EQ(differing, 0u) << c.what;
    }
}

TEST_F(ScreenCaptureDeviceTest, ChecksScreenAndRegion)
{
    VideoSourceTest::VideoEventRecorder events;
    ScreenCaptureDevice device(clock);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(0, 0, 64, 64), QRect(0, 0, 64, 64), 9)),
              CaptureDevice::NoDevice)
        << "no tenth screen";
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(1, 0, screen.width(), 64),
                                                QRect(0, 0, 64, 64))),
              CaptureDevice::InvalidSize);
    const auto posted = events.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, VideoEvent::CaptureInputSize);
    EXPECT_EQ(posted[0].payload.toSize(), screen);
    EXPECT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(0, 0, 4097, 2160),
                                                QRect(0, 0, 4097, 2160))),
              CaptureDevice::InvalidSize);
}

TEST_F(ScreenCaptureDeviceTest, FailedCopyHandsOutNothing)
{
    if (onX11())
        GTEST_SKIP() << "an X server always has the desktop to copy";
    // Offscreen, a region no window covers cannot be copied.
    ScreenCaptureDevice device(clock);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(300, 300, 40, 40), QRect(0, 0, 40, 40))),
              CaptureDevice::Ok);
    static std::vector<QString> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings.push_back(text); });
    // Frame after frame, as where the display has gone: said once, not once a frame.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(grab(device), CaptureDevice::NoInput);
    qInstallMessageHandler(previous);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "fromWinHBITMAP(), failed to get bitmap info"), 1);
}

TEST_F(ScreenCaptureDeviceTest, RateChangesAreReportedWithHysteresis)
{
    // Offscreen nothing covers the region; the copy warnings are not what this test is about.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    VideoSourceTest::VideoEventRecorder events;
    ScreenCaptureDevice device(clock);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(0, 0, 8, 8), QRect(0, 0, 8, 8))),
              CaptureDevice::Ok);
    events.take();
    auto run = [&](int grabs, uint64_t extraMs) {
        for (int i = 0; i < grabs; ++i) {
            clock.advance(extraMs);
            grab(device);
        }
        return events.takeKinds().size();
    };
    EXPECT_EQ(run(9, 0), 0u) << "nine on-time grabs are not yet a change";
    EXPECT_EQ(run(1, 0), 1u) << "the tenth is";
    EXPECT_TRUE(device.keepingUp());
    EXPECT_EQ(run(9, 200), 0u);
    EXPECT_EQ(run(1, 200), 1u);
    EXPECT_FALSE(device.keepingUp());
    EXPECT_EQ(run(5, 0) + run(5, 200) + run(5, 0), 0u) << "runs shorter than ten change nothing";
    qInstallMessageHandler(previous);
}

// A grab through Qt belongs to the GUI thread, which shows, hides and repaints the windows the
// grab reads: the video thread's grab is made by the GUI thread between two of its tasks. A
// picture the GUI thread draws and takes back within one task therefore never reaches the video
// thread, and windows hidden and shown meanwhile are safe (ThreadSanitizer runs this case too).
TEST_F(ScreenCaptureDeviceTest, AGrabOffTheGuiThreadIsMadeByTheGuiThreadBetweenItsTasks)
{
    using namespace std::chrono_literals;
    // Where nothing covers the region the grabs fail with a warning; not what this is about.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QColor red(200, 0, 0), green(0, 200, 0);
    ColourWindow window(green);
    ColourWindow another(QColor(0, 0, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(onX11() ? 300 : 20);
    // Qt's grab on every platform: X11's shared memory is no Qt call.
    ScreenCaptureDevice device(CaptureClock::system(), ScreenCaptureDevice::GrabPath::QtOnly);
    ASSERT_EQ(device.startCapture(capturePreset(CaptureSource_SCREEN, QRect(8, 8, 32, 16), QRect(0, 0, 32, 16))),
              CaptureDevice::Ok);

    GrabbingThread video(device);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (int round = 0; round < 5 || ((video.green.load() == 0 || video.blue.load() == 0)
                                      && std::chrono::steady_clock::now() < deadline);
         ++round) {
        // One task: red drawn and held while the video thread asks for pictures, green again.
        window.setColour(red);
        window.repaint();
        std::this_thread::sleep_for(100ms);
        window.setColour(green);
        window.repaint();
        QTest::qWait(50);
        // As the pages do: the window hidden, another shown in its place, then back.
        window.hide();
        another.show();
        QTest::qWait(60);
        another.hide();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
    }
    video.stop();
    qInstallMessageHandler(previous);
    EXPECT_EQ(video.red.load(), 0) << "the screen was grabbed in the middle of the GUI thread's task";
    EXPECT_GT(video.green.load(), 0);
    EXPECT_GT(video.blue.load(), 0) << "the grabs did not follow the windows the GUI thread showed";
}
