// The live controller between a show and the two receivers: which universes it subscribes,
// what reaches the engine's universe table from real datagrams on the test network, and
// how reception and sync reports reach the universe list on the GUI thread.
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/appengine/edmx_status/edmx_status_events.h"
#include "live_control_test_support.h"
#include "model_test_support.h"
#include "support/hang_deadline.h"

#include "api/video_event.h"
#include "edmx/artnet/artnet_device.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/sacn/sacn_builder.h"
#include "network/network_namespaces.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

using namespace ShowObjects;
using namespace LiveControlTest;
using Universe = Control::Universe;

namespace {

// Both ends are included, so range(1, 5) gives 1, 2, 3, 4, 5, and a first above last gives an
// empty vector. The counter is wider than the arguments: a 16-bit one would wrap from 65535 to 0
// and never pass a last of 65535.
std::vector<uint16_t> range(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> r;
    for (uint32_t n = first; n <= last; ++n)
        r.push_back(uint16_t(n));
    return r;
}

// Gives each test a show with project properties and a global control, plus an engine that records
// what a controller hands it. No adapter is chosen here, so tests on this class check
// subscriptions and the universe list without opening the network.
class LiveControllerShow : public ModelTest::ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        addWideType();
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::make_unique<GlobalControl>()));
        context.commit();
        // Each test gets its own engine, so lock depth and received data start from nothing.
        engine = std::make_shared<TableEngine>();
    }

    std::unique_ptr<LiveController> makeController(int maxUniverses = 256)
    {
        LiveController::Settings settings;
        settings.nodeInfo = makeArtNetNodeInfo(QStringLiteral("R6-UD"), 6, 1);
        settings.maxControlUniverses = maxUniverses;
        // The callback reads the member at the moment of the call. A test can therefore change the
        // adapter after the controller is built and then announce it with onEdmxAdapterChanged().
        // It captures this, so a controller must not outlive the test object.
        settings.edmxAdapter = [this] { return adapter.load(); };
        return std::make_unique<LiveController>(settings, engine);
    }

    std::shared_ptr<TableEngine> engine;
    // -1 means that no adapter is chosen, and the receivers then stay stopped.
    std::atomic<int> adapter{-1};
};

// One pixel-mapped colour control. Its position in the case's list becomes both the control's id
// and the id of the fixture stored for it.
struct ControlSpec {
    uint32_t protocol;
    uint16_t first;
    uint16_t universes; // the pixel-mapped fixture's width in universes; 0: a control of no fixture
};

// One row of the subscription table: first the show to build, then the two lists expected from it.
// Rows are filled by position, so a new field or a changed order must be carried through every
// row.
struct SubscriptionCase {
    const char *what;
    std::vector<ControlSpec> controls;
    int maxUniverses;
    uint16_t globalAddress; // 0: global control disabled
    Universe globalUniverse;
    // Each entry becomes one motion control, with its position as the id.
    std::vector<int32_t> motionProtocols;
    Universe motionUniverse;
    // Compared as whole vectors, so the order counts as well as the content: ascending, each
    // universe once.
    std::vector<uint16_t> artNet;
    std::vector<uint16_t> sacn;
};

} // namespace

