// The whole pixel path against the device emulator over the shared test network: a frame
// from a capture device, sampled per fixture, packed, sent by the node controller to the
// emulated devices, each frame's pixel data before its frame sync; and the curve builder's
// group sends to the unit behind one MAC. Every wait is bounded.
#include "controller_fixture.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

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
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace ControllerTest;
using namespace ShowObjects;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

// One unit with a bridge and six devices behind a single MAC. The order of the devices matters:
// the tests address them as 1 to 6 and find their pixels under entry 0 to 5. The fifth has a
// different type key, just as fixture 5 of the image test has a different fixture type.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "layers": 2, "features": { "0": "0001", "20": "08", "21": "05" } },
        { "typeKey": [7, 2, 1], "flags": 3, "layers": 2, "features": { "0": "0002", "20": "08", "21": "05" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0003", "20": "08" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0004", "20": "08" } },
        { "typeKey": [7, 2, 2], "flags": 3, "features": { "0": "0005", "20": "08" } },
        { "typeKey": [7, 2, 1], "flags": 3, "features": { "0": "0006", "20": "06", "22": "06" } }
      ] }
  ]
})";
// Must be the "mac" of kUnits, because the node addresses the tests wait for are built from it.
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
constexpr double kPitch = 8.0;
// Exactly the area of fixtures 1 and 2, each 8 × 4, side by side.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 4;

// Within the 16 × 4 frame no value leaves the byte range and no two pixels share a red value, so a
// misplaced pixel shows up. Pixel (9, 2) is 92, 81, 191.
uint8_t red(int x, int y) { return uint8_t(10 * x + y); }
uint8_t green(int x, int y) { return uint8_t(40 * y + 1); }
uint8_t blue(int x, int) { return uint8_t(200 - x); }

// A frame handed out on every grab: a 16 × 4 frame whose every pixel tells where it lies,
// or any given frame.
class PatternCapture : public CaptureDevice
{
public:
    // The rows must already be padded to the stride that frameStride() gives for this width, and
    // there must be height of them, because grabFrame() hands the buffer out as it is.
    PatternCapture(std::vector<uint8_t> frame, int width, int height) : m_frame(std::move(frame)), m_w(width), m_h(height)
    {
        m_supportedSources = 1u << CaptureSource_SCREEN;
        // start() below does nothing, so the started state is set here.
        m_started = true;
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_SCREEN;
        video.activeArea = QRect(0, 0, width, height);
        // Both areas cover the whole frame, so a frame position and a position in the source are
        // the same.
        video.inputArea = video.activeArea;
        m_preset.setVideoProperties(video);
    }
    PatternCapture()
    {
        m_supportedSources = 1u << CaptureSource_SCREEN;
        m_started = true;
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_SCREEN;
        video.activeArea = QRect(0, 0, kFrameWidth, kFrameHeight);
        video.inputArea = video.activeArea;
        m_preset.setVideoProperties(video);
        // Rows are placed by the stride, not by 3 * width. At 16 pixels the colour bytes come to
        // 48, but the fill does not depend on the two being equal.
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
    // Hands out a pointer into m_frame, the same one each time, and returns without waiting. The
    // object keeps ownership, so it must outlive any use of the pointer.
    int32_t grabFrame(const uint8_t **data, uint32_t *width, uint32_t *height, int32_t) override
    {
        *data = m_frame.data();
        *width = uint32_t(m_w);
        *height = uint32_t(m_h);
        return 0;
    }
    // Only the caller's pointer is cleared; the frame stays for the next grab.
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
    // These defaults serve the constructor without arguments, which fills a frame of exactly this
    // size.
    int m_w = kFrameWidth;
    int m_h = kFrameHeight;
};

// The panel type of the controller tests with pixels kPitch mm apart.
void addPitchedFixtureTypes()
{
    // Replaces the templates of the controller tests with copies whose pixel pitch is known, so
    // that the expected positions can be worked out in frame pixels.
    addTestFixtureTypes();
    FixtureLibrary &library = FixtureLibrary::instance();
    // The templates are copied by value before removeShowTemplates(), so the changes and the
    // adding below work on the test's own objects.
    FixtureTemplate bridge = *library.findTemplate(kBridgeType);
    FixtureTemplate panel = *library.findTemplate(kPanelType);
    FixtureTemplate scaled = *library.findTemplate(kOtherPanelType);
    library.removeShowTemplates();
    for (FixtureTemplate::Layer &layer : panel.layers) {
        // This equals the project's dot pitch in makeShow(), so one panel pixel covers one frame
        // pixel.
        layer.horizontalPixelPitch = kPitch;
        layer.verticalPixelPitch = kPitch;
    }
    // Its pixels lie 1.5 frame pixels apart.
    for (FixtureTemplate::Layer &layer : scaled.layers) {
        // 12 mm against a dot pitch of 8 mm. Placement::pitchPixels of fixture 5 repeats this 1.5
        // and has to change with it.
        layer.horizontalPixelPitch = 1.5 * kPitch;
        layer.verticalPixelPitch = 1.5 * kPitch;
    }
    library.addShowTemplate(bridge, 280);
    library.addShowTemplate(panel, 280);
    library.addShowTemplate(scaled, 280);
}

// Holds everything a case needs on both ends of the link: the emulated devices with their log and
// pixel dump, and on this side the show database and the node controller. SetUp() provides a show
// with two linked-to-be fixtures and a running controller; each case then makes its own engine or
// runs the tool, and compares what the emulator logged and dumped with the source image.
class VideoPath : public ::testing::Test
{
protected:
    // What the machine lacks leads to a skip, while a failing emulator or controller is a failure.
    // The fixture types must come before makeShow(), which looks up kPanelType, and the show is in
    // place before the controller starts. After a skip the test body does not run, but TearDown()
    // does.
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        // The emulator writes the pixels its devices receive to this file, which the cases read
        // back at the end.
        ASSERT_TRUE(emulator.start(net, kUnits, pixels.filePath("pixels.txt"))) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addPitchedFixtureTypes();
        makeShow();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
    }

