// video_output_tool: runs a show headless on the screen source into one adapter and prints,
// once a second, the frames stepped and the pixel-data packets sent. For tests and
// reviewers; not shipped.

#include "api/video.h"
#include "curves/curve_builder.h"
#include "curves/node_controller_curve_sink.h"
#include "engine/pixel_output.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "pylon_core/archive/startup/program_constants.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Counts what goes to the devices, then hands it on.
class CountingOutput : public Video::PixelOutput
{
public:
    // Forwards first and counts afterwards, because only the return value tells how many packets
    // went out. The caller gets that value unchanged.
    int sendPackets(T6PixelDataPacket *packets, int count, uint64_t destination, bool budgeted) override
    {
        const int sent = m_next.sendPackets(packets, count, destination, budgeted);
        // A negative result has to become 0 before the cast, since -1 as uint64_t would add an
        // enormous number.
        m_packets.fetch_add(uint64_t(std::max(sent, 0)));
        // Bytes 6 and 7 hold a 16-bit length, high byte first: 0x05 and 0xA0 add 1440. A negative
        // result skips the loop.
        for (int i = 0; i < sent; ++i)
            m_bytes.fetch_add(uint64_t(packets[i].data[6]) << 8 | packets[i].data[7]);
        return sent;
    }
    void sendFrameSync(uint8_t frameCounter) override
    {
        // Counts the calls, as the sync has no result to check.
        m_syncs.fetch_add(1);
        m_next.sendFrameSync(frameCounter);
    }
    void resetFrameBudget() override { m_next.resetFrameBudget(); }

    uint64_t packets() const { return m_packets.load(); }
    uint64_t bytes() const { return m_bytes.load(); }
    uint64_t syncs() const { return m_syncs.load(); }

private:
    Video::NodeControllerPixelOutput m_next;
    // Atomic so that main() can read the counters while another thread sends. Each is exact by
    // itself, but the three are not read as one snapshot.
    std::atomic<uint64_t> m_packets{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<uint64_t> m_syncs{0};
};

// Capture and video lines of the log (facility 17) go to stderr: they tell why no frames come.
void printVideoLog(uint32_t priority, int64_t, const char *text, void *)
{
    // A priority is the facility times 8 plus a severity from 0 to 7, as in syslog, so facility 17
    // covers 136 to 143.
    if (priority / 8 == 17)
        std::fprintf(stderr, "log %u: %s\n", priority, text);
}

// Waits while keeping Qt's events moving, which a plain sleep would hold up. It can run over by
// the length of the last pass, and with 0 or less it returns without handling any event.
void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Handles pending events for up to about 20 ms and returns early when there are none; the
        // short sleep then keeps the loop from using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Capture preset 0 takes its frames from the whole of screen 0.
void useScreenSource()
{
    using namespace ShowObjects;
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    if (!preset)
        return;
    // Starts from the preset's own properties where it has them, so settings other than the source
    // and the two areas are kept.
    VideoCaptureProperties video = preset->getVideoProperties() ? *preset->getVideoProperties()
                                                                : VideoCaptureProperties();
    video.setScreenSource(0);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Uses the size alone, so the area starts at 0,0 wherever the screen lies on the desktop.
    // Without a screen the rectangle is empty and the line below reports 0x0.
    const QRect whole = screen ? QRect(QPoint(0, 0), screen->size()) : QRect();
    video.activeArea = whole;
    video.inputArea = whole;
    preset->setVideoProperties(video);
    context.commit();
    std::fprintf(stderr, "source: screen 0 of %dx%d, active area %dx%d+%d+%d, input area %dx%d+%d+%d\n",
                 whole.width(), whole.height(), video.activeArea.width(), video.activeArea.height(),
                 video.activeArea.x(), video.activeArea.y(), video.inputArea.width(), video.inputArea.height(),
                 video.inputArea.x(), video.inputArea.y());
}

} // namespace

