/*
 * Runs a Video::VideoEngine over a small show and checks what reaches the pixel output, the
 * application's event queue and the engine's callbacks. Five tests call processFrame() by hand on
 * a clock the fixture owns; the last two let the engine's own video thread run while the test
 * thread edits it. Frames enter through a capture device and leave through RecordingOutput, which
 * keeps packets and syncs in the order they were sent. The engine is given its device as a raw
 * pointer to a local, so a test that attaches one detaches it before returning.
 */
#include "engine/video_engine.h"

#include "api/video_event.h"
#include "capture/capture_device.h"
#include "capture/screen_capture_device.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"
#include "panel_processing/pixel_buffer_writers.h"
#include "video_source_test_support.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace ShowObjects;

namespace {

// A capture device handing out a solid frame of the preset's active area, or failing.
class FakeCapture : public CaptureDevice
{
public:
    FakeCapture()
    {
        m_supportedSources = 1u << CaptureSource_SCREEN;
        // The device counts as started from the beginning, without start() having run.
        m_started = true;
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_SCREEN;
        // Must agree with the 8 by 4 size that grabFrame() reports.
        video.activeArea = QRect(0, 0, 8, 4);
        video.inputArea = video.activeArea;
        m_preset.setVideoProperties(video);
    }
    QString name() const override { return QStringLiteral("Fake"); }
    int32_t initialise(const std::set<EdidResolution> &) override { return 0; }
    void uninitialise() override {}
    // The attempt is counted before the failure check, so `grabs` includes grabs that return
    // NoInput. The pointer handed out leads into `frame` and holds until the next successful grab
    // refills it.
    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t) override
    {
        grabs.fetch_add(1);
        if (failing.load())
            return NoInput;
        // Each byte gets the same value, so whichever pixel a test looks at reads as `value`. The
        // size is the stride of an 8 pixel row times 4 rows.
        frame.assign(size_t(PanelProcessing::PixelBufferWriters::frameStride(8)) * 4, value.load());
        *data = frame.data();
        *width = 8;
        *height = 4;
        return 0;
    }
    int32_t releaseFrame(const uint8_t **data) override
    {
        *data = nullptr;
        return 0;
    }
    int32_t start(const CapturePreset &) override { return 0; }
    int32_t stop() override { return 0; }
    int32_t configure(const CapturePreset &, int32_t) override { return 0; }

    // Atomic because the threaded test sets `failing` and reads `grabs` while the video thread is
    // inside grabFrame().
    std::atomic<bool> failing{false};
    std::atomic<uint8_t> value{100};
    std::atomic<int> grabs{0};
    std::vector<uint8_t> frame;
};

// What reached the devices, in order: pixel packets (with their frame counter) and syncs.
class RecordingOutput : public Video::PixelOutput
{
public:
    struct Entry
    {
        bool sync;
        uint8_t counter;
        uint16_t scale;
        uint8_t firstPixel;
    };
    // Copies the few bytes the tests look at, since only those are needed after the call, and
    // reports the whole batch as sent. The lock lets a test call take() while another thread
    // sends.
    int sendPackets(T6PixelDataPacket *packets, int count, uint64_t, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The scale is stored high byte first: 0x12 in byte 42 and 0x34 in byte 43 give 0x1234.
        // Byte 8 is the frame counter and byte 52 the first pixel byte.
        for (int i = 0; i < count; ++i)
            entries.push_back({false, packets[i].data[8], uint16_t(packets[i].data[42] << 8 | packets[i].data[43]),
                               packets[i].data[52]});
        return count;
    }
    void sendFrameSync(uint8_t counter) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A sync has neither scale nor pixel, so both are 0 here. Check `sync` before reading
        // them, or a sync passes for a black, fully dimmed packet.
        entries.push_back({true, counter, 0, 0});
    }
    void resetFrameBudget() override {}
    // Empties the record as it returns it, so each call shows only what was sent since the one
    // before.
    std::vector<Entry> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(entries, {});
    }
    std::mutex mutex;
    std::vector<Entry> entries;
};