    // Users go before what they use: the curve builder holds a plain pointer to curveSink, and the
    // sink one to the controller, so the network is taken down last. After an early end of SetUp()
    // the pointers are still null, and resetting them does nothing.
    void TearDown() override
    {
        engine.reset();
        CurveBuilder::destroyInstance();
        curveSink.reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // Fixtures 1 and 2 side by side: fixture 1 over frame columns 0-7, fixture 2 over 8-15.
    void makeShow()
    {
        // The objects are added within one change, which commit() ends.
        Archive::ChangeContext context;
        auto project = std::make_unique<ProjectProperties>();
        // With the same pitch in the project and the panels, the fixtures sample whole frame
        // pixels and the expected bytes need no interpolation.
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
            // One size for each of the panel's two layers.
            fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            // The directory is kept in both directions, so an entry in one map needs its
            // counterpart in the other.
            directory->map[double(id)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id);
            LayerTransformations t = makeLayerTransformations(2);
            // Offsets are in millimetres: fixture 2 starts at 8 * 8 * 1 = 64 mm, which is frame
            // column 8. Both layers get the same place.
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
        // The cases nevertheless expect the frame's bytes unchanged in the pixel data, so this
        // setting must not show there.
        gamma->setPowers(true, 2.2, 2.2, 2.2);
        Archive::addObject(GAMMA_ARRAY_ID, 0, Archive::ObjectPtr(std::move(gamma)));
        context.commit();
    }

    QTemporaryDir pixels;
    NetworkNamespaces net;
    EmulatorPeer emulator;
    // Negative until an adapter is found, which SetUp() asserts.
    int adapter = -1;
    // A plain pointer that the fixture does not delete; it stays null when SetUp() ends early.
    NodeController *controller = nullptr;
    std::unique_ptr<Video::NodeControllerCurveSink> curveSink;
    std::unique_ptr<Video::VideoEngine> engine;
};

} // namespace