TEST_F(LiveControllerShow, SubscribesExactlyTheUniversesTheControlsUse)
{
    // Fills the universe fields that a row does not use. A DMX universe adds no network
    // subscription, so it cannot change the expected lists.
    const Universe none{Control::DMX, 1};
    // In the first row the controls cover 1 to 3 and 2 to 5, which join to 1 to 5. In the second,
    // Art-Net 1 to 300 is cut at 256 and nothing is left for sACN. In the third the limit is 4:
    // Art-Net takes 1 and 2, and the two places left go to 5 and 6 out of sACN 5 to 8.
    const SubscriptionCase cases[] = {
        {"overlapping Art-Net ranges, each once", {{Control::ArtNet, 1, 3}, {Control::ArtNet, 2, 4}}, 256, 0, none, {}, none,
         range(1, 5), {}},
        {"Art-Net takes the limit before sACN", {{Control::ArtNet, 1, 300}, {Control::sACN, 1, 10}}, 256, 0, none, {}, none,
         range(1, 256), {}},
        {"the limit left over goes to the lowest sACN universes", {{Control::sACN, 5, 4}, {Control::ArtNet, 1, 2}}, 4, 0,
         none, {}, none, {1, 2}, {5, 6}},
        {"one sACN universe", {{Control::sACN, 7, 1}}, 256, 0, none, {}, none, {}, {7}},
        {"DMX controls subscribe nothing", {{Control::DMX, 1, 2}}, 256, 0, none, {}, none, {}, {}},
        {"Art-Net universe 0 is never subscribed", {{Control::ArtNet, 0, 2}}, 256, 0, none, {}, none, {1}, {}},
        {"a control whose last universe is below its first (its fixture is gone) adds nothing", {{Control::sACN, 9, 0}},
         256, 0, none, {}, none, {}, {}},
        {"a disabled global control subscribes nothing", {}, 256, 0, Universe::sacn(3), {}, none, {}, {}},
        {"an enabled global control subscribes its universe", {}, 256, 10, Universe::sacn(3), {}, none, {}, {3}},
        {"a K2 motion control keeps the motion universe", {}, 256, 0, none, {int32_t(Control::K2)}, Universe::artNet(9),
         {9}, {}},
        {"a DMX motion universe is not a network one", {}, 256, 0, none, {int32_t(Control::sACN)}, Universe::dmx(), {}, {}},
    };
    for (const SubscriptionCase &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows run in one test and share its database, so the objects of the previous row must
        // go before the next show is built.
        clearShow();
        uint32_t id = 0;
        for (const ControlSpec &s : c.controls) {
            // With a width of 0 no fixture is stored and the control points at id 999, which no
            // row creates. That is how the row with the missing fixture is made.
            if (s.universes)
                addFixture(id, s.universes);
            storeObject(COLOUR_CONTROL_ARRAY_ID, id, pixelMap(s.protocol, s.first, s.universes ? id : 999));
            ++id;
        }
        setGlobalControl(c.globalAddress, c.globalUniverse);
        setMotionUniverse(c.motionUniverse);
        for (size_t m = 0; m < c.motionProtocols.size(); ++m)
            storeObject(MOTION_CONTROL_ARRAY_ID, uint32_t(m),
                        std::make_unique<MotionControl>(c.motionProtocols[m], 1, FIXTURE_ARRAY_ID, 0));

        // A new controller for each row, so no subscription carries over from the row before.
        auto live = makeController(c.maxUniverses);
        live->rebuild();
        EXPECT_EQ(live->subscribedArtNet(), c.artNet);
        EXPECT_EQ(live->subscribedSacn(), c.sacn);
        // Nothing is lost for the list: universes past the limit are still shown.
        EXPECT_GE(live->universeData()->rowCount(), int(c.artNet.size() + c.sacn.size()));
        EXPECT_EQ(engine->lockDepth(), 0) << "every lock of the eDMX mutex is released";
    }
}

TEST_F(LiveControllerShow, EnablingTheGlobalControlSubscribesItsUniverse)
{
    // The universe is set from the start and only the address is 0. The later change to address 5
    // is then the sole reason for the new subscription.
    setGlobalControl(0, Universe::artNet(4));
    auto live = makeController();
    live->rebuild();
    EXPECT_TRUE(live->subscribedArtNet().empty());
    setGlobalControl(5, Universe::artNet(4));
    // Uses refresh() on a controller that is already built, where the table test above goes
    // through rebuild().
    live->refresh();
    EXPECT_EQ(live->subscribedArtNet(), std::vector<uint16_t>{4});
    EXPECT_EQ(live->universeData()->rowOf(Universe::artNet(4)), 0);
}

