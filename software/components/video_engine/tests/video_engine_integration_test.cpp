// The whole pixel path against the device emulator over the shared test network: a frame
// from a capture device, sampled per fixture, packed, sent by the node controller to the
// emulated devices, each frame's pixel data before its frame sync; and the curve builder's
// group sends to the unit behind one MAC. Every wait is bounded.
#include "controller_fixture.h"
#include "emulator_peer.h"

#include "capture/capture_device.h"
#include "curves/curve_builder.h"
#include "curves/node_controller_curve_sink.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"
#include "panel_processing/pixel_buffer_writers.h"

#include "network_comms/controller/association_controller.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {

using namespace ControllerTest;
using namespace ShowObjects;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;

const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0001", "20": "08" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0002", "20": "08" } }
      ] }
  ]
})";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
constexpr double kPitch = 8.0;
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 4;

bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        QThread::msleep(1);
    }
    return done();
}

uint8_t red(int x, int y) { return uint8_t(10 * x + y); }
uint8_t green(int x, int y) { return uint8_t(40 * y + 1); }
uint8_t blue(int x, int) { return uint8_t(200 - x); }

// A 16 × 4 frame whose every pixel tells where it lies.
class PatternCapture : public CaptureDevice
{
public:
    PatternCapture()
    {
        m_supportedSources = 1u << CaptureSource_SCREEN;
        m_started = true;
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_SCREEN;
        video.activeArea = QRect(0, 0, kFrameWidth, kFrameHeight);
        video.inputArea = video.activeArea;
        m_preset.setVideoProperties(video);
        const int64_t stride = PanelProcessing::PixelBufferWriters::frameStride(kFrameWidth);
        m_frame.assign(size_t(stride * kFrameHeight), 0);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                uint8_t *p = m_frame.data() + y * stride + 3 * x;
                p[0] = red(x, y), p[1] = green(x, y), p[2] = blue(x, y);
            }
    }
    QString name() const override { return QStringLiteral("Pattern"); }
    int32_t initialise(const std::set<EdidResolution> &) override { return 0; }
    void uninitialise() override {}
    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t) override
    {
        *data = m_frame.data();
        *width = kFrameWidth;
        *height = kFrameHeight;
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

private:
    std::vector<uint8_t> m_frame;
};

// The panel type of the controller tests with pixels kPitch mm apart.
void addPitchedFixtureTypes()
{
    addTestFixtureTypes();
    FixtureLibrary &library = FixtureLibrary::instance();
    FixtureTemplate bridge = *library.findTemplate(kBridgeType);
    FixtureTemplate panel = *library.findTemplate(kPanelType);
    library.removeShowTemplates();
    for (FixtureTemplate::Layer &layer : panel.layers) {
        layer.horizontalPixelPitch = kPitch;
        layer.verticalPixelPitch = kPitch;
    }
    library.addShowTemplate(bridge, 280);
    library.addShowTemplate(panel, 280);
}

class VideoPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits, pixels.filePath("pixels.txt"))) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        adapter = NetworkAdapters::indexOfName(net.controllerLink().toStdString());
        ASSERT_GE(adapter, 0);

        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        addPitchedFixtureTypes();
        makeShow();
        controller = NodeController::createInstance(nullptr);
        controller->createRawInterfaces({adapter});
        ASSERT_EQ(controller->openedAdapters().size(), 1u);
        ASSERT_TRUE(controller->start());
    }

    void TearDown() override
    {
        engine.reset();
        CurveBuilder::destroyInstance();
        curveSink.reset();
        AssociationController::destroyInstance();
        if (controller)
            controller->stop();
        NodeController::destroyInstance();
        FixtureLibrary::instance().removeShowTemplates();
        emulator.command("quit", nullptr, 200);
        net.tearDown();
        NetworkAdapters::cleanup();
        Archive::resetDatabasesForTest();
    }

    // Fixtures 1 and 2 side by side: fixture 1 over frame columns 0-7, fixture 2 over 8-15.
    void makeShow()
    {
        Archive::ChangeContext context;
        auto project = std::make_unique<ProjectProperties>();
        project->dotPitch = kPitch;
        project->canvasSize = QSize(kFrameWidth, kFrameHeight);
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
        auto directory = std::make_unique<FixtureDirectory>();
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(SetupCaptureProperties());
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        preset->setVideoProperties(VideoCaptureProperties());
        for (uint32_t id : {1u, 2u}) {
            auto fixture = std::make_unique<Fixture>();
            fixture->fixTypeKey = kPanelType;
            fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            directory->map[double(id)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id);
            LayerTransformations t = makeLayerTransformations(2);
            t.setOffset(QPointF(8 * kPitch * (id - 1), 0), 0);
            t.setOffset(QPointF(8 * kPitch * (id - 1), 0), 1);
            preset->setFixtureTransformation(id, t);
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        auto templates = std::make_unique<FixtureTemplateCache>();
        templates->add(*FixtureLibrary::instance().findTemplate(kPanelType));
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::move(templates)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        auto gamma = std::make_unique<GammaSetting>();
        gamma->setPowers(true, 2.2, 2.2, 2.2);
        Archive::addObject(GAMMA_ARRAY_ID, 0, Archive::ObjectPtr(std::move(gamma)));
        context.commit();
    }

    QTemporaryDir pixels;
    NetworkNamespaces net;
    EmulatorPeer emulator;
    int adapter = -1;
    NodeController *controller = nullptr;
    std::unique_ptr<Video::NodeControllerCurveSink> curveSink;
    std::unique_ptr<Video::VideoEngine> engine;
};

} // namespace