// Sets up in order of dependence: show, adapter, controller, video output, then association. Exit
// code 2 means wrong arguments, 1 a show or adapter that cannot be used, and 0 a completed run.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("video_output_tool"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a show on the screen source into one adapter."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("show"), QStringLiteral("Show file (.t6show, .ket) or folder."));
    const QCommandLineOption interface(QStringLiteral("interface"), QStringLiteral("Output adapter name."),
                                       QStringLiteral("name"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to run (default 5)."),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption discover(QStringLiteral("discover-ms"),
                                      QStringLiteral("How long to look for devices first (default 2000)."),
                                      QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("Video mode 0-16 (default 0, video)."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({interface, seconds, discover, mode});
    parser.process(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Added before the show is opened, so matching log lines from the whole setup are printed too.
    Pylon::logAddSink(&printVideoLog, nullptr);
    // showHelp() ends the process, so the code below can rely on exactly one show path and a given
    // adapter name.
    if (parser.positionalArguments().size() != 1 || !parser.isSet(interface))
        parser.showHelp(2);

    try {
        // The types are registered before the file is opened, because its objects are created from
        // them.
        ShowObjects::registerShowTypes();
        Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
        Archive::OpenRequest request;
        request.path = parser.positionalArguments().first();
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(Archive::defaultDatabaseId()).open(request);
    } catch (const std::exception &e) {
        err << "video_output_tool: " << e.what() << "\n";
        return 1;
    }
    // Checked here because useScreenSource() returns silently when the preset is missing, and the
    // run would go on without a source.
    if (!Archive::getObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0)) {
        err << "video_output_tool: the show has no capture preset 0\n";
        return 1;
    }
    useScreenSource();

    NetworkAdapters::enumerate();
    const int adapter = NetworkAdapters::indexOfName(parser.value(interface).toStdString());
    if (adapter < 0) {
        err << "video_output_tool: no adapter named " << parser.value(interface) << "\n";
        return 1;
    }
    NodeController *controller = NodeController::createInstance(nullptr);
    controller->createRawInterfaces({adapter});
    // start() is not tried when no adapter was opened. In both cases the instance is destroyed
    // before leaving.
    if (controller->openedAdapters().empty() || !controller->start()) {
        err << "video_output_tool: " << parser.value(interface) << " cannot be opened for raw frames\n";
        NodeController::destroyInstance();
        return 1;
    }
    // Devices are looked for while events are handled, so the count printed next is what was found
    // in this time. A value of 0 skips the wait.
    runFor(parser.value(discover).toInt());
    out << "devices: " << controller->discoveredCount() << "\n";

    // Ownership stays in main(); the builder gets only a raw pointer, so the sink must live until
    // CurveBuilder::destroyInstance() below.
    auto curveSink = std::make_unique<Video::NodeControllerCurveSink>(controller);
    CurveBuilder::createInstance(curveSink.get());
    Video::initialise(-1, 256, QSize(4096, 2160), nullptr, std::make_shared<HighlightState>(), nullptr, nullptr);
    // Shared with the video code, so main() can still read the counters. It is installed before
    // Video::start(), so packets are counted from the first one.
    auto output = std::make_shared<CountingOutput>();
    Video::setPixelOutput(output);
    Video::setVideoMode(parser.value(mode).toInt());
    Video::start();

    AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
    Archive::ArrayTransponder nodes(ShowObjects::NODE_ARRAY_ID);
    // Connected before the first association, so node changes from here on reach the controller;
    // associateAll() deals with the devices already found.
    QObject::connect(&nodes, &Archive::ArrayTransponder::arrayChanged, association,
                     &AssociationController::onNodesChanged);
    association->associateAll();
    association->refreshNow();
    out << "fixtures with devices: " << Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) << "\n";
    out.flush();

    // The counters only grow, so each line prints the difference from the previous reading: 300
    // packets and then 720 give 420 for the second line. The first line also includes what was
    // sent between Video::start() and this loop.
    uint64_t lastFrames = 0, lastPackets = 0, lastBytes = 0;
    // At least one second is run, also for 0 or for text that is no number.
    const int total = std::max(1, parser.value(seconds).toInt());
    for (int s = 1; s <= total; ++s) {
        runFor(1000);
        // Without an engine the count is 0, so the line is still printed.
        const uint64_t frames = Video::engine() ? Video::engine()->loopCount() : 0;
        out << "second " << s << ": fps=" << (frames - lastFrames) << " packets=" << (output->packets() - lastPackets)
            << " bytes=" << (output->bytes() - lastBytes) << " capture_fps=" << Video::captureFrameRate() << "\n";
        out.flush();
        lastFrames = frames, lastPackets = output->packets(), lastBytes = output->bytes();
    }
    out << "total: packets=" << output->packets() << " frame_syncs=" << output->syncs() << "\n";

    // Taken down from the source to the wire: capture and video stop first, then the users of the
    // controller go, then the controller itself. The adapter list is released last, after the
    // controller that was opened on one of its entries.
    Video::stopCapture();
    Video::shutdown();
    AssociationController::destroyInstance();
    CurveBuilder::destroyInstance();
    controller->stop();
    NodeController::destroyInstance();
    NetworkAdapters::cleanup();
    return 0;
}
