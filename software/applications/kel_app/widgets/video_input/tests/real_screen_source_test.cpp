// A real source on a real X server: GStreamer's test pattern in a window, the Screen source
// and a viewport around the window chosen in the panel, and the screen capture device of the
// video engine grabbing what the working preset names. Runs under Xvfb (xcb platform); on
// another platform or without GStreamer it skips.
#include "appengine/video_input/tests/video_input_fixture.h"
#include "support/hang_deadline.h"

#include "widgets/video_input/video_input_config_widget.h"
#include "widgets/video_input/video_input_widget.h"
#include "widgets/video_input/viewport_scaling_offset_widgets.h"

#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/source_list_models.h"
#include "widgets/blankable_spinbox.h"

#include "capture/screen_capture_device.h"
#include "scaling/dpi.h"
#include "sections/group_section_box.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstring>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;
using ShowObjects::CaptureSource_SCREEN;
using namespace VideoInput;
using Model = VideoInput::VideoInputConfigPropertyModel;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
const QString kCaps = QStringLiteral("video/x-raw,width=320,height=240");

// The absolute position of the first top-level window of the pattern's size.
std::optional<QPoint> patternWindowPosition()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!info.waitForFinished(KelTest::kHangDeadlineMs))
        return std::nullopt;
    const QRegularExpression line(QStringLiteral("320x240\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(info.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

void typeInto(ExtendedSpinBox *box, int value)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Enter);
}

// The Video Input panel over the working preset, with Screen chosen as its source as the
// operator chooses it; `setMargins` types the viewport's margins and commits the picture at the
// viewport's size.
struct ScreenSourcePanel
{
    ScreenSourcePanel()
    {
        model.onCapturePresetChanged();
        panel.show();
        auto *input = static_cast<VideoInputWidget *>(panel.section(0)->widget());
        input->sourceCombo()->setCurrentIndex(input->sourceCombo()->findText(QStringLiteral("Screen")));
    }
    void setMargins(int left, int top, int right, int bottom)
    {
        auto *viewport = static_cast<VideoViewportWidget *>(panel.section(3)->widget());
        typeInto(viewport->leftBox(), left);
        typeInto(viewport->topBox(), top);
        typeInto(viewport->rightBox(), right);
        typeInto(viewport->bottomBox(), bottom);
        model.action(Model::ResetScalingAction)->trigger(); // the picture at the viewport's size
        model.editor().commit();
    }

    ScreenModel screens{qGuiApp};
    Model model{nullptr, nullptr, &screens};
    GenlockModel genlock;
    VideoInputConfigWidget panel{&model, VideoInputPanelSources{nullptr, nullptr, &screens, &genlock, (1 << 0) | (1 << 5)}};
};

// Grabs a frame of the working preset's region, as the engine's screen device does.
QImage grab()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    ScreenCaptureDevice device;
    if (device.startCapture(*preset) != CaptureDevice::Ok)
        return QImage();
    const uint8_t *data = nullptr;
    uint32_t w = 0, h = 0;
    if (device.grabFrame(&data, &w, &h, 200) != CaptureDevice::Ok)
        return QImage();
    QImage frame(int(w), int(h), QImage::Format_RGB888);
    const uint32_t row = (3 * w + 3) & ~3u;
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(frame.scanLine(int(y)), data + row * y, 3 * w);
    device.releaseFrame(&data);
    return frame;
}

class RealScreenSource : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (the Xvfb test runs it)";
        m_gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        if (m_gst.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            GTEST_SKIP() << "gst-launch-1.0 or xwininfo is missing";
        VideoInputShowTest::SetUp();
        m_ready = true;
    }
    void TearDown() override
    {
        if (m_player.state() != QProcess::NotRunning) {
            m_player.kill();
            m_player.waitForFinished(3000);
        }
        if (m_ready)
            VideoInputShowTest::TearDown();
    }
    // Pixels of `frame` that differ from `reference` shifted by `dx` by more than a few levels.
    // The pattern's noise block (bottom right) changes every frame and is left out.
    static int differing(const QImage &frame, const QImage &reference, int dx)
    {
        int wrong = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                if (x + dx >= kWidth * 3 / 4 - 4 && y >= kHeight * 3 / 4 - 4)
                    continue;
                const QRgb a = frame.pixel(x, y);
                const QRgb b = reference.pixel(x + dx, y);
                if (std::abs(qRed(a) - qRed(b)) > 6 || std::abs(qGreen(a) - qGreen(b)) > 6
                    || std::abs(qBlue(a) - qBlue(b)) > 6)
                    ++wrong;
            }
        return wrong;
    }

    QString m_gst;
    QProcess m_player;
    bool m_ready = false;
};