// A show with one 4 × 2 fixture at the frame's origin, linked to a device.
class VideoEngineTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    // Commits a complete show first, then builds the engine, gives it the recording output and the
    // fake clock, starts the panel processor and only then announces the online fixture.
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        Archive::ChangeContext context;
        auto directory = std::make_unique<FixtureDirectory>();
        // The two maps mirror each other, number to fixture id and id to number, and have to be
        // filled together.
        directory->map[1.0] = 1;
        directory->reverseMap[1] = 1.0;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        auto project = std::make_unique<ProjectProperties>();
        project->canvasSize = QSize(64, 32);
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<CapturePreset>()));
        auto fixture = std::make_unique<Fixture>();
        fixture->fixTypeKey = ShowObjectsTest::kOneLayerKey;
        fixture->pixelSize = {QSize(16, 8)};
        Archive::addObject(FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(fixture)));
        auto node = std::make_unique<Node>();
        // The long part fills the upper 48 bits and 0x0102 the lower 16, giving
        // 0x0050C20000010102.
        node->address = 0x0050C2000001ull << 16 | 0x0102;
        // The archive's returned id is kept because the online fixture below refers to the node by
        // it.
        const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = nodeId;
        online->associationValue = 0; // the device is on the first output adapter
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(online)));
        context.commit();

        engine = std::make_unique<Video::VideoEngine>(-1, 4, highlights, nullptr);
        engine->setPixelOutput(output);
        // Sleeping only moves the clock: a 20 ms sleep at 1000 returns at once with the clock at
        // 1020. Timed behaviour therefore needs no real waiting.
        engine->setClock([this] { return now.load(); }, [this](uint32_t ms) { now.fetch_add(ms); });
        engine->panelProcessor().start();
        linkOnline();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the engine was built on the show database, so it goes before
        // the base class tears that down.
        engine.reset();
        ShowDatabaseTest::TearDown();
    }

    // Plays the part of the archive's change signal: the processor gets a change map with one
    // entry, online fixture 1 as the archive holds it now. It can be called again at any time,
    // which the threaded test does with each edit.
    void linkOnline()
    {
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        (*changes)[1] = Archive::ObjectChange(1, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, 1), {});
        Archive::ArrayChangeSignal signal;
        signal.changes = changes;
        engine->panelProcessor().onOnlineFixturesChanged(signal);
    }

    // The engine's time in milliseconds, moved by its own sleeps and by tests that add to it.
    std::atomic<uint64_t> now{1000};
    std::shared_ptr<HighlightState> highlights = std::make_shared<HighlightState>();
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    std::unique_ptr<Video::VideoEngine> engine;
};

} // namespace

// Two steps without a device must stay silent with the mode still 0; the third switches to capture
// lost. Its packet has full scale and a zero pixel, so the black comes from the pixel data and not
// from dimming.
TEST_F(VideoEngineTest, WithoutCaptureTheFirstTwoStepsSkipAndLaterOnesRunCaptureLost)
{
    engine->processFrame();
    engine->processFrame();
    EXPECT_TRUE(output->take().empty());
    EXPECT_EQ(engine->currentMode(), 0);
    engine->processFrame();
    EXPECT_EQ(engine->currentMode(), Video::ModeCaptureLost);
    const auto sent = output->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].firstPixel, 0) << "capture lost sends black";
    EXPECT_EQ(sent[0].scale, 0xFFFF);
}

// A step first sends the sync owed for the previous frame, then its own pixels. Three steps
// therefore give five entries, with the third frame's sync still outstanding.
TEST_F(VideoEngineTest, FrameSyncOfAFrameFollowsInTheNextStepWithTheSameCounter)
{
    FakeCapture device;
    engine->setActiveDevice(&device);
    engine->processFrame();
    engine->processFrame();
    engine->processFrame();
    const auto sent = output->take();
    // pixels(n), sync(n), pixels(n+1), sync(n+1), pixels(n+2)
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_FALSE(sent[0].sync);
    EXPECT_EQ(sent[0].firstPixel, 100);
    EXPECT_TRUE(sent[1].sync);
    EXPECT_EQ(sent[1].counter, sent[0].counter);
    EXPECT_FALSE(sent[2].sync);
    // The addition is done in int, so the cast is needed for the wrap: after counter 255 the next
    // is 0, not 256.
    EXPECT_EQ(sent[2].counter, uint8_t(sent[0].counter + 1));
    EXPECT_TRUE(sent[3].sync);
    EXPECT_EQ(sent[3].counter, sent[2].counter);
    engine->setActiveDevice(nullptr);
}