TEST_F(VideoPath, FramesReachTheDevicesBeforeTheirFrameSyncAndCurvesGoByGroup)
{
    // Fixtures 1 and 2 can only be linked to devices the controller has already discovered.
    ASSERT_TRUE(waitFor([&] {
        return controller->nodeObjectId(NodeAddress(kUnitMac, 1, 1)) >= 0
            && controller->nodeObjectId(NodeAddress(kUnitMac, 2, 2)) >= 0;
    })) << "devices 1 and 2 are found";

    // The builder gets a plain pointer, so the sink is a member that lives until after
    // destroyInstance() in TearDown().
    curveSink = std::make_unique<Video::NodeControllerCurveSink>(controller);
    CurveBuilder *curves = CurveBuilder::createInstance(curveSink.get());
    curves->start();
    AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder online(ONLINE_FIXTURE_ARRAY_ID);
    // Both connections are made before associateAll(), so that the changes caused by linking reach
    // the curve builder.
    QObject::connect(&online, &Archive::ArrayTransponder::arrayChanged, curves, &CurveBuilder::onOnlineFixturesChanged);
    Archive::ArrayTransponder nodes(NODE_ARRAY_ID);
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, curves, &CurveBuilder::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    // A fixture takes its device once the devices found are read.
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) == 2u; }, KelTest::kHangDeadlineMs))
        << Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) << " fixtures linked";

    // Both single devices behind one MAC get each curve once, by the unit's group address.
    const int curveFrom = 0;
    // The search starts at the first line of the log, since the curves may have been sent while
    // the links were awaited. The test body runs no event loop, so the last argument lets Qt
    // deliver pending events during the wait.
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx Curve .*range=1-255.*selector=56"), curveFrom, KelTest::kHangDeadlineMs,
                                     nullptr, [] { QCoreApplication::processEvents(); }))
        << qPrintable(emulator.lines().join('\n'));
    // This does not wait: the line has to be in the log by the time the one above has arrived. A
    // count of two would mean the curve was sent to each device rather than to the group.
    EXPECT_TRUE(emulator.lines().filter(QRegularExpression("^rx Curve .*range=1-255.*selector=7")).size() == 1);
    // Once a device has reported the colour data of its calibration, each device gets the
    // colour target of its layer at its own address.
    EXPECT_TRUE(emulator.waitForLine(QRegularExpression("^rx ColourTargetWrite .*range=1-1 .*layer="), curveFrom, KelTest::kHangDeadlineMs,
                                     nullptr, [] { QCoreApplication::processEvents(); }))
        << qPrintable(emulator.lines().join('\n'));

    engine = std::make_unique<Video::VideoEngine>(-1, 4, std::make_shared<HighlightState>(), nullptr);
    engine->panelProcessor().start();
    // No transponder is connected to the panel processor here, so the links are put into a change
    // signal by hand and passed to it directly. Without them it would not know which fixtures have
    // devices.
    auto links = std::make_shared<Archive::ObjectChangeMap>();
    for (uint32_t id : {1u, 2u})
        (*links)[id] = Archive::ObjectChange(id, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, id), {});
    Archive::ArrayChangeSignal linked;
    linked.changes = links;
    engine->panelProcessor().onOnlineFixturesChanged(linked);
    PatternCapture capture;
    engine->setActiveDevice(&capture);
    QTemporaryDir captureDir;
    const QString wire = captureDir.filePath("frames.pcap");
    // Pixel data and frame syncs of four frames: 4 + 3 frames.
    NetworkNamespaces::Capture *tshark = NetworkNamespaces::haveTshark()
        ? net.startCapture(QStringLiteral("ether proto 0x891c and not ether src 02:00:00:00:0c:01"), wire, 20, 0)
        : nullptr;
    // Without tshark the pointer is null and the order is checked in the emulator's log alone.
    if (tshark) {
        // The capture has to be running before the first frame is sent, or the count of messages
        // below would fall short.
        ASSERT_TRUE(tshark->live()) << qPrintable(tshark->report());
    }
    // Lines before this one belong to discovery and curves; the searches below start here to leave
    // them out.
    const int from = emulator.lineCount();
    for (int frame = 0; frame < 4; ++frame)
        engine->processFrame();
    // The capture device is a local object while the engine lives until TearDown(), so it must be
    // detached before this scope ends.
    engine->setActiveDevice(nullptr);

    // Frame 3 is the last one checked, so its frame sync marks the point from which the log can be
    // read. The \b keeps frame=3 from matching frame=30.
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx FrameSync .*frame=3\\b"), from, KelTest::kHangDeadlineMs))
        << qPrintable(emulator.lines().mid(from).join('\n'));
    // Each frame's pixel data comes before the frame sync with its number.
    const QStringList lines = emulator.lines().mid(from);
    for (int frame = 1; frame <= 3; ++frame) {
        // The range shows that both devices are served by one message.
        const QRegularExpression pixelLine(QStringLiteral("^rx PixelData .*range=1-2 .*frame=%1\\b").arg(frame));
        const QRegularExpression syncLine(QStringLiteral("^rx FrameSync .*frame=%1\\b").arg(frame));
        // Gives the index of the first matching line, or -1 when there is none.
        auto firstMatch = [&](const QRegularExpression &pattern) {
            for (int i = 0; i < lines.size(); ++i)
                if (pattern.match(lines[i]).hasMatch())
                    return i;
            return -1;
        };
        const int pixelAt = firstMatch(pixelLine);
        const int syncAt = firstMatch(syncLine);
        // Both indexes are checked before they are compared: a missing pixel line would give -1,
        // which is less than any sync index and would pass.
        ASSERT_GE(pixelAt, 0) << "frame " << frame << "\n" << qPrintable(lines.join('\n'));
        ASSERT_GE(syncAt, 0) << "frame " << frame;
        EXPECT_LT(pixelAt, syncAt) << "frame " << frame;
    }

    // On the wire too, each frame's pixel data (type 1) comes before its frame sync (type 2)
    // with the same counter (byte 8).
    if (tshark) {
        // The capture is ended before its file is read.
        EXPECT_TRUE(net.stopCapture(tshark, 1500)) << qPrintable(tshark->report());
        std::vector<std::pair<int, int>> seen; // message type, frame counter
        for (const QStringList &row : NetworkNamespaces::captureFields(wire, "eth", {"data.data"})) {
            // tshark gives the bytes after the Ethernet header as hex text. fromHex() skips
            // characters that are not hex digits, so separators do no harm.
            const QByteArray message = QByteArray::fromHex(row.value(0).toLatin1());
            // The length is tested first, so bytes 5 and 8 exist when they are read. Other message
            // types are dropped.
            if (message.size() >= 10 && (message[5] == 1 || message[5] == 2))
                seen.emplace_back(int(message[5]), int(uint8_t(message[8])));
        }
        ASSERT_GE(seen.size(), 7u) << qPrintable(KelTest::runCommand("tshark", {"-r", wire}).output)
                                   << qPrintable(tshark->report());
        for (int frame = 1; frame <= 3; ++frame) {
            const auto pixel = std::find(seen.begin(), seen.end(), std::make_pair(1, frame));
            const auto sync = std::find(seen.begin(), seen.end(), std::make_pair(2, frame));
            ASSERT_NE(pixel, seen.end()) << "frame " << frame;
            ASSERT_NE(sync, seen.end()) << "frame " << frame;
            // Positions in seen are in the order of capture, so the smaller one was on the wire
            // first.
            EXPECT_LT(pixel - seen.begin(), sync - seen.begin()) << "frame " << frame;
        }
    }

    // The devices' pixels equal the frame: device d shows columns 8(d-1) .. 8d-1.
    QFile dump(pixels.filePath("pixels.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    // The space after the number keeps frame=10 and the like out.
    const QStringList entries = QString::fromLatin1(dump.readAll()).split('\n').filter("frame=1 ");
    for (int device = 1; device <= 2; ++device) {
        QByteArray expected;
        // Row by row, three bytes a pixel: 32 pixels make 96 bytes. Device 2 begins with pixel (8,
        // 0), which is 80, 1, 192 or "5001c0" in the dump.
        for (int y = 0; y < 4; ++y)
            for (int x = 8 * (device - 1); x < 8 * device; ++x)
                expected += char(red(x, y)), expected += char(green(x, y)), expected += char(blue(x, y));
        // Entries count from 0, so device 2 is entry=1.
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
    // The tool is a process of its own and gets the show only through this file.
    Archive::getDatabase(Archive::defaultDatabaseId()).saveTo(show, Archive::ShowFileVersion, 1, 1, true);
    const int from = emulator.lineCount();
    QProcess tool;
    // Joins standard error to the output, so that a failure message below shows both.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the tool run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KEL_VIDEO_OUTPUT_TOOL),
               {show, "--interface", net.controllerLink(), "--seconds", "2", "--discover-ms", "1500"});
    ASSERT_TRUE(tool.waitForStarted(KelTest::kHangDeadlineMs));
    ASSERT_TRUE(tool.waitForFinished(KelTest::kHangDeadlineMs));
    const QString output = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("fixtures with devices: 2")) << qPrintable(output);
    // The first digit must not be 0, so a run that counts seconds without sending anything fails.
    // The line for second 2 exists because the tool is told to run for two seconds.
    EXPECT_TRUE(output.contains(QRegularExpression("second 2: fps=[1-9]\\d* packets=[1-9]"))) << qPrintable(output);
    EXPECT_TRUE(emulator.waitForLine(QRegularExpression("^rx PixelData .*range=1-2"), from, KelTest::kHangDeadlineMs))
        << qPrintable(emulator.lines().mid(from).join('\n'));
}