// A fixture whose pixels grow into the next universe has it subscribed and listed at once.
TEST_F(LiveControllerShow, APixelCountThatGrowsIntoTheNextUniverseSubscribesIt)
{
    // The control starts at sACN 7. A fixture one universe wide gives 7 alone; widened to two
    // universes it gives 7 and 8.
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::sACN, 7, 0));
    auto live = makeController();
    live->rebuild();
    ASSERT_EQ(live->subscribedSacn(), std::vector<uint16_t>{7});

    // Fetched before addFixture() replaces the stored fixture, because the change record below
    // needs the old object as well as the new one.
    const Archive::ObjectPtr before = Archive::getObject(FIXTURE_ARRAY_ID, 0);
    addFixture(0, 2);
    // The change signal is put together by hand and passed straight to the handler, so the result
    // does not depend on how the database delivers its signals. The map is keyed by object id, and
    // each record takes the new object before the old one.
    auto map = std::make_shared<Archive::ObjectChangeMap>();
    (*map)[0] = Archive::ObjectChange(0, Archive::getObject(FIXTURE_ARRAY_ID, 0), before);
    Archive::ArrayChangeSignal change;
    change.arrayId = FIXTURE_ARRAY_ID;
    change.changes = map;
    live->onFixturesChanged(change);
    EXPECT_EQ(live->subscribedSacn(), (std::vector<uint16_t>{7, 8}));
    EXPECT_GE(live->universeData()->rowOf(Universe::sacn(8)), 0);
}

TEST_F(LiveControllerShow, ClosingTheShowEmptiesTheListAndUnsubscribes)
{
    // A width of two from sACN 7 lists universes 7 and 8, hence the two rows expected before
    // stop().
    addFixture(0, 2);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::sACN, 7, 0));
    auto live = makeController();
    live->rebuild();
    ASSERT_EQ(live->universeData()->rowCount(), 2);
    live->stop();
    EXPECT_EQ(live->universeData()->rowCount(), 0);
    EXPECT_TRUE(live->subscribedSacn().empty());
    EXPECT_FALSE(live->receiversStarted());
    EXPECT_EQ(engine->lockDepth(), 0);
}

TEST_F(LiveControllerShow, WithoutAnAdapterTheReceiversStayStoppedAndNothingBreaks)
{
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::ArtNet, 1, 0));
    auto live = makeController();
    live->rebuild();
    // Subscriptions follow from the show alone, so they are worked out even while no receiver can
    // run.
    EXPECT_EQ(live->subscribedArtNet(), std::vector<uint16_t>{1});
    EXPECT_FALSE(live->artNetDevice()->isStarted());
    // The adapter is still -1, so being told of a change must not start anything.
    live->onEdmxAdapterChanged();
    EXPECT_FALSE(live->artNetDevice()->isStarted());
}

TEST_F(LiveControllerShow, ArtNetVersionChangesOnlyTheReplyModeWhileStopped)
{
    auto live = makeController();
    EXPECT_EQ(live->artNetVersion(), 4);
    // Setting the version that is already in use comes first, to show that a repeat is harmless
    // before the real change to 3.
    live->setArtNetVersion(4);
    live->setArtNetVersion(3);
    EXPECT_EQ(live->artNetVersion(), 3);
    EXPECT_FALSE(live->receiversStarted());
    EXPECT_TRUE(live->subscribedArtNet().empty());
    EXPECT_EQ(artNetVersionName(3), QStringLiteral("Art-Net 1-3"));
    EXPECT_EQ(artNetVersionName(4), QStringLiteral("Art-Net 4"));
    // A version without a name gives an empty string.
    EXPECT_TRUE(artNetVersionName(5).isEmpty());
    const ArtNetNodeInfo info = makeArtNetNodeInfo(QStringLiteral("R6-UD"), 6, 1);
    // The major version sits in the high byte and the minor in the low byte: 6 and 1 give 0x0601.
    EXPECT_EQ(info.version, 0x0601);
    EXPECT_EQ(info.oemCode, 0x00FF);
    EXPECT_EQ(info.estaCode, 0x7FF0);
    EXPECT_EQ(info.longName, "R6-UD System Controller");
}