TEST_F(VideoEngineTest, FreezeHoldsTheFirstFrameAndBlackoutZeroesScales)
{
    FakeCapture device;
    engine->setActiveDevice(&device);
    // Set before the first step, so the engine has no frame yet and must grab one before it can
    // hold it.
    engine->setVideoMode(Video::ModeFreeze);
    engine->processFrame();
    // A new grab would now deliver 50, so pixels that stay at 100 prove the held frame is being
    // sent.
    device.value = 50;
    engine->processFrame();
    engine->processFrame();
    EXPECT_EQ(device.grabs.load(), 1) << "a frozen engine grabs once";
    for (const auto &e : output->take())
        if (!e.sync)
            EXPECT_EQ(e.firstPixel, 100);
    engine->setVideoMode(Video::ModeBlackout);
    engine->processFrame();
    const auto sent = output->take();
    ASSERT_FALSE(sent.empty());
    // The last entry of a step is a pixel packet, as the sync of the frame before goes out ahead
    // of it.
    EXPECT_EQ(sent.back().scale, 0);
    engine->setActiveDevice(nullptr);
}

TEST_F(VideoEngineTest, RestartFadesOutRestartsAndFadesBackIn)
{
    FakeCapture device;
    engine->setActiveDevice(&device);
    std::atomic<int> restarts{0};
    std::vector<uint8_t> resent;
    // Adding the flags up checks value and count at once: one restart leaves 0x11, a second would
    // leave 0x22.
    engine->setRestartFunction([&](int flags) { restarts.fetch_add(flags); });
    engine->setCurveResend([&](uint8_t flags) { resent.push_back(flags); });
    engine->processFrame();
    // Drops the full-level frame, so that levels[0] below already belongs to the fade.
    output->take();

    Video::VideoEngine::requestRestart(400, 0x10 | 1);
    engine->processFrame(); // takes the request, fades out from the held frame, starts the restart
    // The restart may finish on another thread, so this waits in real time, while the engine's
    // clock stands still. After 2000 tries it gives up and the check on `restarts` fails instead
    // of the test hanging.
    for (int wait = 0; wait < 2000 && restarts.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<uint16_t> levels;
    // Forty steps of 20 ms cover at least 800 ms of engine time. Entries are taken before each
    // step, so the first round collects the fade-out sent by the call above, and the output of the
    // fortieth step is not looked at.
    for (int i = 0; i < 40; ++i) {
        for (const auto &e : output->take())
            if (!e.sync)
                levels.push_back(e.scale);
        now += 20;
        engine->processFrame();
    }
    EXPECT_EQ(restarts.load(), 0x11);
    ASSERT_GE(levels.size(), 10u);
    EXPECT_LT(levels[1], levels[0]) << "the output fades out";
    // Reaching exactly 0 matters: a fade that turned round early would pass the check above but
    // not this one.
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 0);
    EXPECT_EQ(levels.back(), 0xFFFF) << "and fades back in";
    EXPECT_EQ(resent, std::vector<uint8_t>{1}) << "the input curve is resent once the output is dark";
    engine->setActiveDevice(nullptr);
}

namespace {
class FakeK2 : public Video::K2Input
{
public:
    void readSettings() override {}
    void close() override {}
    // Reading clears the flag, so setting `received` once stands for a single arrival of data, and
    // later steps count as silent until it is set again.
    bool takeDataReceived() override { return std::exchange(received, false); }
    bool lastHeaderValue(int &out) const override
    {
        // A fixed value that the test can recognise as the payload of the status event.
        out = 7;
        return true;
    }
    bool value(int, int, int32_t &) const override { return false; }
    bool received = false;
};

// Delivers the video events waiting in the queue and returns the payloads of the K2 status events
// among them, oldest first. Delivery empties the queue, so the next call sees only newer ones. It
// needs a running QCoreApplication and has to be called on that object's thread.
std::vector<uint32_t> k2Statuses()
{
    struct Filter : QObject
    {
        std::vector<uint32_t> values;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The type is tested first because the cast to VideoEvent is only valid for events of
            // that type.
            if (e->type() == VideoEvent::eventType() && static_cast<VideoEvent *>(e)->kind() == VideoEvent::K2InputStatus)
                values.push_back(static_cast<VideoEvent *>(e)->payload().toUInt());
            return false;
        }
    } filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    // The filter is a local object, so it is taken off before it goes out of scope.
    QCoreApplication::instance()->removeEventFilter(&filter);
    return filter.values;
}
} // namespace