namespace {

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows; // padded to 4 bytes, as capture devices hand frames out

    int64_t stride() const { return PanelProcessing::PixelBufferWriters::frameStride(width); }
    // Outside the image the value is 0, so a sample across the edge blends towards black.
    double at(int x, int y, int c) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0;
        return rows[size_t(y * stride() + 3 * x + c)];
    }
    // The test's own sampler: bilinear in double precision.
    double sample(double x, double y, int c) const
    {
        // floor() rather than a cast, which would round negative positions towards zero: -0.5
        // gives column -1 with fx = 0.5. At x = 2.25, column 2 weighs 0.75 and column 3 weighs
        // 0.25.
        const double x0 = std::floor(x), y0 = std::floor(y);
        const double fx = x - x0, fy = y - y0;
        const int ix = int(x0), iy = int(y0);
        return at(ix, iy, c) * (1 - fx) * (1 - fy) + at(ix + 1, iy, c) * fx * (1 - fy)
            + at(ix, iy + 1, c) * (1 - fx) * fy + at(ix + 1, iy + 1, c) * fx * fy;
    }
};

// A smooth 64 × 32 image made by ffmpeg; empty when ffmpeg is missing.
Image ffmpegImage(const QString &folder)
{
    // Returned as it is, without rows, on any failure below; the caller takes empty rows as a
    // reason to skip. The formulas stay within a byte: red reaches 252, green 248, and blue lies
    // between 68 and 188.
    Image image;
    const QString path = folder + QStringLiteral("/image.png");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i",
                  "nullsrc=s=64x32,geq=r='4*X':g='8*Y':b='128+60*sin(X/6)*cos(Y/5)'", "-frames:v", "1", "-y", path});
    // The order matters: waiting for the end makes sense only after a start, and the exit code
    // only after the end.
    if (!ffmpeg.waitForStarted(KelTest::kHangDeadlineMs) || !ffmpeg.waitForFinished(KelTest::kHangDeadlineMs) || ffmpeg.exitCode() != 0)
        return image;
    const QImage loaded = QImage(path).convertToFormat(QImage::Format_RGB888);
    if (loaded.isNull())
        return image;
    image.width = loaded.width();
    image.height = loaded.height();
    image.rows.assign(size_t(image.stride() * image.height), 0);
    // Copied row by row because QImage pads its rows in its own way; only the colour bytes are
    // taken.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rows.data() + y * image.stride(), loaded.constScanLine(y), size_t(3 * image.width));
    return image;
}

