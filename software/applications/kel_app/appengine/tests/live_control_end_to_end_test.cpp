// OLA, a sender nobody here wrote, drives a show through the live controller and the video
// engine to the emulated devices: on the test network's peer side olad sends Art-Net and
// sACN and the device emulator answers as two panels; on the controller's side the live
// controller subscribes the show's universes and the engine builds frames from them.
#include "kel_app/appengine/live_control/live_controller.h"
#include "live_control_test_support.h"
#include "support/hang_deadline.h"

#include "controller_fixture.h"
#include "emulated_device_network.h"

#include "api/remote_control_action.h"
#include "capture/capture_device.h"
#include "edmx/artnet/artnet_device.h"
#include "engine/pixel_output.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"
#include "panel_processing/pixel_buffer_writers.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <pwd.h>
#include <unistd.h>

using namespace ShowObjects;
using namespace LiveControlTest;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;

namespace {

// The emulator's description of one unit: a bridge and two devices of the same panel type. The MAC
// must equal kUnitMac, and the two devices are the ones SetUp waits for at addresses 1 and 2.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "layers": 2, "features": { "0": "0001", "20": "08", "21": "05" } },
        { "typeKey": [7, 2, 1], "flags": 3, "layers": 2, "features": { "0": "0002", "20": "08", "21": "05" } }
      ] }
  ]
})";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
constexpr double kPitch = 8.0;
// Two panels of 8 x 4 pixels side by side fill the frame exactly; makeShow uses the same numbers
// for the canvas.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 4;
// Also used as the OLA universe number, because startOla patches the E1.31 port to it and the
// tests send to it by this number.
constexpr uint16_t kSacnUniverse = 7;

// A grey frame on every grab.
class GreyCapture : public CaptureDevice
{
public:
    GreyCapture()
    {
        m_supportedSources = 1u << CaptureSource_SCREEN;
        // Set here because start() below does nothing, so the device counts as running from the
        // moment it exists.
        m_started = true;
        VideoCaptureProperties video;
        video.sourceType = CaptureSource_SCREEN;
        video.activeArea = QRect(0, 0, kFrameWidth, kFrameHeight);
        video.inputArea = video.activeArea;
        m_preset.setVideoProperties(video);
        // The stride may be longer than the pixels of a row need, so the size comes from
        // frameStride. Each byte is 200, any padding included.
        m_frame.assign(size_t(PanelProcessing::PixelBufferWriters::frameStride(kFrameWidth) * kFrameHeight), 200);
    }
    QString name() const override { return QStringLiteral("Grey"); }
    int32_t initialise(const std::set<EdidResolution> &) override { return 0; }
    void uninitialise() override {}
    // Hands out a pointer to the member buffer without copying. The buffer is never written again
    // after construction, so the same data serves each grab and releaseFrame has nothing to give
    // back except the pointer.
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

// The engine side as the program has it: the engine's universe table, polled by its frames.
class EngineLink : public LiveController::EngineLink
{
public:
    explicit EngineLink(Video::VideoEngine &engine) : m_engine(engine) {}
    // Neither this nor removeDevice takes the lock itself; a caller must hold lockEdmx around them
    // if a poll can run at the same time. The list only refers to the devices and never deletes
    // them.
    void addDevice(EdmxDevice *device) override { m_devices.push_back(device); }
    void removeDevice(EdmxDevice *device) override
    {
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
    }
    void lockEdmx() override { m_mutex.lock(); }
    void unlockEdmx() override { m_mutex.unlock(); }
    // Writes into the engine's own universe table, the one universeState reads back, so the live
    // controller and the frames work from the same data.
    void setUniverseData(uint32_t protocol, uint16_t universe, const uint8_t *data, size_t length) override
    {
        m_engine.remoteControl().setUniverseData(protocol, universe, data, length);
    }
    bool universeState(uint32_t protocol, uint16_t universe) override
    {
        return m_engine.remoteControl().universeState(protocol, universe);
    }
    void poll()
    {
        // A frame must not wait for a rebuild of the receivers: if another thread holds the lock,
        // this poll is left out and the next frame tries again. On the thread that already holds
        // it the recursive mutex lets the poll through.
        if (!m_mutex.try_lock())
            return;
        for (EdmxDevice *device : m_devices)
            device->poll();
        m_mutex.unlock();
    }

private:
    Video::VideoEngine &m_engine;
    std::recursive_mutex m_mutex;
    std::vector<EdmxDevice *> m_devices;
};

// The video modes the engine asks the application for.
class VideoModeEvents : public QObject
{
public:
    std::vector<int> modes;
    // Preset recalls the remote controls ask of the program (its GUI thread carries them out).
    std::vector<int> recalled;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type is compared before the cast, because the static_cast is valid only for an event
        // of that class. The same holds for the remote control action below.
        if (event->type() == VideoEvent::eventType() && static_cast<VideoEvent *>(event)->kind() == VideoEvent::VideoMode)
            modes.push_back(static_cast<VideoEvent *>(event)->payload().toInt());
        if (event->type() == RemoteControlAction::eventType()
            && static_cast<RemoteControlAction *>(event)->kind() == RemoteControlAction::RecallPreset)
            recalled.push_back(static_cast<RemoteControlAction *>(event)->payload().toInt());
        // Only listens: returning false lets the event go on to its receiver.
        return false;
    }
};