TEST_F(LiveControllerShow, K2StatusMarksTheK2UniverseAndIsKeptInTheProjectProperties)
{
    storeObject(MOTION_CONTROL_ARRAY_ID, 0, std::make_unique<MotionControl>(int32_t(Control::K2), 1, FIXTURE_ARRAY_ID, 0));
    auto live = makeController();
    live->rebuild();
    const int row = live->universeData()->rowOf(Universe::k2());
    ASSERT_GE(row, 0);
    // Fetches the stored object afresh on each call. A pointer kept from before a change could
    // still show the old value.
    const auto k2Value = [] {
        return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)->k2ProtocolVersion;
    };
    // 0xFFFF is the value held before any K2 version is reported, and the test returns to it at
    // the end.
    EXPECT_EQ(k2Value(), 0xFFFFu);

    live->setK2Value(0x0102);
    live->setUniverseReceiving(Universe::k2(), true);
    EXPECT_EQ(k2Value(), 0x0102u);
    // The engine reports the same value again: the stored properties stay the committed ones.
    const auto committed = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    live->setK2Value(0x0102);
    // Compares the objects' addresses, not their values: an unnecessary write would store an equal
    // copy and pass a comparison of values. Holding the committed pointer also keeps its address
    // from being reused.
    EXPECT_EQ(Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId).get(), committed.get());
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Active);
    live->setK2Value(0xFFFF);
    live->setUniverseReceiving(Universe::k2(), false);
    EXPECT_EQ(k2Value(), 0xFFFFu);
    // The universe has been received once, so it ends as Lost and does not go back to its first
    // state.
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Lost);
}

TEST_F(LiveControllerShow, SyncReportsPostedFromAnotherThreadApplyOnTheGuiThread)
{
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::sACN, 7, 0));
    auto live = makeController();
    live->rebuild();
    // Reception comes first, so the universe is Active before the sync reports arrive and the step
    // to Syncing can be seen.
    live->setUniverseReceiving(Universe::sacn(7), true);
    EdmxUniverseData *data = live->universeData();
    QThread *appliedOn = nullptr;
    QObject::connect(data, &EdmxUniverseData::statusChanged, data, [&] { appliedOn = QThread::currentThread(); });

    // postEvent() may be called from any thread and takes ownership of the event, which is why
    // nothing here deletes them. The events wait in the queue of the thread the controller lives
    // in.
    std::thread video([&] {
        QCoreApplication::postEvent(live.get(), new EdmxStatusEvents::SyncAddressChange(7, 7001));
        QCoreApplication::postEvent(live.get(), new EdmxStatusEvents::SyncActiveChange(7, Control::sACN, true));
        // Universes that are not in the list and nonsense numbers are ignored.
        QCoreApplication::postEvent(live.get(), new EdmxStatusEvents::SyncActiveChange(-5, 77, true));
        QCoreApplication::postEvent(live.get(), new EdmxStatusEvents::ForceSyncChange(70000, 1));
    });
    // Joining first means that all four events are queued before the check below, so an Active
    // status there shows that posting alone applies nothing.
    video.join();
    EXPECT_EQ(data->status(0), EdmxUniverseData::Active) << "nothing applied before the GUI thread runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(appliedOn, QThread::currentThread());
    EXPECT_EQ(data->status(0), EdmxUniverseData::Syncing);
    EXPECT_EQ(data->syncAddress(0), 7001u);
    // Still one row: neither -5 nor 70000 has added a universe to the list.
    EXPECT_EQ(data->rowCount(), 1);
}

// ---- Datagrams on the test network -------------------------------------------------