// One fixture of the image test. The origin is in frame pixels but the free pixels are in
// millimetres from it; an empty list means a grid of 8 × 4. pitchPixels only serves the expected
// positions and must agree with the template's pitch. The expected positions of free pixels leave
// out the rotation, so it has to be 0 with them.
struct Placement
{
    uint32_t id;
    FixtureTypeKey type;
    QPointF originPixels;
    int16_t rotation;
    double pitchPixels;
    std::vector<QPointF> freePixelsMm;
};

} // namespace

TEST_F(VideoPath, AnImageReachesTheDevicesThroughEveryKindOfLayer)
{
    const Image image = ffmpegImage(pixels.path());
    if (image.rows.empty())
        GTEST_SKIP() << "ffmpeg could not make the test image";
    // Together with fixtures 1 and 2 of makeShow() these fill all six devices. They cover a
    // quarter turn, a slanted layer, a wider pitch from an origin between pixels, and free pixels.
    // Each id is also the device number, which the search for entry = id - 1 relies on.
    const std::vector<Placement> placements = {
        {3, kPanelType, {30, 2}, 90, 1.0, {}},
        {4, kPanelType, {44, 6}, 30, 1.0, {}},
        {5, kOtherPanelType, {2.25, 8.5}, 0, 1.5, {}},
        {6, kPanelType, {20, 20}, 0, 1.0, {{0, 0}, {10, 3}, {20, 7}, {33, 1}, {41, 9}, {50, 5}}},
    };
    {
        // The block ends the change before the links are awaited. The directory and the preset
        // exist since makeShow(), so they are modified, not added.
        Archive::ChangeContext context;
        auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        for (const Placement &p : placements) {
            auto fixture = std::make_unique<Fixture>();
            fixture->fixTypeKey = p.type;
            // Must agree with the number of layers in the fixture's template.
            const int layers = p.type == kPanelType ? 2 : 1;
            if (p.freePixelsMm.empty()) {
                fixture->pixelSize = QVector<QSize>(layers, QSize(8, 4));
            } else {
                QVector<PixelData> list;
                for (const QPointF &mm : p.freePixelsMm)
                    list.push_back({mm.x(), mm.y(), true});
                fixture->flexiFixInfo.takeCustomPixels(list);
                // Free pixels count as a single row: six of them give a size of 6 × 1.
                fixture->pixelSize = QVector<QSize>(layers, QSize(int(list.size()), 1));
            }
            Archive::addObject(FIXTURE_ARRAY_ID, p.id, Archive::ObjectPtr(std::move(fixture)));
            directory->map[double(p.id)] = int32_t(p.id);
            directory->reverseMap[int32_t(p.id)] = double(p.id);
            LayerTransformations t = makeLayerTransformations(layers);
            for (int l = 0; l < layers; ++l) {
                // From frame pixels to millimetres: column 30 becomes 240 mm.
                t.setOffset(p.originPixels * kPitch, l);
                t.setRotation(p.rotation, l);
            }
            preset->setFixtureTransformation(p.id, t);
        }
        context.commit();
    }
    ASSERT_TRUE(waitFor([&] { return controller->nodeObjectId(NodeAddress(kUnitMac, 6, 6)) >= 0; }, KelTest::kHangDeadlineMs));
    AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
    association->associateAll();
    association->refreshNow();
    // The result is left unchecked here so that the ids that did link can be gathered for the
    // message of the assertion below.
    waitFor([] { return Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) == 6u; }, KelTest::kHangDeadlineMs);
    QString linkedIds;
    for (uint32_t id = 1; id <= 6; ++id)
        if (Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, id))
            linkedIds += QString::number(id) + ' ';
    ASSERT_EQ(Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID), 6u) << "linked: " << qPrintable(linkedIds);

    engine = std::make_unique<Video::VideoEngine>(-1, 4, std::make_shared<HighlightState>(), nullptr);
    engine->panelProcessor().start();
    auto links = std::make_shared<Archive::ObjectChangeMap>();
    for (uint32_t id = 1; id <= 6; ++id)
        (*links)[id] = Archive::ObjectChange(id, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, id), {});
    Archive::ArrayChangeSignal linked;
    linked.changes = links;
    engine->panelProcessor().onOnlineFixturesChanged(linked);
    // The rows are copied into the device, so image stays available for working out the expected
    // colours.
    PatternCapture capture(image.rows, image.width, image.height);
    engine->setActiveDevice(&capture);
    const int from = emulator.lineCount();
    // Frames 0, 1 and 2; the last one's frame sync is awaited and its pixels are compared.
    for (int frame = 0; frame < 3; ++frame)
        engine->processFrame();
    engine->setActiveDevice(nullptr);
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx FrameSync .*frame=2\\b"), from, KelTest::kHangDeadlineMs));

    QFile dump(pixels.filePath("pixels.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QStringList entries = QString::fromLatin1(dump.readAll()).split('\n').filter(
        QRegularExpression("^frame=2 range=1-6 "));
    ASSERT_EQ(entries.size(), 6) << "one packet for the run of six devices";
    for (const Placement &p : placements) {
        const QStringList line = entries.filter(QStringLiteral("entry=%1 ").arg(p.id - 1));
        ASSERT_EQ(line.size(), 1);
        // Takes the text after the "pixels=" mark and turns the hex digits back into bytes.
        const QByteArray got = QByteArray::fromHex(line.first().section(QStringLiteral("pixels="), 1).toLatin1());
        const double a = p.rotation * M_PI / 180.0;
        std::vector<QPointF> positions;
        if (p.freePixelsMm.empty()) {
            // In the order of the device's pixels, k = 8 * r + c, which the loop over k undoes.
            // Each grid position is turned about the origin: at 90 degrees the pixel c = 7, r = 0
            // of fixture 3 goes from (37, 2) to (30, 9).
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 8; ++c) {
                    const double x = c * p.pitchPixels, y = r * p.pitchPixels;
                    positions.emplace_back(p.originPixels.x() + x * std::cos(a) - y * std::sin(a),
                                           p.originPixels.y() + x * std::sin(a) + y * std::cos(a));
                }
        } else {
            // The free pixel at (10, 3) mm of fixture 6 lies at (20 + 1.25, 20 + 0.375) = (21.25,
            // 20.375).
            for (const QPointF &mm : p.freePixelsMm)
                positions.emplace_back(p.originPixels + mm / kPitch);
        }
        ASSERT_EQ(size_t(got.size()), 3 * positions.size()) << "device " << p.id;
        // True for fixture 3 alone, whose origin is whole as well, so each of its samples falls on
        // one frame pixel.
        const bool wholePixels = p.rotation % 90 == 0 && p.pitchPixels == 1.0 && p.freePixelsMm.empty();
        // One layer is enough, since both layers of a panel were given the same place.
        const PanelProcessing::LayerCacheEntry layer = engine->panelProcessor().slotCopy(p.id).layers.at(0);
        // Starting from 0, the first two stay 0 only if no byte differs in that direction.
        double darkest = 0, brightest = 0, worstPlace = 0;
        for (size_t k = 0; k < positions.size(); ++k) {
            // Where the engine samples, in its 1/256 pixel; it must lie where the layer says.
            double u, v;
            if (p.freePixelsMm.empty()) {
                const int64_t c = int64_t(k % 8), r = int64_t(k / 8);
                // A stored 576 means 2.25 frame pixels and a step of 384 means 1.5. Origin and
                // steps are added up in whole numbers and divided once at the end.
                u = double(layer.originX + r * layer.rowStepX + c * layer.columnStepX) / 256.0;
                v = double(layer.originY + r * layer.rowStepY + c * layer.columnStepY) / 256.0;
            } else {
                u = double(layer.freeX[k]) / 256.0;
                v = double(layer.freeY[k]) / 256.0;
            }
            // The greatest distance on either axis, over all pixels of the fixture.
            worstPlace = std::max({worstPlace, std::abs(u - positions[k].x()), std::abs(v - positions[k].y())});
            for (int c = 0; c < 3; ++c) {
                // The expected colour is taken at the engine's own position, so the rounding of
                // positions is judged by worstPlace and does not count as a colour error. For a
                // free pixel at (21.25, 20.375) the nearest is (21, 20), while 20.5 gives
                // ceil(20.0) = 20.
                double expected;
                if (p.freePixelsMm.empty()) {
                    expected = image.sample(u, v, c);
                } else {
                    // Free pixels take the nearest pixel; half-way rounds down.
                    expected = image.at(int(std::ceil(u - 0.5)), int(std::ceil(v - 0.5)), c);
                }
                // Negative means darker than expected. The cast to uint8_t is needed where char is
                // signed, or 200 would be read as -56.
                const double difference = double(uint8_t(got[int(3 * k + c)])) - expected;
                darkest = std::min(darkest, difference);
                brightest = std::max(brightest, difference);
            }
        }
        // The limit is about 13 steps of 1/256. It leaves room for rounded steps adding up: half a
        // unit off on each of 10 steps is 5 units, or 0.02 of a pixel.
        EXPECT_LT(worstPlace, 0.05) << "device " << p.id << " samples where its layer lies";
        if (wholePixels || !p.freePixelsMm.empty()) {
            EXPECT_EQ(darkest, 0.0) << "device " << p.id << " copies whole pixels";
            EXPECT_EQ(brightest, 0.0) << "device " << p.id;
        } else {
            // Integer weights each rounded down: never brighter than the exact sample (beyond
            // its own rounding), at most 3 levels darker.
            EXPECT_LE(brightest, 1.0) << "device " << p.id;
            EXPECT_GE(darkest, -3.0) << "device " << p.id;
        }
    }
}