TEST_F(VideoEngineTest, K2InputIsReportedOnceAndLostAfterAFrameRateOfSilentFrames)
{
    // Video events still queued from before would otherwise be counted in the first k2Statuses()
    // call.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    FakeCapture device; // 25 frames per second
    auto k2 = std::make_shared<FakeK2>();
    engine->setK2Input(k2);
    engine->setActiveDevice(&device);
    k2->received = true;
    engine->processFrame();
    // Data arrives in the second step too, which shows that a running input is not reported again.
    // The silent frames are counted from the step after this one.
    k2->received = true;
    engine->processFrame();
    EXPECT_EQ(k2Statuses(), std::vector<uint32_t>{7}) << "data arriving is reported once";
    // 24 silent steps are one short of the limit, so nothing may be reported yet; the single step
    // after the loop is the 25th.
    for (int i = 0; i < 24; ++i)
        engine->processFrame();
    EXPECT_TRUE(k2Statuses().empty());
    engine->processFrame();
    EXPECT_EQ(k2Statuses(), std::vector<uint32_t>{0xFFFF}) << "lost after 25 silent frames";
    engine->setActiveDevice(nullptr);
}

TEST_F(VideoEngineTest, VideoThreadRunsWhileTheGuiEditsHighlightsAndSlots)
{
    // Each half of the edits goes on until the video thread has grabbed this often during it:
    // a machine that schedules the thread late only makes the edits last longer, and a thread
    // that stops part-way leaves a half without grabs.
    constexpr int kGrabsPerHalf = 10;
    FakeCapture device;
    // SetUp started the panel processor on the test thread. It is stopped before the clock is
    // replaced and the video thread starts, and the fixture is announced again afterwards.
    engine->panelProcessor().stop();
    // The thread runs on real time, but a sleep lasts about one millisecond whatever length was
    // asked for, so many steps fit into a short test.
    engine->setClock([] { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()); },
                     [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    engine->startVideoThread();
    linkOnline();
    engine->setActiveDevice(&device);
    Pylon::bitvector fixtures(2000);
    fixtures.set(1);
    // One round of GUI work on the test thread. The remainders of `i` make highlights, mode and
    // numbering change at different rates, so the video thread meets changing combinations of
    // them.
    auto edit = [&](int i) {
        if (i % 2)
            highlights->highlightFixtures(fixtures);
        else
            highlights->clear();
        // The cast wraps: edit 218 sets 65400, edit 219 would be 65700 and sets 164. Any level
        // will do here.
        engine->panelProcessor().setSlotLevel(1, uint16_t(i * 300));
        engine->setVideoMode(i % 3 == 0 ? Video::ModeBlackout : Video::ModeVideo);
        QSize size;
        // The two calls form a pair: a frame left locked would not be given back to the engine.
        engine->lockCapturedFrame(size);
        engine->releaseCapturedFrame();
        linkOnline();
        (void)engine->panelProcessor().moduleImage(1, 0);
        // Show edits the GUI forwards: colour controls rebuild the universe blocks, the
        // directory renumbers the fixture.
        engine->panelProcessor().onColourControlsChanged(Archive::ArrayChangeSignal());
        auto renumber = std::make_shared<Archive::DirectoryChanges>();
        (*renumber)[1] = {double(1 + i % 2), double(1 + (i + 1) % 2)};
        Archive::DirectoryChangeSignal directory;
        directory.changes = renumber;
        engine->panelProcessor().onFixtureDirectoryChanged(directory);
        // Grabs fail after edits 49, 99, 149 and so on, until the next edit clears the flag.
        device.failing = i % 50 == 49;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    // One limit for both halves together. When it passes, a half still does its 100 edits and then
    // stops, leaving the checks at the end to fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int edits = 0;
    int grabs[2] = {0, 0};
    for (int &during : grabs) {
        // Counted while the edits go on: grabs before the first or after the last are not.
        const int before = device.grabs.load();
        for (int n = 0; n < 100 || (device.grabs.load() - before < kGrabsPerHalf
                                    && std::chrono::steady_clock::now() < deadline);
             ++n)
            edit(edits++);
        during = device.grabs.load() - before;
    }
    engine->setActiveDevice(nullptr);
    engine->stopVideoThread();
    EXPECT_GE(grabs[0], kGrabsPerHalf) << "grabs during the first half of " << edits << " edits";
    EXPECT_GE(grabs[1], kGrabsPerHalf) << "grabs during the second half of " << edits << " edits";
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

TEST_F(VideoEngineTest, TheGuiReconfiguresTheScreenDeviceWhileTheVideoThreadGrabsFromIt)
{
    // Run under ThreadSanitizer: the grab, the frame and the preset the video thread reads
    // against the region, buffer and preset a reconfiguration changes. The GUI does not serve
    // Qt's grabs here (where the X server's shared memory is missing), so each frame holds the
    // engine through the grab's time-out, as for a source that sends nothing: the GUI goes on
    // handing settings over all the same.
    constexpr int kGrabsWhileReconfiguring = 20;
    // Where nothing covers the region Qt's grab fails with a warning; not what this is about.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The presets differ in region and in active width, 64 against 20, so each handover is a real
    // change and the final width tells which one was applied last.
    const std::shared_ptr<const CapturePreset> presets[] = {
        std::make_shared<CapturePreset>(
            VideoSourceTest::capturePreset(CaptureSource_SCREEN, QRect(0, 0, 64, 32), QRect(0, 0, 64, 32))),
        std::make_shared<CapturePreset>(
            VideoSourceTest::capturePreset(CaptureSource_SCREEN, QRect(16, 8, 40, 20), QRect(0, 0, 20, 10))),
    };
    ScreenCaptureDevice device;
    ASSERT_EQ(device.startCapture(*presets[0]), CaptureDevice::Ok);
    // Atomic so that results can be counted on the video thread while the loop below reads the
    // count.
    std::atomic<int> applied{0};
    engine->setSettingsResult([&](int32_t code, int, int32_t) {
        if (code == CaptureDevice::Ok)
            applied.fetch_add(1);
    });
    engine->panelProcessor().stop();
    engine->setClock([] { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()); },
                     [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    engine->setVideoMode(Video::ModeVideo);
    engine->startVideoThread();
    engine->setActiveDevice(&device);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const uint32_t before = engine->loopCount();
    int handed = 0;
    // At least 200 handovers are made. After that it goes on until 20 engine loops have passed and
    // two settings have been applied, or the minute is over.
    for (; handed < 200 || ((engine->loopCount() - before < kGrabsWhileReconfiguring || applied.load() < 2)
                            && std::chrono::steady_clock::now() < deadline);
         ++handed) {
        engine->applyDeviceSettings(device, presets[handed % 2], 0, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const uint32_t frames = engine->loopCount() - before;
    // The last settings handed over reach the device before it leaves.
    engine->setActiveDevice(nullptr);
    engine->stopVideoThread();
    // The callback refers to the local `applied`, while the engine lives on until TearDown, so it
    // is removed before the test returns.
    engine->setSettingsResult({});
    // Qt's grabs asked meanwhile are answered now, with the video thread gone.
    QCoreApplication::processEvents();
    // Put back only after the late grabs have been answered, so that their warnings are swallowed
    // too.
    qInstallMessageHandler(previous);
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    EXPECT_GE(applied.load(), 2) << "settings applied between " << frames << " frames";
    EXPECT_GE(frames, uint32_t(kGrabsWhileReconfiguring));
    // `handed` is one past the last index used: after 200 handovers the last preset was number 199
    // % 2 = 1, with a width of 20.
    EXPECT_EQ(device.captureWidth(), presets[(handed - 1) % 2]->getVideoProperties()->activeArea.width());
}