namespace {

// Runs the controller over a real veth pair between two network namespaces. The test thread enters
// the controller's side, while datagrams come from a short-lived thread in the peer's. Reception
// then passes through two loops: the video thread polls the engine, and waitFor() runs the Qt
// events that update the list.
class LiveControllerOnNetwork : public LiveControllerShow
{
protected:
    void SetUp() override
    {
        LiveControllerShow::SetUp();
        KelTest::NetworkNamespaces::Options options;
        options.prefix = "live";
        options.controllerAddress = "10.203.0.1/24";
        options.peerAddress = "10.203.0.2/24";
        net = std::make_unique<KelTest::NetworkNamespaces>(options);
        // The second call is tried only if the first succeeds. A machine that does not allow
        // namespaces skips these tests instead of failing them.
        if (!net->setUp() || !net->enterController())
            GTEST_SKIP() << qPrintable(net->skipReason());
        // The adapter list must be read again after entering the namespace, since the veth end is
        // visible only there and indexes from an earlier list would not match.
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        vethIndex = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
        ASSERT_GE(vethIndex, 0) << "the veth end is listed as an adapter";
        // A fresh veth pair reports its carrier a moment after it is set up.
        QElapsedTimer settle;
        settle.start();
        while (!NetworkAdapters::isConnected(vethIndex) && settle.elapsed() < KelTest::kHangDeadlineMs)
            QThread::msleep(10);
        ASSERT_TRUE(NetworkAdapters::isConnected(vethIndex)) << "the veth end came up";
        // Set only once the link is up, so a controller built later starts its receivers on a
        // working adapter.
        adapter = vethIndex;
        route = std::make_unique<UniverseEventRoute>();
        // A filter on the application object sees events before the objects they are meant for. It
        // has no controller yet; startLive() supplies it.
        QCoreApplication::instance()->installEventFilter(route.get());
    }

    // The order matters. The polling thread stops first because it uses the engine, then the route
    // goes because it holds a plain pointer to the controller, then the controller, and last the
    // network it was bound to. This also runs after a skipped SetUp(), when the pointers may be
    // null and no thread was started.
    void TearDown() override
    {
        stopVideoThread();
        route.reset();
        live.reset();
        net.reset();
        NetworkAdapters::cleanup();
        LiveControllerShow::TearDown();
    }

    void startLive()
    {
        live = makeController();
        // The route gets its target before rebuild() can start the receivers, so no early report
        // finds it without a controller.
        route->live = live.get();
        live->rebuild();
    }

