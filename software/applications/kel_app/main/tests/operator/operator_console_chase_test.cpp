// A console that chases two presets whose video parts differ and moves the colour temperature
// with them, while the operator works: the window keeps taking input, the frames keep reaching
// the units, and what the operator changes reaches the disk within the autosave's bound.

#include "composed_program.h"
#include "operator_device_waits.h"
#include "operator_helpers.h"

#include "kel_app/main/main_window.h"
#include "platform/x_screen_pixels.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

namespace Operator {
namespace ConsoleChase {

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;

// Global Control on Art-Net 1 (port-address 0): channel 2 at 51 recalls preset 1, at 55 preset 2;
// channel 3 is the colour temperature's high byte.
constexpr int kGlobalUniverse = 1;
const std::vector<char> kPresets{char(51), char(55)};
const std::vector<char> kColours{char(0x20), char(0x60), char(0xA0)};
// Every change of the show is on disk within this much of its making.
constexpr int kAutoSaveBoundMs = 5000;

// A program whose event loop stops for this long is frozen: the run is ended with the reason, as
// nothing inside the frozen loop can fail the case.
constexpr int kFrozenMs = 30000;

class FreezeWatch
{
public:
    FreezeWatch()
    {
        m_beat.setInterval(100);
        QObject::connect(&m_beat, &QTimer::timeout, [this] { m_last.store(now()); });
        m_last.store(now());
        m_beat.start();
        m_watcher = std::thread([this] {
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (now() - m_last.load() > kFrozenMs) {
                    std::fprintf(stderr, "FAILED: the program froze: its event loop did not run for %d s\n",
                                 kFrozenMs / 1000);
                    std::fflush(stderr);
                    std::_Exit(1);
                }
            }
        });
    }
    ~FreezeWatch()
    {
        m_stop.store(true);
        m_watcher.join();
    }

private:
    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    QTimer m_beat;
    std::atomic<int64_t> m_last{0};
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

// Presets 1 and 2: the working preset's video part with active areas of different sizes, so that
// each recall gives the capture device new settings; their global parts differ too.
void putPresetsWhoseVideoDiffers()
{
    Archive::ChangeContext context;
    const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    ShowObjects::VideoCaptureProperties video =
        working && working->getVideoProperties() ? *working->getVideoProperties() : ShowObjects::VideoCaptureProperties();
    for (uint32_t id : {1u, 2u}) {
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
        video.activeArea = QRect(0, 0, 256 * int(id), 128 * int(id));
        video.inputArea = video.activeArea;
        preset->setName(QStringLiteral("Chase %1").arg(id));
        preset->setVideoProperties(video);
        preset->setGlobalProperties(ShowObjects::GlobalScreenProperties{0, uint8_t(40 * id), 6500});
        preset->clearSetupProperties();
        preset->clearFeatureProperties();
    }
    context.commit();
}

uint16_t colourTemperature()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->colourTemp : 0;
}

class OperatorConsoleChaseTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        m_console.reset();
        OperatorTest::TearDown();
    }

    // The wall show with its global control on Art-Net 1, opened from a file of its own.
    void openChaseShow()
    {
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString written = program().writeShow(wall, &error);
        ASSERT_FALSE(written.isEmpty()) << qPrintable(error);
        m_path = QDir(program().showFolder()).filePath(QStringLiteral("chase.t6show"));
        QFile::remove(m_path);
        ASSERT_TRUE(QFile::copy(written, m_path));
        ASSERT_TRUE(program().openShow(m_path));
        putPresetsWhoseVideoDiffers();
        ASSERT_TRUE(waitFor([] { return !Archive::getDatabase().isDirty(); })) << "the show is never saved";
    }

    void startConsole()
    {
        m_console = std::make_unique<ChasingConsole>(uint16_t(kGlobalUniverse - 1), char(0), kPresets, 100);
        m_console->moveColour(kColours);
        QString error;
        ASSERT_TRUE(m_console->start(&error)) << qPrintable(error);
    }

    std::unique_ptr<ChasingConsole> m_console;
    QString m_path;
};