class LiveControlEndToEnd : public ::testing::Test
{
protected:
    // What the machine lacks, such as the tools, the user or the right to create namespaces, skips
    // the test; what goes wrong after that fails it. The order matters: network and emulator, show
    // database, controller, engine, live controller and finally olad, each relying on the ones
    // before it.
    void SetUp() override
    {
        for (const char *tool : {"olad", "setpriv", "ola_patch", "ola_set_dmx", "ola_dev_info"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        if (!::getpwnam("nobody"))
            GTEST_SKIP() << "no user 'nobody' to run olad as";
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits, pixels.filePath("pixels.txt"))) << qPrintable(emulator.error());
        // From here on this thread works in the controller's namespace, so the adapter found next
        // and the sockets opened later belong to that side of the link.
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        ASSERT_TRUE(NetworkCommsTest::waitFor([&] { return NetworkAdapters::isConnected(adapter); }, KelTest::kHangDeadlineMs));
        NetworkCommsTest::createEmptyShowDatabase();
        // The fixture types come before the show, because makeShow copies the panel's template out
        // of the library.
        addFixtureTypes();
        makeShow();
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
        // A node id is negative until the device is known, so both ids at zero or above mean that
        // discovery has found both panels.
        ASSERT_TRUE(NetworkCommsTest::waitFor([&] {
            return controller->nodeObjectId(NodeAddress(kUnitMac, 1, 1)) >= 0
                && controller->nodeObjectId(NodeAddress(kUnitMac, 2, 2)) >= 0;
        })) << "devices 1 and 2 are found";
        AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
        association->associateAll();
        association->refreshNow();
        // A fixture takes its device once the devices found are read.
        ASSERT_TRUE(NetworkCommsTest::waitFor([] { return Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) == 2u; },
                                              KelTest::kHangDeadlineMs))
            << Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID) << " fixtures linked";

        engine = std::make_unique<Video::VideoEngine>(-1, 256, std::make_shared<HighlightState>(), nullptr);
        engine->setPixelOutput(std::make_shared<Video::NodeControllerPixelOutput>());
        engine->panelProcessor().start();
        // The fixtures were linked before the engine existed, so the panel processor has seen no
        // change signal for them. One is built by hand that names both online fixtures.
        auto links = std::make_shared<Archive::ObjectChangeMap>();
        for (uint32_t id : {1u, 2u})
            (*links)[id] = Archive::ObjectChange(id, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, id), {});
        Archive::ArrayChangeSignal linked;
        linked.changes = links;
        engine->panelProcessor().onOnlineFixturesChanged(linked);
        const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        // Read back from the committed project rather than from constants, so the engine gets the
        // same universe, loss behaviour and pitch as the show.
        engine->remoteControl().setGlobalControlSettings(project->globalControl.protocol, project->globalControl.universe,
                                                         project->dmxLossBehaviour, project->dotPitch);
        engine->setActiveDevice(&capture);

        // The link keeps a reference to the engine and can only be made once the engine exists;
        // the live controller in turn needs the link.
        link = std::make_shared<EngineLink>(*engine);
        engine->setEdmxPoll([this] { link->poll(); });
        LiveController::Settings settings;
        settings.nodeInfo = makeArtNetNodeInfo(QStringLiteral("R6-UD"), 6, 1);
        settings.edmxAdapter = [this] { return adapter; };
        live = std::make_unique<LiveController>(settings, link);
        // The route needs its target before it is installed, and both filters go in before rebuild
        // and before olad starts, so that no early event is missed.
        route.live = live.get();
        QCoreApplication::instance()->installEventFilter(&route);
        QCoreApplication::instance()->installEventFilter(&modes);
        live->rebuild();
        // olad starts after the receivers: its first poll finds our node and what it listens to.
        startOla();
    }

    // Also runs when SetUp has skipped or failed halfway, which is why the engine is tested for
    // null. Removing a filter that was never installed has no effect.
    void TearDown() override
    {
        QCoreApplication::instance()->removeEventFilter(&route);
        QCoreApplication::instance()->removeEventFilter(&modes);
        // The capture device is detached before anything is destroyed. The live controller then
        // goes before the engine, since it reaches the engine through the link.
        if (engine)
            engine->setActiveDevice(nullptr);
        live.reset();
        engine.reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // Runs an OLA tool in the peer's namespace as the user olad runs as. The call blocks until the
    // tool ends or 10 seconds pass, and meanwhile the callback keeps stepping frames; without it
    // the receivers would go unpolled and a slow tool could make a universe look lost.
    KelTest::CommandResult ola(const QString &tool, const QStringList &args)
    {
        return KelTest::runCommand(
            "ip",
            QStringList{"netns", "exec", net.peerNamespace(), "setpriv", "--reuid", "nobody", "--regid", "nogroup",
                        "--clear-groups", tool}
                + args,
            10000, [this] { frame(); });
    }

    // One frame step of the engine (it polls the receivers), then the posted events.
    void frame()
    {
        if (engine)
            engine->processFrame();
        // Comes after the frame, so the events the frame has posted reach the filters in the same
        // step and a condition checked next can see them.
        QCoreApplication::processEvents();
    }

    // Runs frames until `done`; meanwhile OLA sends the universes of `sending` again every
    // half second (it sends on change only), as a console would keep sending.
    bool runFramesUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer timer, resend;
        timer.start();
        resend.start();
        // The time is checked only between rounds. A round that sends again waits for the tools to
        // finish, so the function can return somewhat later than the timeout; the condition is
        // still checked once after each frame of the loop.
        while (timer.elapsed() < timeoutMs) {
            frame();
            if (done())
                return true;
            if (resend.elapsed() >= 500) {
                for (const auto &universe : sending) {
                    // Timed from before the send: its packet cannot leave earlier.
                    lastSent[universe.first].start();
                    ola("ola_set_dmx", {"-u", universe.first, "-d", universe.second});
                }
                // Restarted after the tools have finished, so the half second is a pause between
                // sends and slow tools do not run back to back.
                resend.restart();
            }
            QThread::msleep(10);
        }
        return false;
    }

    void send(const QString &olaUniverse, const QString &values)
    {
        // Entered before the first send, so runFramesUntil goes on repeating these values until
        // they are replaced or the map is cleared. A second call for the same universe replaces
        // its values.
        sending[olaUniverse] = values;
        lastSent[olaUniverse].start();
        ASSERT_EQ(ola("ola_set_dmx", {"-u", olaUniverse, "-d", values}).code, 0);
    }

    // Writes a private configuration, starts olad with it, waits until its plugins are up, patches
    // one output port for each protocol and finally checks the Art-Net address it will send on. A
    // failed assertion only leaves this function, not the test that follows from it.
    void startOla()
    {
        const QString dir = olaConfig.path();
        // The file closes when the lambda returns, so each configuration is complete on disk
        // before olad reads it.
        auto write = [&dir](const QString &name, const QByteArray &text) {
            QFile f(dir + "/" + name);
            f.open(QIODevice::WriteOnly);
            f.write(text);
        };
        const QByteArray ip = net.peerIp().toLatin1();
        // Broadcast on the veth pair only: olad's namespace has no other link.
        write("ola-artnet.conf", "enabled = true\nip = " + ip + "\nalways_broadcast = true\n");
        write("ola-e131.conf", "enabled = true\nip = " + ip + "\n");
        // Leaves only the two network plugins active, so olad does not look for hardware or open
        // ports the test has no use for.
        for (const char *plugin : {"dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                                   "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                                   "stageprofi", "uartdmx", "usbdmx", "usbserial", "nanoleaf", "dmx4linux"})
            write(QString("ola-%1.conf").arg(plugin), "enabled = false\n");
        // Not checked for null again, as SetUp has already skipped the test if the user is
        // missing. The files were written by the test's own user, and olad must be able to read
        // and rewrite them as nobody.
        const passwd *nobody = ::getpwnam("nobody");
        for (const QString &name : QDir(dir).entryList(QDir::Files))
            (void)::chown((dir + "/" + name).toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
        (void)::chown(dir.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
        // olad refuses to run as root, while the test needs root rights for its namespaces, so the
        // user is changed on the way in.
        olad = net.startInPeer("setpriv", {"--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "olad", "-c",
                                           dir, "--no-http"},
                               QProcess::MergedChannels);
        ASSERT_TRUE(olad) << "olad did not start";
        // A tool that finds no olad answering starts one of its own with the default configuration:
        // none runs before this one listens on its RPC port.
        ASSERT_TRUE(net.waitForPeerListener(olad, 9010))
            << "olad did not listen on its RPC port 9010: " << olad->readAll().constData();
        QString info;
        QElapsedTimer timer;
        timer.start();
        // Listening on the RPC port does not mean the plugins have loaded, so the device list is
        // asked for until both protocols appear in it. If they never do, the id check below fails
        // and prints the last answer.
        while (timer.elapsed() < KelTest::kHangDeadlineMs) {
            info = ola("ola_dev_info", {}).output;
            if (info.contains("E1.31") && info.contains("ArtNet"))
                break;
            QThread::msleep(200);
        }
        // olad numbers its devices itself, so the ids are taken from its output: a line "Device 2:
        // ArtNet" would give 2.
        const QString artId = QRegularExpression("Device (\\d+): ArtNet").match(info).captured(1);
        const QString e131Id = QRegularExpression("Device (\\d+): E1\\.31").match(info).captured(1);
        ASSERT_FALSE(artId.isEmpty() || e131Id.isEmpty()) << "olad has no Art-Net or E1.31 device: " << qPrintable(info);
        // Port 0 of the Art-Net device carries OLA universe 1. The E1.31 port sends on the number
        // of the universe it is patched to, so that one is patched to the sACN universe itself.
        for (const QStringList &patch : {QStringList{"-d", artId, "-p", "0", "-u", "1"},
                                         QStringList{"-d", e131Id, "-p", "0", "-u", QString::number(kSacnUniverse)}}) {
            const auto r = ola("ola_patch", patch);
            ASSERT_EQ(r.code, 0) << "ola_patch " << qPrintable(patch.join(' ')) << ": " << qPrintable(r.output);
        }
        const auto m = QRegularExpression("ArtNet Universe (\\d+):(\\d+):(\\d+), patched to universe 1\\b")
                           .match(ola("ola_dev_info", {"-d", artId}).output);
        ASSERT_TRUE(m.hasMatch()) << "no Art-Net port-address for OLA universe 1";
        // An Art-Net port-address is made of net, sub-net and universe, the last two four bits
        // wide: 0:0:1 gives 1, and 1:2:3 would give 256 + 32 + 3 = 291.
        const uint32_t portAddress = m.captured(1).toUInt() << 8 | m.captured(2).toUInt() << 4 | m.captured(3).toUInt();
        // The show counts Art-Net universes from 1, so port-address 1 is its universe 2. A
        // mismatch stops here with a clear message instead of showing up later as data that never
        // arrives.
        ASSERT_EQ(portAddress + 1, artNetUniverse) << "OLA sends on another port-address than the show expects";
    }

    void addFixtureTypes()
    {
        ControllerTest::addTestFixtureTypes();
        FixtureLibrary &library = FixtureLibrary::instance();
        // Copied by value, because removeShowTemplates below takes away the templates that
        // findTemplate points to.
        FixtureTemplate bridge = *library.findTemplate(ControllerTest::kBridgeType);
        FixtureTemplate panel = *library.findTemplate(ControllerTest::kPanelType);
        library.removeShowTemplates();
        // Gives the panel the pitch of the show, so that one pixel of the panel covers one pixel
        // of the canvas.
        for (FixtureTemplate::Layer &layer : panel.layers)
            layer.horizontalPixelPitch = layer.verticalPixelPitch = kPitch;
        library.addShowTemplate(bridge, 280);
        library.addShowTemplate(panel, 280);
    }

    // Two panels side by side; an RGB control on sACN 7 for panel 1; the global control and a
    // DMX motion control on the Art-Net universe OLA sends; capture preset 1 to recall.
    void makeShow()
    {
        // The objects added below belong to this context and are committed together at the end;
        // without the commit the rest of the set-up would find no show.
        Archive::ChangeContext context;
        auto project = std::make_unique<ProjectProperties>();
        project->dotPitch = kPitch;
        project->canvasSize = QSize(kFrameWidth, kFrameHeight);
        // Global and motion control share one universe on purpose: the test expects it to be
        // subscribed once, not twice.
        project->globalControl = Control::Universe::artNet(artNetUniverse);
        project->motionControl = Control::Universe::artNet(artNetUniverse);
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::move(project)));
        auto global = std::make_unique<GlobalControl>();
        // Places the global control at channel 1, which is why the test drives it with the first
        // two values of the universe.
        global->startAddress = 1;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::move(global)));
        Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
        auto directory = std::make_unique<FixtureDirectory>();
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(SetupCaptureProperties());
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        preset->setVideoProperties(VideoCaptureProperties());
        for (uint32_t id : {1u, 2u}) {
            auto fixture = std::make_unique<Fixture>();
            fixture->fixTypeKey = ControllerTest::kPanelType;
            // One size for each of the panel's two layers, in step with the two offsets set below.
            fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
            Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
            // The directory keeps both directions, number to id and id to number, and the two must
            // agree.
            directory->map[double(id)] = int32_t(id);
            directory->reverseMap[int32_t(id)] = double(id);
            LayerTransformations t = makeLayerTransformations(2);
            // Panel 1 sits at 0 and panel 2 at 8 x 8.0 x 1 = 64, right beside it. Both layers get
            // the same offset and so cover the same pixels.
            t.setOffset(QPointF(8 * kPitch * (id - 1), 0), 0);
            t.setOffset(QPointF(8 * kPitch * (id - 1), 0), 1);
            preset->setFixtureTransformation(id, t);
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        auto templates = std::make_unique<FixtureTemplateCache>();
        templates->add(*FixtureLibrary::instance().findTemplate(ControllerTest::kPanelType));
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::move(templates)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        auto recallable = std::make_unique<CapturePreset>();
        // Differs from preset 0 in its global values. It only has to exist so that the recall has
        // a target; the test looks at the request, not at the result.
        recallable->setGlobalProperties(GlobalScreenProperties{0, 42, 5000});
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 1, Archive::ObjectPtr(std::move(recallable)));
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::sACN), kSacnUniverse, 1,
                                                                              FIXTURE_ARRAY_ID, 1, Control::Colour::Rgb,
                                                                              0, 0, 1, false)));
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<MotionControl>(int32_t(Control::ArtNet), 10,
                                                                              FIXTURE_ARRAY_ID, 2)));
        context.commit();
    }

    // The colour scales of the last pixel data the emulator printed for a device.
    QString lastScales(int entry) const
    {
        const QRegularExpression line(QStringLiteral("entry=%1 scales=(\\d+,\\d+,\\d+)").arg(entry));
        // Entry 0 is panel 1 and entry 1 is panel 2. The result stays empty if no line matches,
        // and callers must check that they get three numbers after splitting.
        QString scales;
        for (const QString &l : emulator.lines())
            if (const auto m = line.match(l); m.hasMatch())
                scales = m.captured(1);
        // Read after the emulator's printed lines, so a match in the dump file takes precedence,
        // and within each source the last match wins.
        QFile dump(pixels.filePath("pixels.txt"));
        if (dump.open(QIODevice::ReadOnly))
            for (const QString &l : QString::fromLatin1(dump.readAll()).split('\n'))
                if (const auto m = line.match(l); m.hasMatch())
                    scales = m.captured(1);
        return scales;
    }

    QTemporaryDir pixels;
    QTemporaryDir olaConfig;
    NetworkNamespaces net;
    EmulatorPeer emulator;
    QProcess *olad = nullptr;
    int adapter = -1;
    // OLA's first Art-Net output port sends on port-address 1: show universe 2.
    const uint16_t artNetUniverse = 2;
    NodeController *controller = nullptr;
    // Declared before the engine, so it is destroyed after it; the engine holds only a pointer to
    // it.
    GreyCapture capture;
    std::unique_ptr<Video::VideoEngine> engine;
    std::shared_ptr<EngineLink> link;
    std::unique_ptr<LiveController> live;
    UniverseEventRoute route;
    VideoModeEvents modes;
    // The values OLA keeps sending, by OLA universe number. Clearing the map is how a test lets
    // the sender fall silent.
    std::map<QString, QString> sending;
    // Started just before a send, so the elapsed time is never shorter than the true silence since
    // the last packet.
    std::map<QString, QElapsedTimer> lastSent;
};

} // namespace