TEST_F(VideoPath, FramesReachTheDevicesBeforeTheirFrameSyncAndCurvesGoByGroup)
{
    ASSERT_TRUE(waitFor([&] {
        return controller->nodeObjectId(NodeAddress(kUnitMac, 1, 1)) >= 0
            && controller->nodeObjectId(NodeAddress(kUnitMac, 2, 2)) >= 0;
    })) << "devices 1 and 2 are found";

    curveSink = std::make_unique<Video::NodeControllerCurveSink>(controller);
    CurveBuilder *curves = CurveBuilder::createInstance(curveSink.get());
    curves->start();
    AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder online(ONLINE_FIXTURE_ARRAY_ID);
    QObject::connect(&online, &Archive::ArrayTransponder::arrayChanged, curves, &CurveBuilder::onOnlineFixturesChanged);
    association->associateAll();
    association->refreshNow();
    ASSERT_EQ(Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID), 2u);

    // Both single devices behind one MAC get each curve once, by the unit's group address.
    const int curveFrom = 0;
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx Curve .*range=1-255.*selector=56"), curveFrom, 3000,
                                     nullptr, [] { QCoreApplication::processEvents(); }))
        << qPrintable(emulator.lines().join('\n'));
    EXPECT_TRUE(emulator.lines().filter(QRegularExpression("^rx Curve .*range=1-255.*selector=7")).size() == 1);

    engine = std::make_unique<Video::VideoEngine>(-1, 4, std::make_shared<HighlightState>(), nullptr);
    engine->panelProcessor().start();
    auto links = std::make_shared<Archive::ObjectChangeMap>();
    for (uint32_t id : {1u, 2u})
        (*links)[id] = Archive::ObjectChange(id, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, id), {});
    Archive::ArrayChangeSignal linked;
    linked.changes = links;
    engine->panelProcessor().onOnlineFixturesChanged(linked);
    PatternCapture capture;
    engine->setActiveDevice(&capture);
    const int from = emulator.lineCount();
    for (int frame = 0; frame < 4; ++frame)
        engine->processFrame();
    engine->setActiveDevice(nullptr);

    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx FrameSync .*frame=3\\b"), from, 3000))
        << qPrintable(emulator.lines().mid(from).join('\n'));
    // Each frame's pixel data comes before the frame sync with its number.
    const QStringList lines = emulator.lines().mid(from);
    for (int frame = 1; frame <= 3; ++frame) {
        const QRegularExpression pixelLine(QStringLiteral("^rx PixelData .*range=1-2 .*frame=%1\\b").arg(frame));
        const QRegularExpression syncLine(QStringLiteral("^rx FrameSync .*frame=%1\\b").arg(frame));
        auto firstMatch = [&](const QRegularExpression &pattern) {
            for (int i = 0; i < lines.size(); ++i)
                if (pattern.match(lines[i]).hasMatch())
                    return i;
            return -1;
        };
        const int pixelAt = firstMatch(pixelLine);
        const int syncAt = firstMatch(syncLine);
        ASSERT_GE(pixelAt, 0) << "frame " << frame << "\n" << qPrintable(lines.join('\n'));
        ASSERT_GE(syncAt, 0) << "frame " << frame;
        EXPECT_LT(pixelAt, syncAt) << "frame " << frame;
    }

    // The devices' pixels equal the frame: device d shows columns 8(d-1) .. 8d-1.
    QFile dump(pixels.filePath("pixels.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QStringList entries = QString::fromLatin1(dump.readAll()).split('\n').filter("frame=1 ");
    for (int device = 1; device <= 2; ++device) {
        QByteArray expected;
        for (int y = 0; y < 4; ++y)
            for (int x = 8 * (device - 1); x < 8 * device; ++x)
                expected += char(red(x, y)), expected += char(green(x, y)), expected += char(blue(x, y));
        const QString wanted = QStringLiteral("entry=%1 ").arg(device - 1);
        const QStringList found = entries.filter(wanted);
        ASSERT_EQ(found.size(), 1) << qPrintable(entries.join('\n'));
        EXPECT_TRUE(found.first().endsWith("pixels=" + QString::fromLatin1(expected.toHex())))
            << qPrintable(found.first()) << "\nwanted " << expected.toHex().constData();
    }
}

TEST_F(VideoPath, ToolRunsASavedShowIntoTheAdapter)
{
    controller->stop(); // the tool brings its own controller
    const QString show = pixels.filePath("show.t6show");
    Archive::getDatabase(Archive::defaultDatabaseId()).saveTo(show, Archive::ShowFileVersion, 1, 1, true);
    const int from = emulator.lineCount();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KEL_VIDEO_OUTPUT_TOOL),
               {show, "--interface", net.controllerLink(), "--seconds", "2", "--discover-ms", "1500"});
    ASSERT_TRUE(tool.waitForStarted(5000));
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QString output = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("fixtures with devices: 2")) << qPrintable(output);
    EXPECT_TRUE(output.contains(QRegularExpression("second 2: fps=[1-9]\\d* packets=[1-9]"))) << qPrintable(output);
    EXPECT_TRUE(emulator.waitForLine(QRegularExpression("^rx PixelData .*range=1-2"), from, 3000))
        << qPrintable(emulator.lines().mid(from).join('\n'));
}