TEST_F(RealScreenSource, PanelChoiceMakesTheEngineCaptureThePattern)
{
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("reference.png"));
    const int written = QProcess::execute(
        m_gst, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=smpte"),
                QStringLiteral("num-buffers=1"), QStringLiteral("!"), kCaps, QStringLiteral("!"),
                QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("pngenc"), QStringLiteral("!"),
                QStringLiteral("filesink"), QStringLiteral("location=") + png});
    ASSERT_EQ(written, 0) << "gst-launch-1.0 could not write the reference frame";
    const QImage reference = QImage(png).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(reference.size(), QSize(kWidth, kHeight));

    m_player.start(m_gst, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=smpte"),
                           QStringLiteral("!"), kCaps, QStringLiteral("!"), QStringLiteral("videoconvert"),
                           QStringLiteral("!"), QStringLiteral("ximagesink")});
    ASSERT_TRUE(m_player.waitForStarted(KelTest::kHangDeadlineMs));
    std::optional<QPoint> at;
    for (int i = 0; i < 50 && !at; ++i) {
        QTest::qWait(100);
        at = patternWindowPosition();
    }
    ASSERT_TRUE(at) << "the pattern window did not appear";
    QTest::qWait(300);

    ScreenSourcePanel source;
    ASSERT_EQ(workingVideo().sourceType, CaptureSource_SCREEN);

    const QSize screen = Tessella::nativeScreenSize(QGuiApplication::screens().first());
    auto placeViewport = [&](int left) {
        source.setMargins(left, at->y(), screen.width() - at->x() - kWidth, screen.height() - at->y() - kHeight);
    };
    placeViewport(at->x());
    ASSERT_EQ(workingVideo().inputArea, QRect(*at, QSize(kWidth, kHeight)));
    QImage frame = grab();
    ASSERT_EQ(frame.size(), QSize(kWidth, kHeight));
    EXPECT_LT(differing(frame, reference, 0), kWidth * kHeight / 100) << "the captured frame is not the pattern";

    // Moving the viewport moves the captured region.
    placeViewport(at->x() + 40);
    ASSERT_EQ(workingVideo().inputArea, QRect(at->x() + 40, at->y(), kWidth - 40, kHeight));
    frame = grab();
    ASSERT_EQ(frame.size(), QSize(kWidth - 40, kHeight));
    EXPECT_LT(differing(frame, reference, 40), frame.width() * kHeight / 100);
}

} // namespace

namespace {

TEST(RealScreens, AddedMonitorBecomesTheNextScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (the Xvfb test runs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        GTEST_SKIP() << "xrandr is missing";
    ScreenModel screens(qGuiApp);
    const int before = screens.rowCount();
    const QStringList split{QStringLiteral("--setmonitor"), QStringLiteral("kel-right"),
                            QStringLiteral("640/0x1024/0+640+0"), QStringLiteral("none")};
    if (QProcess::execute(QStringLiteral("xrandr"), split) != 0)
        GTEST_SKIP() << "xrandr --setmonitor failed: this X server cannot add a monitor";
    QTest::qWait(500);
    const bool added = screens.rowCount() > before;
    QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("kel-right")});
    if (!added)
        GTEST_SKIP() << "this X server adds no screen for a monitor";
    EXPECT_EQ(screens.index(before).data().toString(), QStringLiteral("Screen %1").arg(before + 1));
}

} // namespace

// ---- Displays whose scale is not whole ------------------------------------------------

namespace {

// One column of the X screen in one colour, in the server's own pixels: an override-redirect
// window that no window manager moves.
class XColumn
{
public:
    XColumn(int x, int height, uint32_t rgb) : m_connection(QX11Info::connection())
    {
        const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {rgb, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, int16_t(x), 0, 1, uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~XColumn()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    XColumn(const XColumn &) = delete;
    XColumn &operator=(const XColumn &) = delete;

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = 0;
};

// An X display of a size named in KEL_X_SCREEN_PIXELS ("WxH"), at a DPI that gives Qt a scale
// that is not whole: the display tests run this on Xvfb displays at several DPI.
class ScaledScreen : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (the Xvfb tests run it)";
        const QStringList size = qEnvironmentVariable("KEL_X_SCREEN_PIXELS").split(QLatin1Char('x'));
        if (size.size() != 2)
            GTEST_SKIP() << "KEL_X_SCREEN_PIXELS names no display size";
        m_pixels = QSize(size.at(0).toInt(), size.at(1).toInt());
        VideoInputShowTest::SetUp();
        m_ready = true;
    }
    void TearDown() override
    {
        if (m_ready)
            VideoInputShowTest::TearDown();
    }

    QSize m_pixels;
    bool m_ready = false;
};

} // namespace

// The Screen source is the X screen's size; the operator takes every margin to 0 and the
// capture holds the screen to its right-most column (marked red, the one before it green).
TEST_F(ScaledScreen, SourceAndCaptureHoldTheXScreenToItsLastColumn)
{
    QScreen *first = QGuiApplication::screens().first();
    SCOPED_TRACE(QStringLiteral("scale %1 at %2 dpi").arg(first->devicePixelRatio()).arg(first->physicalDotsPerInch()).toStdString());
    const XColumn beforeLast(m_pixels.width() - 2, m_pixels.height(), 0x00ff00);
    const XColumn last(m_pixels.width() - 1, m_pixels.height(), 0xff0000);
    QTest::qWait(300);

    ScreenSourcePanel source;
    EXPECT_EQ(source.screens.index(0).data(ScreenNativeSizeRole).toSize(), m_pixels);
    ASSERT_EQ(workingVideo().sourceType, CaptureSource_SCREEN);
    source.setMargins(0, 0, 0, 0);
    ASSERT_EQ(workingVideo().inputArea, QRect(QPoint(0, 0), m_pixels));

    const QImage frame = grab();
    ASSERT_EQ(frame.size(), m_pixels) << "no frame of the whole screen";
    for (const int y : {0, m_pixels.height() / 2, m_pixels.height() - 1}) {
        EXPECT_EQ(frame.pixel(m_pixels.width() - 1, y), qRgb(255, 0, 0)) << "right-most column, row " << y;
        EXPECT_EQ(frame.pixel(m_pixels.width() - 2, y), qRgb(0, 255, 0)) << "the column before it, row " << y;
    }
}