TEST_F(LiveControlEndToEnd, OlaDrivesTheGlobalControlAndTheFixturesThroughTheEngine)
{
    EXPECT_EQ(live->subscribedArtNet(), std::vector<uint16_t>{artNetUniverse}) << "global and motion universe, once";
    EXPECT_EQ(live->subscribedSacn(), std::vector<uint16_t>{kSacnUniverse});
    ASSERT_TRUE(live->receiversStarted());
    // sACN derives the multicast group from the universe number, its high and low byte forming the
    // last two parts: universe 7 is 239.255.0.7.
    const QStringList groups = igmpGroups(net.controllerLink()).filter(QStringLiteral("239.255."));
    EXPECT_EQ(groups, QStringList{QStringLiteral("239.255.0.7")}) << "exactly the used sACN group is joined";
    EdmxUniverseData *data = live->universeData();
    const int sacnRow = data->rowOf(Control::Universe::sacn(kSacnUniverse));
    const int artRow = data->rowOf(Control::Universe::artNet(artNetUniverse));
    ASSERT_GE(sacnRow, 0);
    ASSERT_GE(artRow, 0);
    // Subscribed but without any data yet; the first packets must turn this into Active.
    EXPECT_EQ(data->status(sacnRow), EdmxUniverseData::Initialised);

    // Full red, half green, no blue on sACN 7 reaches panel 1's colour scales.
    send(QString::number(kSacnUniverse), "255,128,0");
    // Green is compared with red rather than with a fixed number, since the scales need not run to
    // 255. If red were 200, green would have to lie within 1 of 200 x 128 / 255 = 100.4. Red above
    // zero rules out a dark panel, for which the ratio would hold trivially.
    EXPECT_TRUE(runFramesUntil(
        [&] {
            const QStringList s = lastScales(0).split(',');
            return s.size() == 3 && s[2] == "0" && s[0].toUInt() > 0
                && qAbs(double(s[1].toUInt()) - s[0].toUInt() * 128.0 / 255.0) <= 1.0;
        }, KelTest::kHangDeadlineMs))
        << "scales of panel 1: " << qPrintable(lastScales(0)) << ", panel 2: " << qPrintable(lastScales(1));
    EXPECT_EQ(data->status(sacnRow), EdmxUniverseData::Active);

    // A second source on sACN 7 (its own CID, from the peer's side too): the engine gets the
    // highest value of each channel, red from OLA, green and blue from the second source.
    QTemporaryDir captureDir;
    const QString wire = captureDir.filePath(QStringLiteral("sacn.pcap"));
    // Without tshark the merge is still tested through the colour scales; only the check of the
    // packets on the wire falls away.
    NetworkNamespaces::Capture *tshark = NetworkNamespaces::haveTshark()
        ? net.startCapture(QStringLiteral("udp port 5568"), wire, 20, 0)
        : nullptr;
    if (tshark) {
        ASSERT_TRUE(tshark->live()) << qPrintable(tshark->report());
    }
    // OLA sends on every set: once more inside the capture.
    send(QString::number(kSacnUniverse), "255,128,0");
    // Shared by two threads: this one clears it once the merge has been seen, and the sender reads
    // it before each packet.
    std::atomic<bool> secondSource{true};
    std::thread sender([&] {
        // A namespace is entered per thread, so this thread moves to the peer's side while the
        // test thread stays on the controller's.
        if (!NetworkNamespaces::enterNamespace(net.peerNamespace()))
            return;
        PeerSender peer(net.peerIp());
        // The count bounds the thread's life: 400 packets 20 ms apart last at least 8 seconds,
        // after which it ends by itself even if the flag is never cleared.
        for (int i = 0; i < 400 && secondSource; ++i) {
            peer.send(sacnTo(kSacnUniverse, cidOf(0x42), {0, 200, 50}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Channel by channel the higher value wins: 255 over 0, 200 over 128 and 50 over 0. Neither
    // source alone sends 255,200,50, so these ratios can only come from both. The result is kept
    // in a variable so that nothing can leave the test before the thread is joined.
    const bool merged = runFramesUntil(
        [&] {
            const QStringList s = lastScales(0).split(',');
            return s.size() == 3 && s[0].toUInt() > 0 && qAbs(double(s[1].toUInt()) - s[0].toUInt() * 200.0 / 255.0) <= 1.0
                && qAbs(double(s[2].toUInt()) - s[0].toUInt() * 50.0 / 255.0) <= 1.0;
        }, KelTest::kHangDeadlineMs);
    secondSource = false;
    // Must come before any assertion that could return, because destroying a thread that is still
    // joinable ends the program.
    sender.join();
    EXPECT_TRUE(merged) << "scales of panel 1: " << qPrintable(lastScales(0));
    if (tshark) {
        EXPECT_TRUE(net.stopCapture(tshark, 500)) << qPrintable(tshark->report());
        // The ACN dissector finds E1.31 ("Streaming DMX") on UDP 5568 heuristically.
        const KelTest::CommandResult decoded = KelTest::runCommand(
            QStringLiteral("tshark"), {"-r", wire, "-o", "acn.heuristic_acn:TRUE", "-o", "acn.dmx_enable:TRUE",
                                       "--enable-heuristic", "acn", "-Y",
                                       QStringLiteral("acn.dmx.universe == %1").arg(kSacnUniverse), "-T", "fields",
                                       "-e", "acn.cid"});
        std::set<QString> sources;
        // Keeps only lines that look like a sender id, so messages tshark prints among its output
        // are not counted. The set then reduces many packets to the number of different senders.
        static const QRegularExpression cidLine(QStringLiteral("^[0-9a-f]{8}-[0-9a-f-]+$"));
        for (const QString &line : decoded.output.split('\n', Qt::SkipEmptyParts))
            if (cidLine.match(line.trimmed()).hasMatch())
                sources.insert(line.trimmed());
        EXPECT_EQ(sources.size(), 2u) << "tshark decodes both senders as E1.31 on universe 7:\n"
                                      << qPrintable(decoded.output.left(2000)) << "\n" << qPrintable(tshark->report());
    }
    // Channel 1 of the global control: 140 is blackout (mode 2); channel 2: 51 recalls preset 1.
    // A whole universe: the engine takes a short one only once its length repeats.
    QStringList global{"140", "51"};
    // 140 and 51 are followed by 510 zeros, which also leaves the motion control on the same
    // universe at zero.
    while (global.size() < 512)
        global << "0";
    send("1", global.join(','));
    // The last mode counts, not just any: an earlier request for another mode does not satisfy the
    // wait, and neither does blackout if something replaces it.
    EXPECT_TRUE(runFramesUntil([&] { return !modes.modes.empty() && modes.modes.back() == 2; }, KelTest::kHangDeadlineMs))
        << "video mode events: " << modes.modes.size() << ", engine mode " << engine->videoMode() << ", live bytes "
        << int(engine->remoteControl().liveByte(0)) << "," << int(engine->remoteControl().liveByte(1))
        << ", Art-Net datagrams dropped " << live->artNetDevice()->droppedPackets();
    EXPECT_TRUE(runFramesUntil([&] { return !modes.recalled.empty() && modes.recalled.back() == 1; }, KelTest::kHangDeadlineMs))
        << "preset 1 recalled";
    EXPECT_TRUE(runFramesUntil([&] { return data->status(artRow) == EdmxUniverseData::Active; }, KelTest::kHangDeadlineMs));
    // Both indicators are on while both protocols arrive. Waited for: the sends are repeated
    // every half second, but on a loaded machine one can take longer than the 4 s after which
    // a universe counts as lost, until the next arrives.
    EXPECT_TRUE(runFramesUntil([&] { return data->receivedProtocols().artNet && data->receivedProtocols().sacn; },
                               KelTest::kHangDeadlineMs))
        << "Art-Net " << data->receivedProtocols().artNet << ", sACN " << data->receivedProtocols().sacn;

    // OLA stops: the engine calls both universes lost some 4 s later.
    sending.clear();
    NetworkNamespaces::stopProcess(olad);
    olad = nullptr;
    // Asserted, because the silence measured next means nothing unless the universe has been
    // reported lost.
    ASSERT_TRUE(runFramesUntil([&] { return data->status(sacnRow) == EdmxUniverseData::Lost; }, KelTest::kHangDeadlineMs));
    // Read at once, before waiting for the Art-Net universe, so that the second wait does not add
    // to the time measured.
    const qint64 silence = lastSent[QString::number(kSacnUniverse)].elapsed();
    // Noticed at all is what the wait above shows; how much later depends on the machine's load.
    // The last packet left after the timer started, so no load makes this shorter than the 4 s.
    EXPECT_GE(silence, 3500) << "lost too early after OLA's last packet";
    EXPECT_TRUE(runFramesUntil([&] { return data->status(artRow) == EdmxUniverseData::Lost; }, KelTest::kHangDeadlineMs));
    // With both universes lost, neither protocol may still be shown as received.
    EXPECT_FALSE(data->receivedProtocols().sacn);
    EXPECT_FALSE(data->receivedProtocols().artNet);
}