TEST_F(OperatorConsoleChaseTest, TheWallAndTheWindowGoOnWhileAConsoleRecallsAndMovesTheColour)
{
    OPERATOR_REQUIRE_NETWORK();
    const FreezeWatch watch;
    ASSERT_NO_FATAL_FAILURE(openChaseShow());
    QTemporaryDir folder;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), folder.filePath(QStringLiteral("pixels.txt")))) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the units";
    ASSERT_NO_FATAL_FAILURE(startConsole());

    // Forty recalls, the colour moving with each: after every fifth the units still get frames
    // and the window still takes the operator's keys.
    const uint32_t groups = groupCount();
    std::set<uint16_t> colours;
    for (int recalls = 5; recalls <= 40; recalls += 5) {
        ASSERT_TRUE(waitFor([&] {
            colours.insert(colourTemperature());
            return m_console->changes() >= recalls;
        })) << "the console stopped at " << m_console->changes() << " changes";
        const int from = devices.peer().lineCount();
        EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), from, KelTest::kHangDeadlineMs))
            << "no frame reached the units after " << recalls << " recalls";
    }
    ASSERT_NO_FATAL_FAILURE(changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groups + 1));
    EXPECT_GE(colours.size(), 3u) << "the console's colour temperature did not reach the working preset";
    m_console->stop();
    program().closeShow();
}

// The operator's edit during a chase is on disk within the bound: the console's changes, each a
// commit, no longer put the autosave off for as long as they last.
TEST_F(OperatorConsoleChaseTest, AnEditDuringAChaseReachesTheDiskWithinTheBound)
{
    OPERATOR_REQUIRE_NETWORK();
    const FreezeWatch watch;
    ASSERT_NO_FATAL_FAILURE(openChaseShow());
    ASSERT_NO_FATAL_FAILURE(startConsole());
    ASSERT_TRUE(waitFor([&] { return m_console->changes() >= 5; }));
    const QByteArray before = contentsOf(m_path);

    ASSERT_NO_FATAL_FAILURE(changeGroups({QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+G")}, groupCount() + 1));
    const QDateTime edited = QDateTime::currentDateTime();
    // A second beyond the bound for the save's own time and a coarse timer.
    const bool saved = waitFor([&] { return contentsOf(m_path) != before && QFileInfo(m_path).lastModified() >= edited; },
                               kAutoSaveBoundMs + 1000);
    EXPECT_TRUE(saved) << "the show on disk is older than the edit " << kAutoSaveBoundMs / 1000
                       << " s after it, with the console still chasing (" << m_console->changes() << " changes)";
    m_console->stop();
    program().closeShow();
}

// The chase on a screen source with the Video Input view open: the recalls and colour changes
// reach the show and ask the X server nothing; the screen's size is the one asked at the start.
TEST_F(OperatorConsoleChaseTest, AChaseOnAScreenSourceAsksTheXServerNothing)
{
    OPERATOR_REQUIRE_NETWORK();
    const FreezeWatch watch;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Counts the program's asks of the X server; a pixel off Qt's size, as a scaled screen's can be.
    struct CountedXServer
    {
        explicit CountedXServer(QSize size)
        {
            Tessella::setXScreenQuery([this, size] {
                asked.fetch_add(1);
                return size;
            });
        }
        ~CountedXServer() { Tessella::setXScreenQuery({}); }
        std::atomic<int> asked{0};
    };
    const CountedXServer xServer(screen->geometry().size() * screen->devicePixelRatio() + QSize(1, 0));
    const std::atomic<int> &asked = xServer.asked;
    ASSERT_NO_FATAL_FAILURE(openChaseShow());
    {
        Archive::ChangeContext context;
        for (uint32_t id : {0u, 1u, 2u}) {
            auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
            ShowObjects::VideoCaptureProperties video = *preset->getVideoProperties();
            video.setScreenSource(0);
            preset->setVideoProperties(video);
        }
        context.commit();
    }
    window()->show();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    const auto workingArea = [] {
        const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
        return preset && preset->getVideoProperties() ? preset->getVideoProperties()->activeArea : QRect();
    };
    const int before = asked.load();
    ASSERT_NO_FATAL_FAILURE(startConsole());
    std::set<int> widths;
    std::set<uint16_t> colours;
    EXPECT_TRUE(waitFor([&] {
        widths.insert(workingArea().width());
        colours.insert(colourTemperature());
        return m_console->changes() >= 20 && widths.count(256) && widths.count(512);
    })) << "the console's recalls did not reach the working preset (" << m_console->changes() << " changes)";
    m_console->stop();
    EXPECT_GE(colours.size(), 2u) << "the console's colour temperature did not reach the working preset";
    EXPECT_EQ(asked.load() - before, 0) << "X round trips during " << m_console->changes() << " console changes";
    program().closeShow();
}

} // namespace ConsoleChase
} // namespace Operator