    // Polls the devices as the video thread does, until stopped.
    void startVideoThread()
    {
        // Set before the thread starts; otherwise its loop could read false and end at once.
        running = true;
        videoThread = std::thread([this] {
            while (running) {
                engine->poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stopVideoThread()
    {
        // Can be called twice, or with no thread started, because joinable() is then false. Tests
        // that stop the thread themselves rely on this when TearDown() calls it again.
        running = false;
        if (videoThread.joinable())
            videoThread.join();
    }

    // Sends datagrams from the peer's namespace, repeated `times` (bounded).
    void sendFromPeer(const std::vector<Datagram> &datagrams, int times = 5)
    {
        // A network namespace belongs to a thread, so a separate thread enters the peer's and the
        // test thread stays in the controller's. The join below keeps the captured references
        // valid for as long as the thread uses them.
        std::thread sender([&] {
            // If the namespace cannot be entered nothing is sent, and the caller's wait then fails
            // at its deadline.
            if (!KelTest::NetworkNamespaces::enterNamespace(net->peerNamespace()))
                return;
            PeerSender s(net->peerIp());
            // UDP gives no delivery promise, so the whole set is sent several times: by default 5
            // rounds, 10 ms apart.
            for (int i = 0; i < times; ++i) {
                for (const Datagram &d : datagrams)
                    s.send(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        sender.join();
    }

    // Runs the pending Qt events before each check, because status changes reach the list only
    // through them. Returns as soon as the condition holds, or false once the time is up.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = KelTest::kHangDeadlineMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    std::unique_ptr<KelTest::NetworkNamespaces> net;
    int vethIndex = -1;
    std::unique_ptr<UniverseEventRoute> route;
    std::unique_ptr<LiveController> live;
    // Written by the test thread and read by the video thread, hence atomic.
    std::atomic<bool> running{false};
    std::thread videoThread;
};

} // namespace

TEST_F(LiveControllerOnNetwork, ReceivedUniversesReachTheEngineTaggedWithTheirShowNumber)
{
    // Widths of 3, 4 and 1 give Art-Net 1 to 3, Art-Net 2 to 5 and sACN 7. Art-Net 5 is thus the
    // last universe of the second control.
    addFixture(0, 3);
    addFixture(1, 4);
    addFixture(2, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::ArtNet, 1, 0));
    storeObject(COLOUR_CONTROL_ARRAY_ID, 1, pixelMap(Control::ArtNet, 2, 1));
    storeObject(COLOUR_CONTROL_ARRAY_ID, 2, pixelMap(Control::sACN, 7, 2));
    startLive();
    ASSERT_TRUE(live->receiversStarted());
    EXPECT_EQ(live->artNetDevice()->adapter(), vethIndex);
    // An sACN group address ends in the universe number as two bytes, high byte first, so universe
    // 7 ends in 0.7 and universe 8 in 0.8.
    EXPECT_TRUE(igmpGroups(net->controllerLink()).contains(QStringLiteral("239.255.0.7")))
        << "the sACN group of universe 7 is joined on the eDMX adapter";
    EXPECT_FALSE(igmpGroups(net->controllerLink()).contains(QStringLiteral("239.255.0.8")));
    EdmxUniverseData *data = live->universeData();
    const int row5 = data->rowOf(Universe::artNet(5)), row7 = data->rowOf(Universe::sacn(7));
    ASSERT_GE(row5, 0);
    ASSERT_GE(row7, 0);
    // Listed but not yet received, since nothing has been sent.
    EXPECT_EQ(data->status(row5), EdmxUniverseData::Initialised);

    startVideoThread();
    // Each protocol sends one subscribed and one unsubscribed universe in the same rounds. The
    // subscribed ones prove that the path works, so an empty entry for the others points to the
    // filter and not to a dead link.
    sendFromPeer({artDmxTo(net->controllerIp(), 4, {11, 22, 33}), artDmxTo(net->controllerIp(), 9, {1}),
                  sacnTo(7, cidOf(1), {44, 55}), sacnTo(8, cidOf(1), {66})});
    ASSERT_TRUE(waitFor([&] { return engine->lastData(Control::sACN, 7).size() && engine->lastData(Control::ArtNet, 5).size(); }));
    // The levels sent as 11, 22 and 33 are 0b, 16 and 21 in hexadecimal; 44 and 55 below are 2c
    // and 37.
    EXPECT_EQ(engine->lastData(Control::ArtNet, 5).left(3), QByteArray("\x0b\x16\x21", 3)) << "port-address 4 is universe 5";
    EXPECT_EQ(engine->lastData(Control::sACN, 7).left(2), QByteArray("\x2c\x37", 2));
    EXPECT_TRUE(engine->lastData(Control::ArtNet, 10).isEmpty()) << "unsubscribed port-address 9 is dropped";
    EXPECT_TRUE(engine->lastData(Control::sACN, 8).isEmpty()) << "unsubscribed sACN 8 is dropped";
    // Data in the engine does not mean that the list has changed yet: the status follows through
    // the event loop, so it needs its own wait.
    ASSERT_TRUE(waitFor([&] { return data->status(row7) == EdmxUniverseData::Active; }));
    EXPECT_EQ(data->status(row5), EdmxUniverseData::Active);
    EXPECT_TRUE(data->receivedProtocols().artNet);
    EXPECT_TRUE(data->receivedProtocols().sacn);

    // The engine's table expires a silent universe after 4 s: Lost, never Initialised again.
    stopVideoThread();
    // Moves the engine's clock on by 4500 ms, past the 4 s limit, without sleeping. The video
    // thread is stopped first so that no poll runs beside these calls.
    engine->advance(4500);
    engine->expire();
    ASSERT_TRUE(waitFor([&] { return data->status(row7) == EdmxUniverseData::Lost; }));
    EXPECT_EQ(data->status(row5), EdmxUniverseData::Lost);
    EXPECT_FALSE(data->receivedProtocols().sacn);
}

TEST_F(LiveControllerOnNetwork, ChangingTheAdapterMovesTheReceiversThere)
{
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::sACN, 3, 0));
    // SetUp() has already chosen the veth end, so it is taken back to test a start without an
    // adapter.
    adapter = -1;
    startLive();
    EXPECT_FALSE(live->receiversStarted()) << "no adapter chosen";
    adapter = vethIndex;
    live->onEdmxAdapterChanged();
    ASSERT_TRUE(live->receiversStarted());
    EXPECT_EQ(live->sacnDevice()->adapter(), vethIndex);
    startVideoThread();
    // Real data after the move shows that the receiver listens on the new adapter, beyond merely
    // reporting its index.
    sendFromPeer({sacnTo(3, cidOf(1), {9})});
    EXPECT_TRUE(waitFor([&] { return engine->lastData(Control::sACN, 3).left(1) == QByteArray("\x09", 1); }));
}

TEST_F(LiveControllerOnNetwork, TwoSacnSourcesReachTheEngineAsTheirHighestValues)
{
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, pixelMap(Control::sACN, 7, 0));
    startLive();
    startVideoThread();
    // The highest value wins for each channel: 200 over 100, 90 over 10 and 5 over 0, which is c8
    // 5a 05. Neither source sends this alone, so a match needs both.
    sendFromPeer({sacnTo(7, cidOf(1), {200, 10, 0}), sacnTo(7, cidOf(2), {100, 90, 5})}, 10);
    EXPECT_TRUE(waitFor([&] { return engine->lastData(Control::sACN, 7).left(3) == QByteArray("\xc8\x5a\x05", 3); }))
        << "HTP merge of both sources, got " << engine->lastData(Control::sACN, 7).toHex().constData();
}

TEST_F(LiveControllerOnNetwork, ManyUniversesFromTwoPythonSendersAllArrive)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // 256 one-universe RGB controls on sACN 1..256.
    addFixture(0, 1);
    // All 256 controls share fixture 0 and differ only in their universe, which fills the default
    // limit of 256 exactly.
    for (uint32_t u = 1; u <= 256; ++u)
        storeObject(COLOUR_CONTROL_ARRAY_ID, u, rgb(Control::sACN, uint16_t(u), 0));
    startLive();
    ASSERT_EQ(live->subscribedSacn().size(), 256u);
    EXPECT_EQ(igmpGroups(net->controllerLink()).filter(QStringLiteral("239.255.")).size(), 256);
    startVideoThread();
    const QString sender = QStringLiteral(KEL_TEST_SOURCE_DIR "/../../../meridane_components/edmx/tests/sacn_sender.py");
    // A missing script fails here with its path, not later as a timeout without a cause.
    ASSERT_TRUE(QFile::exists(sender)) << qPrintable(sender);
    // Two separate processes with CIDs 1 and 2 act as two sources for the same universes.
    for (int cid : {1, 2})
        ASSERT_TRUE(net->startInPeer("python3", {sender, net->peerIp(), "1", "256", "3", QString::number(cid)}));
    // Channel 1 carries each sender's CID byte: the merge shows the higher one everywhere.
    const bool all = waitFor(
        [&] {
            // Expects the low byte of the universe number, then 2 as the higher of the two CIDs.
            // Universe 200 gives c8 02, and universe 256 gives 00 02 because only the low byte
            // fits.
            for (uint16_t u = 1; u <= 256; ++u)
                if (engine->lastData(Control::sACN, u).left(2) != QByteArray(1, char(u & 0xFF)) + QByteArray(1, char(2)))
                    return false;
            return true;
        }, KelTest::kHangDeadlineMs);
    // Counted again after the wait, only to tell in the failure message how far it got. The size
    // is tested before the second byte is read, as a universe may still be empty.
    int arrived = 0;
    for (uint16_t u = 1; u <= 256; ++u)
        arrived += engine->lastData(Control::sACN, u).size() >= 2 && engine->lastData(Control::sACN, u)[1] == char(2);
    EXPECT_TRUE(all) << arrived << " of 256 universes carry both sources' merge";
}

TEST_F(LiveControllerOnNetwork, MonitorToolPrintsTheUniverseListOfASavedShow)
{
    addFixture(0, 1);
    storeObject(COLOUR_CONTROL_ARRAY_ID, 0, rgb(Control::sACN, 7, 0));
    // Address 1 enables the global control on Art-Net 2, and the colour control uses sACN 7. This
    // is the one universe of each protocol that the tool must report.
    setGlobalControl(1, Universe::artNet(2));
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("live.t6show"));
    // The tool is a separate process and cannot see this test's database, so the show goes through
    // a file.
    Archive::getDatabase().saveTo(show, Archive::ShowFileVersion, 1, 1, true);

    QProcess monitor;
    // Errors and normal output arrive as one text, so a failure message shows both.
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    // Started through ip netns exec, so that the tool runs in the controller's namespace, where
    // the adapter it is given exists.
    monitor.start(QStringLiteral("ip"), {"netns", "exec", net->controllerNamespace(), KEL_EDMX_MONITOR, "--adapter",
                                         net->controllerLink(), "--show", show, "--seconds", "3"});
    // The sACN source starts once the tool has listed the universes as it found them: started
    // together, a loaded machine lets the first packet arrive before that first list.
    QString output;
    QElapsedTimer waited;
    waited.start();
    // Ends when the list appears, when the tool exits early or at the deadline, whichever comes
    // first. Reading in slices of 100 ms keeps all three conditions checked.
    while (!output.contains(QStringLiteral("universes at")) && monitor.state() != QProcess::NotRunning
           && waited.elapsed() < KelTest::kHangDeadlineMs) {
        monitor.waitForReadyRead(100);
        output += QString::fromUtf8(monitor.readAll());
    }
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        if (!KelTest::NetworkNamespaces::enterNamespace(net->peerNamespace()))
            return;
        PeerSender s(net->peerIp());
        // Sends for at most 3000 times 20 ms, about 60 s, even if the flag is never cleared.
        for (int i = 0; i < 3000 && sending; ++i) {
            s.send(sacnTo(7, cidOf(1), {1, 2, 3}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool finished = monitor.waitForFinished(KelTest::kHangDeadlineMs);
    // Cleared before the join, which would otherwise wait for the rest of the rounds.
    sending = false;
    sender.join();
    if (!finished)
        monitor.kill();
    output += QString::fromUtf8(monitor.readAll());
    // Checked only after the sender has been joined: a failed ASSERT leaves the function, and
    // destroying a thread that is still joinable ends the whole program.
    ASSERT_TRUE(finished && monitor.exitStatus() == QProcess::NormalExit && monitor.exitCode() == 0)
        << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("receivers started; subscribed Art-Net 1, sACN 1"))) << qPrintable(output);
    // Both states of sACN 7 must appear in the output: Initialised from the list before the source
    // started, and Active from after its packets arrived.
    EXPECT_TRUE(output.contains(QStringLiteral("sACN 7: Initialised, sync address --"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("sACN 7: Active, sync address --"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("Art-Net 2: Initialised"))) << qPrintable(output);
}