TEST_F(VideoPath, AnImageOnAnXScreenReachesTheDevicesThroughTheTool)
{
    // The X screen is made by testing/display/with_display.py, as for every display case: the
    // video_engine_integration_x_screen test runs this case on a 128x64 screen of its own.
    if (qEnvironmentVariableIsEmpty("KEL_X_SERVER_LOG"))
        GTEST_SKIP() << "runs on a display of its own as the video_engine_integration_x_screen test";
    const QString display = QStandardPaths::findExecutable(QStringLiteral("display"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (display.isEmpty() || ffmpeg.isEmpty())
        GTEST_SKIP() << "ImageMagick's display or ffmpeg is not installed";
    controller->stop(); // the tool brings its own controller

    // A smooth image the size of the X screen, shown as its root window.
    const QString image = pixels.filePath("screen.png");
    QProcess make;
    make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                        "nullsrc=s=128x64,geq=r='2*X':g='4*Y':b='255-2*X'", "-frames:v", "1", "-y", image});
    // If ffmpeg does not start, waitForFinished() returns false, so no separate wait for the start
    // is needed.
    ASSERT_TRUE(make.waitForFinished(KelTest::kHangDeadlineMs) && make.exitCode() == 0);
    // The expected colours are read back from the written image, not worked out from the formulas
    // again.
    const QImage expected = QImage(image).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(expected.isNull());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool has to read the real X screen here, so it does not get the offscreen platform of
    // the other tool case. The same environment goes to display, so both use the same screen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // display sets the root window and exits (with status 1 even then).
    QProcess root;
    root.setProcessEnvironment(env);
    root.start(display, {"-window", "root", image});
    // Only a crash or an end that never comes counts as a failure; the exit code is not looked at.
    ASSERT_TRUE(root.waitForFinished(KelTest::kHangDeadlineMs) && root.exitStatus() == QProcess::NormalExit)
        << "display -window root did not end";

    const QString show = pixels.filePath("screen.t6show");
    // The show still has only fixtures 1 and 2, which cover the top-left 16 × 4 pixels of the
    // captured area.
    Archive::getDatabase(Archive::defaultDatabaseId()).saveTo(show, Archive::ShowFileVersion, 1, 1, true);
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(KEL_VIDEO_OUTPUT_TOOL),
               {show, "--interface", net.controllerLink(), "--seconds", "2", "--discover-ms", "1500"});
    ASSERT_TRUE(tool.waitForStarted(KelTest::kHangDeadlineMs));
    const bool finished = tool.waitForFinished(KelTest::kHangDeadlineMs);
    ASSERT_TRUE(finished);
    const QString output = QString::fromUtf8(tool.readAll());
    ASSERT_EQ(tool.exitCode(), 0) << qPrintable(output);
    // A rate starting with 0 does not match, so a tool that runs without getting frames from the
    // screen fails here.
    EXPECT_TRUE(output.contains(QRegularExpression("capture_fps=[1-9]"))) << "frames come from the screen\n"
                                                                          << qPrintable(output);

    // The last frame the devices received shows the screen's top-left 16 x 4 pixels.
    QFile dump(pixels.filePath("pixels.txt"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    // Entries of every frame for the two devices. The tool has ended by now, so its last frame is
    // the one to compare.
    const QStringList lines = QString::fromLatin1(dump.readAll()).split('\n').filter(QRegularExpression("range=1-2 "));
    ASSERT_GE(lines.size(), 2) << qPrintable(output);
    for (int device = 1; device <= 2; ++device) {
        QByteArray wanted;
        // The same order as in the dump. With the formulas above, device 2 begins with screen
        // pixel (8, 0): 16, 0, 239.
        for (int y = 0; y < 4; ++y)
            for (int x = 8 * (device - 1); x < 8 * device; ++x) {
                const QRgb c = expected.pixel(x, y);
                wanted += char(qRed(c)), wanted += char(qGreen(c)), wanted += char(qBlue(c));
            }
        // Later lines overwrite earlier ones, which leaves the newest entry of the device. If
        // there is none the string stays empty and the comparison fails.
        QString last;
        for (const QString &line : lines)
            if (line.contains(QStringLiteral("entry=%1 ").arg(device - 1)))
                last = line;
        EXPECT_TRUE(last.endsWith("pixels=" + QString::fromLatin1(wanted.toHex())))
            << "device " << device << ": " << qPrintable(last) << "\nwanted " << wanted.toHex().constData();
    }
}
