/*
 * Runs whole panel processors on small shows built in the archive and checks the slots, universe
 * blocks and pixels they derive from them. A test commits its fixtures, placings and controls,
 * starts a processor, changes the show and looks again through copies such as slotCopy. A change
 * reaches the processor either by calling its handler with a signal made by hand, or through the
 * archive's own signals, in which case processEvents has to run before the result is read. Where a
 * change should leave the same state as a new start, a second processor started on the changed
 * show serves as the yardstick.
 */
#include "panel_processing/panel_processor.h"

#include "api/video_event.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"
#include "support/hang_deadline.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace ShowObjects;

namespace {

const FixtureTypeKey kPitchType{0x5A4B, 9, 1, 0};

// A show with a 5.21 mm pixel pitch and fixtures of a 4 × 2 type whose pixels are 5.21 mm apart.
class PanelProcessorTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    // The directory, the project properties and capture preset 0 have to exist from here on,
    // because addFixture, setBoundaryRule and placeLayer modify them in place. All three go in
    // with one commit, after the type is in the library that fixtures refer to by key.
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        FixtureTemplate t = ShowObjectsTest::panelTemplate(kPitchType, QStringLiteral("Pitch"), {QSize(4, 2)});
        t.layers[0].horizontalPixelPitch = 5.21;
        t.layers[0].verticalPixelPitch = 5.21;
        FixtureLibrary::instance().addShowTemplate(t, 280);
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId,
                           Archive::ObjectPtr(std::make_unique<FixtureDirectory>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId,
                           Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(SetupCaptureProperties());
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }

    // Adds the object and enters it in the directory under one commit, so that the two appear
    // together. Both maps must agree: map leads from number to id, reverseMap back. A group id
    // given here is written to the fixture alone; the group's own member set is up to the test.
    void addFixture(uint32_t id, double number, uint32_t group = NO_OBJECT_ID, QSize pixels = QSize(4, 2),
                    const FixtureTypeKey &type = kPitchType)
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<Fixture>();
        fixture->fixTypeKey = type;
        fixture->pixelSize = {pixels};
        fixture->groupId = group;
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        auto directory = Archive::objectCast<FixtureDirectory>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        directory->map[number] = int32_t(id);
        directory->reverseMap[int32_t(id)] = number;
        context.commit();
    }

    // The offset is in millimetres, as the pitch is: 52.1 mm at 5.21 mm a pixel is 10 pixels.
    // Rotation is in degrees. Calling it again for the same fixture sets a new placing, which is
    // what a recall amounts to in these tests.
    void placeLayer(uint32_t id, QPointF offset, int16_t rotation)
    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        LayerTransformations t = makeLayerTransformations(1);
        t.setOffset(offset, 0);
        t.setRotation(rotation, 0);
        preset->setFixtureTransformation(id, t);
        context.commit();
    }

    // The control is RGB at address 3 of the universe. Addresses count from 1, so inside its
    // universe block the control starts at offset 2, the number the tests look for.
    void addControl(uint32_t id, uint32_t protocol, uint16_t universe, uint32_t fixture)
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, id,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(protocol), universe, 3, FIXTURE_ARRAY_ID, fixture, Control::Colour::Rgb, 0, 0,
                               0, false)));
        context.commit();
    }

    // Signal for a control that was just added: new state from the archive, empty old state.
    // addControl has to have committed first, so that the object can be looked up.
    Archive::ArrayChangeSignal controlAdded(uint32_t id)
    {
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        (*changes)[id] = Archive::ObjectChange(id, Archive::getObject(COLOUR_CONTROL_ARRAY_ID, id), {});
        Archive::ArrayChangeSignal signal;
        signal.changes = changes;
        return signal;
    }
};

// A sender that holds the frame inside its first send until it is let go, or until a wait far
// past any frame's runs out (then the frame goes on by itself, and that is noted).
class HeldSender
{
public:
    bool send()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Holds just the first send. m_inside stays set, so a frame's further sends and those of
        // later frames pass at once; a release that comes before the first send lifts the hold
        // altogether.
        if (m_inside || m_released)
            return false;
        m_inside = true;
        m_changed.notify_all();
        // The wait gives the mutex up while it sleeps, which lets waitInside and release in. Its
        // predicate makes a wake-up without a release go back to waiting; false means the time ran
        // out.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kHoldMs), [this] { return m_released; }))
            m_ranOut = true;
        return false;
    }
    bool waitInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kHoldMs), [this] { return m_inside; });
    }
    bool ranOut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ranOut;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // A quarter of the hang deadline: waiting for the send to begin and then holding it takes at
    // most half of it, so the test can report its own failure first.
    static constexpr int kHoldMs = KelTest::kHangDeadlineMs / 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_released = false;
    bool m_ranOut = false;
};

// Counts the engine's word that the geometry the GUI reads has changed.
class GeometryEvents : public QObject
{
public:
    // An event filter on the application object also sees events for other receivers in its
    // thread, so it does not matter which one the engine posts to. Destroying this object takes
    // the filter out.
    GeometryEvents() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == VideoEvent::eventType()
            && static_cast<VideoEvent *>(event)->kind() == VideoEvent::GeometryOrMotionValuesChanged)
            ++count;
        return false;
    }
};

} // namespace

// A console's recalls while a frame is held inside its sending: the GUI thread takes each recall,
// and reads the layers' geometry, without waiting for that frame; the next frame applies every
// recall (both fixtures' new places), and the GUI is told to read the geometry again.
TEST_F(PanelProcessorTest, ARecallDuringAHeldFrameDoesNotWaitAndTheNextFrameAppliesIt)
{
    addFixture(1, 1);
    placeLayer(1, QPointF(0, 0), 0);
    addFixture(2, 2);
    placeLayer(2, QPointF(52.1, 0), 0);
    {
        // Fixture 1 has a device, so that a frame sends.
        Archive::ChangeContext context;
        auto node = std::make_unique<Node>();
        node->typeKey = kPitchType;
        node->address = 0x0200000000010101;
        // Passing -1 leaves the id to the archive, and the online fixture needs that id to point
        // at the node. The online fixture is stored under id 1, which ties it to fixture 1.
        const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = nodeId;
        online->associationValue = 0;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(online)));
        context.commit();
    }
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();
    PanelProcessing::LayerCacheEntry layer;
    ASSERT_TRUE(processor.moduleLayer(1, 0, layer));
    ASSERT_EQ(layer.rotation, 0);
    ASSERT_TRUE(processor.moduleLayer(2, 0, layer));
    ASSERT_EQ(layer.originX, 10 * 256);

    HeldSender sender;
    processor.setPacketCallback([&sender](auto *, unsigned, uint64_t) { return sender.send(); });
    // The frame runs on a thread of its own, because it will block inside the sender while this
    // thread plays the GUI.
    std::thread video([&processor] {
        PanelProcessing::FrameParameters p;
        processor.processFrame(p);
    });
    // From here until release the frame is known to be in the middle of sending. Failing at this
    // point with an ASSERT would leave the function with a joinable thread, which ends the
    // program, so the result is kept and checked after the join.
    const bool inside = sender.waitInside();
    GeometryEvents events;
    bool readWhileHeld = false;
    if (inside) {
        // Two recalls, each delivered as the program delivers a change of the working preset.
        placeLayer(1, QPointF(0, 0), 90);
        // Delivers the change on this thread. Were the processor to wait for the frame while
        // taking it, this call would return only after the hold had run out.
        QCoreApplication::processEvents();
        placeLayer(2, QPointF(104.2, 0), 0);
        QCoreApplication::processEvents();
        readWhileHeld = processor.moduleLayer(1, 0, layer) && processor.isSlotActive(2);
    }
    // Read before release: it says that the frame was still held when both recalls and the read
    // had returned.
    const bool heldThroughTheRecalls = !sender.ranOut();
    sender.release();
    video.join();
    ASSERT_TRUE(inside) << "the frame never sent";
    EXPECT_TRUE(heldThroughTheRecalls) << "the GUI thread waited for the frame to end";
    EXPECT_TRUE(readWhileHeld);

    PanelProcessing::FrameParameters next;
    processor.processFrame(next);
    // The geometry the GUI reads and the slot the frames work from are checked apart, because the
    // first could be up to date while the second still holds the old place.
    ASSERT_TRUE(processor.moduleLayer(1, 0, layer));
    EXPECT_EQ(layer.rotation, 90) << "the first recall was lost";
    EXPECT_EQ(processor.slotCopy(1).layers.front().rotation, 90) << "the frames sample by the old place";
    ASSERT_TRUE(processor.moduleLayer(2, 0, layer));
    EXPECT_EQ(layer.originX, 20 * 256) << "the second recall was lost";
    EXPECT_EQ(processor.slotCopy(2).layers.front().originX, 20 * 256);
    QCoreApplication::processEvents();
    EXPECT_GE(events.count, 1) << "the GUI is not told to read the geometry again";
    processor.stop();
}

// Origins and steps are in 1/256 of a frame pixel. The 52.1 mm offset over the 5.21 mm pitch gives
// 10 pixels, 2560; a fixture pixel as large as the project's gives steps of 256. Four by two
// pixels take 24 bytes, and the 10-byte entry header makes 34.
TEST_F(PanelProcessorTest, LayerGeometryInFixedPointFromOffsetsPitchAndRotation)
{
    addFixture(1, 1);
    placeLayer(1, QPointF(52.1, 0), 0);
    addFixture(2, 2, 0);
    placeLayer(2, QPointF(0, 0), 90);
    {
        Archive::ChangeContext context;
        Pylon::bitvector members(2000);
        members.set(2);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Group>(members)));
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        GroupTransformation g;
        g.rotation = 270;
        preset->setGroupTransformation(0, g);
        context.commit();
    }
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();

    const PanelProcessing::FixtureCacheEntry one = processor.slotCopy(1);
    ASSERT_TRUE(one.inUse);
    ASSERT_EQ(one.layers.size(), 1u);
    const PanelProcessing::LayerCacheEntry &l = one.layers[0];
    EXPECT_EQ(l.originX, 2560);
    EXPECT_EQ(l.originY, 0);
    EXPECT_EQ(l.columnStepX, 256);
    EXPECT_EQ(l.columnStepY, 0);
    EXPECT_EQ(l.rowStepY, 256);
    EXPECT_EQ(l.pixelBytes, 24u);
    EXPECT_EQ(l.bufferSize, 34u);
    EXPECT_EQ(one.fixtureNumber, 1);

    const PanelProcessing::FixtureCacheEntry two = processor.slotCopy(2);
    // The sum is kept at 360 and not folded to 0, so code that compares rotations must not expect
    // a value below 360.
    EXPECT_EQ(two.layers.at(0).rotation, 360) << "layer 90 and group 270 add up, not to an axis-aligned value";
    EXPECT_FALSE(processor.isSlotActive(3));
    EXPECT_TRUE(processor.moduleImage(1, 1).empty()) << "a layer past the slot's layers";
    EXPECT_EQ(processor.moduleImage(1, 0).size(), 24u);
}

// Control channels live in blocks of 512 bytes per universe, in the order of the universe set. A
// control's offset is therefore its block times 512 plus its address less one, and it changes when
// a universe is put in front: address 3 gives 2 in the first block and 514 in the second.
TEST_F(PanelProcessorTest, UniverseSetKeepsControlBlocksInOrderAndWithinCapacity)
{
    addFixture(1, 1);
    addFixture(2, 2);
    addFixture(3, 3);
    addControl(10, Control::sACN, 5, 1);
    PanelProcessor processor(nullptr, nullptr, 2);
    processor.start();
    EXPECT_EQ(processor.slotCopy(1).controlKind, PanelProcessing::RgbControl);
    EXPECT_EQ(processor.slotCopy(1).controlOffset, 2);

    const uint8_t data[3] = {9, 8, 7};
    processor.setUniverseData(Control::sACN, 5, data, 3);
    EXPECT_EQ(processor.liveControlValues(Control::sACN, 5).left(4), QByteArray("\x09\x08\x07\x00", 4));

    // Art-Net sorts before sACN: the sACN block moves to the second place, reads zero until
    // new data arrives, and its control is bound at the new offset.
    addControl(11, Control::ArtNet, 2, 2);
    processor.onColourControlsChanged(controlAdded(11));
    EXPECT_EQ(processor.universeSet(),
              (std::set<PanelProcessor::UniverseKey>{{Control::ArtNet, 2}, {Control::sACN, 5}}));
    EXPECT_EQ(processor.slotCopy(1).controlOffset, 512 + 2);
    EXPECT_EQ(processor.slotCopy(2).controlOffset, 2);
    EXPECT_EQ(processor.liveControlValues(Control::sACN, 5), QByteArray(512, '\0'));

    // A third universe is past the capacity: its control drives nothing.
    addControl(12, Control::sACN, 9, 3);
    processor.onColourControlsChanged(controlAdded(12));
    EXPECT_EQ(processor.universeSet().size(), 2u);
    EXPECT_EQ(processor.slotCopy(3).controlKind, PanelProcessing::NoControl);
    EXPECT_TRUE(processor.liveControlValues(Control::sACN, 9).isEmpty());
}

// Universe 1 first gets 0x55 from 600 bytes, of which 512 are kept. The first block of zeros
// changes it and posts one event, the second finds the same values and posts none.
TEST_F(PanelProcessorTest, UniverseDataIsCutAtOneUniverseAndTheWatchedUniverseAsksForARefresh)
{
    addFixture(1, 1);
    addControl(10, Control::ArtNet, 1, 1);
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();
    std::vector<uint8_t> oversized(600, 0x55);
    processor.setUniverseData(Control::ArtNet, 1, oversized.data(), oversized.size());
    EXPECT_EQ(processor.liveControlValues(Control::ArtNet, 1), QByteArray(512, '\x55'));

    // Removes what the start and the first data may have posted, so that the count begins with the
    // two calls below.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    const uint8_t same[512] = {};
    processor.setUniverseData(Control::ArtNet, 1, same, 512);
    processor.setUniverseData(Control::ArtNet, 1, same, 512);
    int posted = 0;
    struct Filter : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == VideoEvent::eventType()
                && static_cast<VideoEvent *>(e)->kind() == VideoEvent::LiveLightValuesChanged)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &posted;
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    QCoreApplication::instance()->removeEventFilter(&filter);
    EXPECT_EQ(posted, 1) << "unchanged data posts nothing";
}

// A directory change is a pair of new and old number, with infinity for no number: {8, 7}
// renumbers, {infinity, 8} removes and {12, infinity} adds. The map is shared with the signal, so
// editing changes also alters the signal sent next.
TEST_F(PanelProcessorTest, DirectoryChangesRenumberRemoveAndAddSlots)
{
    addFixture(1, 7);
    addControl(10, Control::ArtNet, 1, 1);
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();

    auto changes = std::make_shared<Archive::DirectoryChanges>();
    (*changes)[1] = {8.0, 7.0};
    Archive::DirectoryChangeSignal signal;
    signal.changes = changes;
    processor.onFixtureDirectoryChanged(signal);
    // The archive's directory still says 7 here, so 8 can only have come from the signal.
    EXPECT_EQ(processor.slotCopy(1).fixtureNumber, 8);
    EXPECT_EQ(processor.slotCopy(1).controlKind, PanelProcessing::RgbControl);

    (*changes)[1] = {std::numeric_limits<double>::infinity(), 8.0};
    processor.onFixtureDirectoryChanged(signal);
    const PanelProcessing::FixtureCacheEntry removed = processor.slotCopy(1);
    EXPECT_FALSE(removed.inUse);
    EXPECT_EQ(removed.controlKind, PanelProcessing::NoControl);
    EXPECT_EQ(removed.motionControl, -1);
    EXPECT_EQ(removed.layers.size(), 1u) << "its layers stay until the slot is built again";

    addFixture(4, 12);
    (*changes).clear();
    (*changes)[4] = {12.0, std::numeric_limits<double>::infinity()};
    processor.onFixtureDirectoryChanged(signal);
    EXPECT_TRUE(processor.slotCopy(4).inUse);
    EXPECT_EQ(processor.slotCopy(4).outputIndex, -1);

    processor.stop();
    EXPECT_FALSE(processor.isSlotActive(4));
}

namespace {

// Live channels carry values from which the channel they came from can be told:
// universe 1 channels 1-60 and 481-512, universe 2 and 3 channels 1-40, universe 2 481-512.
uint8_t channelValue(uint16_t universe, uint32_t channel)
{
    if (universe == 1 && channel <= 60)
        return uint8_t(channel);
    if (universe == 1 && channel >= 481)
        return uint8_t(channel - 420);
    if (universe == 2 && channel <= 40)
        return uint8_t(100 + channel);
    if (universe == 2 && channel >= 481)
        return uint8_t(channel - 340);
    if (universe == 3 && channel <= 40)
        return uint8_t(180 + channel);
    return 0;
}

// Inverse of channelValue, written as universe.channel: 90 becomes 1.510. A dash means 0 or a
// value between the ranges, as for a dark pixel or a channel without a mark.
std::string channelOf(uint8_t v)
{
    const auto at = [](int universe, int channel) { return std::to_string(universe) + "." + std::to_string(channel); };
    if (v >= 1 && v <= 60)
        return at(1, v);
    if (v >= 61 && v <= 92)
        return at(1, v + 420);
    if (v >= 101 && v <= 140)
        return at(2, v - 100);
    if (v >= 141 && v <= 172)
        return at(2, v + 340);
    if (v >= 181 && v <= 220)
        return at(3, v - 180);
    return "-";
}

// The show's boundary behaviour: 0 uses every channel, 1 keeps a segment's RGB on one universe.
void setBoundaryRule(uint32_t rule)
{
    Archive::ChangeContext context;
    Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
        ->dmxUniverseBoundaryBehaviour = rule;
    context.commit();
}

} // namespace

// Each row patches a segmented control, changes what its binding derives from (a pixel count,
// a group's members, the boundary behaviour), and reads which live channel each pixel shows.
TEST_F(PanelProcessorTest, SegmentedControlsReadTheChannelsTheirFootprintSaysAfterEveryChange)
{
    using Read = std::pair<int, std::string>; // pixel, "universe.channel" its red comes from
    // segmentRule says how segmentValue is read: with 0 it is the pixels in a segment, with 1 the
    // number of segments in a fixture. Two segments over 4 pixels are 2 pixels each and over 8
    // pixels 4 each, so once the count is 8, pixel 3 reads 1.1 and pixel 4 reads 1.4.
    struct Patch
    {
        uint32_t target;   // a fixture, or the group when targetsGroup
        bool targetsGroup;
        uint8_t kind;
        uint16_t address;
        uint8_t segmentRule;
        uint16_t segmentValue;
    };
    struct Case
    {
        const char *name;
        std::vector<std::pair<uint32_t, int>> fixtures; // id, pixels in one row
        std::vector<uint32_t> groupMembers;              // of group 0
        uint32_t rule;
        Patch control;
        std::function<void()> change;
        uint32_t fixture; // whose pixels are read
        std::vector<Read> reads;
        // Keeps live data in universe 2 for the rows that should read nothing: a binding that ran
        // on into it would show a channel name instead of a dash.
        bool universe2InUse = false; // another fixture's RGB control at universe 2, address 100
    };
    // These helpers return the step instead of doing it, so a row can hold it until the processor
    // runs. They capture by value because their arguments are gone by then.
    const auto resize = [](uint32_t id, int pixels) {
        return [=] {
            Archive::ChangeContext context;
            Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id))->pixelSize = {QSize(pixels, 1)};
            context.commit();
        };
    };
    const auto join = [](uint32_t id) {
        return [=] {
            Archive::ChangeContext context;
            Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0))->addFixture(id);
            Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, id))->groupId = 0;
            context.commit();
        };
    };
    const auto rule = [](uint32_t r) { return [=] { setBoundaryRule(r); }; };
    const auto nothing = [] {};
    using namespace Control::Colour;
    // The reads follow from three channels a segment. A group patched at 500 with an 8-pixel
    // member reaches to 523, so its pixel 5 starts at 515, universe 2 channel 3. With the keep
    // rule a universe holds 170 segments, so segment 340 opens the third; without it, it starts at
    // 1021, which is 2.509. Hybrid uses its first three channels for intensity and mode, so at 508
    // the first pixel starts at 511, or at 2.1 when its RGB must stay together.
    const Case cases[] = {
        {"two segments a fixture follow a pixel count of 4 that becomes 8", {{1, 4}}, {}, 0,
         {1, false, PixelMap, 1, 1, 2}, resize(1, 8), 1,
         {{0, "1.1"}, {3, "1.1"}, {4, "1.4"}, {7, "1.4"}}},
        {"a pixel count that grows reads its new segment in the next universe", {{1, 1}}, {}, 0,
         {1, false, PixelMap, 510, 0, 1}, resize(1, 2), 1, {{0, "1.510"}, {1, "2.1"}}},
        {"a fixture that joins a controlled group reads the group's channels", {{1, 4}, {2, 8}}, {1}, 0,
         {0, true, PixelMap, 1, 0, 1}, join(2), 2, {{0, "1.1"}, {7, "1.22"}}},
        {"a group's footprint comes from its largest member", {{1, 4}, {2, 8}}, {1, 2}, 0,
         {0, true, PixelMap, 500, 0, 1}, nothing, 2,
         {{3, "1.509"}, {4, "1.512"}, {5, "2.3"}, {7, "2.9"}}},
        {"the keep rule moves the last segment into a third universe", {{1, 341}}, {}, 0,
         {1, false, PixelMap, 1, 1, 341}, rule(1), 1, {{169, "1.508"}, {170, "2.1"}, {340, "3.1"}}},
        {"without the keep rule the same patch ends in the second universe", {{1, 341}}, {}, 1,
         {1, false, PixelMap, 1, 1, 341}, rule(0), 1, {{169, "1.508"}, {170, "1.511"}, {340, "2.509"}}},
        {"Hybrid at 507", {{1, 3}}, {}, 0, {1, false, Hybrid, 507, 0, 1}, nothing, 1,
         {{0, "1.510"}, {1, "2.1"}, {2, "2.4"}}},
        {"Hybrid at 507 keeping RGB on a universe", {{1, 3}}, {}, 1, {1, false, Hybrid, 507, 0, 1}, nothing, 1,
         {{0, "1.510"}, {1, "2.1"}, {2, "2.4"}}},
        {"Hybrid at 508", {{1, 3}}, {}, 0, {1, false, Hybrid, 508, 0, 1}, nothing, 1,
         {{0, "1.511"}, {1, "2.2"}, {2, "2.5"}}},
        {"Hybrid at 508 keeping RGB on a universe", {{1, 3}}, {}, 1, {1, false, Hybrid, 508, 0, 1}, nothing, 1,
         {{0, "2.1"}, {1, "2.4"}, {2, "2.7"}}},
        {"Hybrid at 509", {{1, 3}}, {}, 0, {1, false, Hybrid, 509, 0, 1}, nothing, 1,
         {{0, "1.512"}, {1, "2.3"}, {2, "2.6"}}},
        {"Hybrid at 509 keeping RGB on a universe", {{1, 3}}, {}, 1, {1, false, Hybrid, 509, 0, 1}, nothing, 1,
         {{0, "2.1"}, {1, "2.4"}, {2, "2.7"}}},
        {"Hybrid at 510 has no footprint and reads nothing", {{1, 3}, {9, 1}}, {}, 0,
         {1, false, Hybrid, 510, 0, 1}, nothing, 1, {{0, "-"}, {1, "-"}, {2, "-"}}, true},
        {"Hybrid at 510 keeping RGB on a universe reads nothing", {{1, 3}, {9, 1}}, {}, 1,
         {1, false, Hybrid, 510, 0, 1}, nothing, 1, {{0, "-"}, {1, "-"}, {2, "-"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a show built anew, since the rows reuse the same ids for fixtures,
        // group and control.
        TearDown();
        SetUp();
        setBoundaryRule(c.rule);
        for (const auto &f : c.fixtures) {
            const bool member = std::count(c.groupMembers.begin(), c.groupMembers.end(), f.first) != 0;
            addFixture(f.first, double(f.first), member ? 0 : NO_OBJECT_ID, QSize(f.second, 1));
        }
        {
            Archive::ChangeContext context;
            Pylon::bitvector members(2000);
            for (uint32_t id : c.groupMembers)
                members.set(id);
            Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Group>(members)));
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 10,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                   int32_t(Control::ArtNet), 1, c.control.address,
                                   c.control.targetsGroup ? GROUP_ARRAY_ID : FIXTURE_ARRAY_ID, c.control.target,
                                   c.control.kind, 0, c.control.segmentRule, c.control.segmentValue, false)));
            if (c.universe2InUse)
                Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 11,
                                   Archive::ObjectPtr(std::make_unique<ColourControl>(
                                       int32_t(Control::ArtNet), 2, 100, FIXTURE_ARRAY_ID, 9, Rgb, 0, 0, 0, false)));
            context.commit();
        }
        PanelProcessor processor(nullptr, nullptr, 4);
        processor.start();
        // The show's changes reach the engine as the program delivers them.
        Archive::ArrayTransponder fixtures(FIXTURE_ARRAY_ID), groups(GROUP_ARRAY_ID);
        QObject::connect(&fixtures, &Archive::ArrayTransponder::arrayChanged, &processor,
                         &PanelProcessor::onFixturesChanged);
        QObject::connect(&groups, &Archive::ArrayTransponder::arrayChanged, &processor,
                         &PanelProcessor::onGroupsChanged);
        c.change();
        QCoreApplication::processEvents();

        // The data goes in after the change, because blocks can move when a universe is added and
        // then read zero until new data arrives. All three universes are offered, whether or not
        // the row uses them.
        for (uint16_t u = 1; u <= 3; ++u) {
            std::vector<uint8_t> data(512);
            for (uint32_t ch = 1; ch <= 512; ++ch)
                data[ch - 1] = channelValue(u, ch);
            processor.setUniverseData(Control::ArtNet, u, data.data(), data.size());
        }
        PanelProcessing::FrameParameters p;
        p.previewCode = 1;
        processor.processFrame(p);
        const std::vector<uint8_t> image = processor.moduleImage(c.fixture, 0);
        for (const Read &read : c.reads) {
            ASSERT_LT(size_t(3 * read.first), image.size());
            EXPECT_EQ(channelOf(image[size_t(3 * read.first)]), read.second) << "pixel " << read.first;
        }
        processor.stop();
    }
}

// Each row changes what motion bindings derive from (a group's members, a fixture deleted and
// restored, the control itself), the changes delivered as the program delivers them; every
// slot is then bound as an engine started on the show as it now is binds it.
TEST_F(PanelProcessorTest, MotionBindingsFollowGroupMembersAndRestoredFixtures)
{
    // Writes the group's set and leaves the fixtures' groupId alone. Fixture 4 keeps no group id,
    // yet is expected to follow the control once it is in the set, so the set decides the binding.
    const auto members = [](std::initializer_list<uint32_t> list) {
        // The list's array ends with the call; the step runs later.
        return [ids = std::vector<uint32_t>(list)] {
            Archive::ChangeContext context;
            auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0));
            group->fixtureIds = Pylon::bitvector(2000);
            for (uint32_t id : ids)
                group->addFixture(id);
            context.commit();
        };
    };
    Archive::ObjectPtr deleted;
    double deletedNumber = 0;
    const auto removeFixture = [&](uint32_t id) {
        // The object and its number are kept before anything is erased, since restoreFixture puts
        // both back under the same id. Directory, group and object change in one commit. deleted
        // and deletedNumber are taken by reference because both steps share them; id is a copy, as
        // the parameter is gone when the step runs.
        return [&, id] {
            Archive::ChangeContext context;
            deleted = Archive::getObject(FIXTURE_ARRAY_ID, id);
            auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
            deletedNumber = directory->reverseMap[int32_t(id)];
            directory->map.erase(deletedNumber);
            directory->reverseMap.erase(int32_t(id));
            auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0));
            group->removeFixture(id);
            Archive::removeObject(FIXTURE_ARRAY_ID, deleted);
            context.commit();
        };
    };
    const auto restoreFixture = [&](uint32_t id) {
        return [&, id] {
            Archive::ChangeContext context;
            Archive::addObject(FIXTURE_ARRAY_ID, id, deleted);
            auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
            directory->map[deletedNumber] = int32_t(id);
            directory->reverseMap[int32_t(id)] = deletedNumber;
            Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0))->addFixture(id);
            context.commit();
        };
    };
    const auto retarget = [](uint32_t array, uint32_t object) {
        return [=] {
            Archive::ChangeContext context;
            // Changes the control in place, so the processor has to undo the old target's bindings
            // as well as make the new ones.
            auto control = Archive::objectCast<MotionControl>(Archive::modifyObject(MOTION_CONTROL_ARRAY_ID, 0));
            control->controlledArray = array;
            control->controlledObject = object;
            context.commit();
        };
    };
    struct Step
    {
        const char *name;
        std::function<void()> change;
        std::vector<int32_t> bound; // the motion control of fixtures 1 to 4
    };
    // The steps run in this order on one show, each from where the last left off, so
    // restoreFixture(2) depends on removeFixture(2) before it. In bound, 0 is the id of the one
    // motion control and -1 means none; the first entry is fixture 1.
    const Step steps[] = {
        {"a member deleted", removeFixture(2), {0, -1, 0, -1}},
        {"the deletion undone", restoreFixture(2), {0, 0, 0, -1}},
        {"a fixture added to the group in place", members({1, 2, 3, 4}), {0, 0, 0, 0}},
        {"two members leave the group", members({1, 2}), {0, 0, -1, -1}},
        {"the control moved to fixture 4", retarget(FIXTURE_ARRAY_ID, 4), {-1, -1, -1, 0}},
        {"and back to the group", retarget(GROUP_ARRAY_ID, 0), {0, 0, -1, -1}},
    };

    for (uint32_t id = 1; id <= 4; ++id)
        addFixture(id, double(id), id <= 3 ? 0 : NO_OBJECT_ID);
    {
        Archive::ChangeContext context;
        Pylon::bitvector group(2000);
        for (uint32_t id : {1, 2, 3})
            group.set(id);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Group>(group)));
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<MotionControl>(int32_t(Control::ArtNet), uint16_t(1),
                                                                              GROUP_ARRAY_ID, 0)));
        context.commit();
    }
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();
    // The fixture array has no transponder here: a deletion or its undoing arrives through the
    // directory and the group.
    Archive::ArrayTransponder groups(GROUP_ARRAY_ID), motion(MOTION_CONTROL_ARRAY_ID);
    Archive::DirectoryTransponder<FixtureDirectory> directory(FixtureDirectoryId);
    QObject::connect(&groups, &Archive::ArrayTransponder::arrayChanged, &processor, &PanelProcessor::onGroupsChanged);
    QObject::connect(&motion, &Archive::ArrayTransponder::arrayChanged, &processor,
                     &PanelProcessor::onMotionControlsChanged);
    QObject::connect(&directory, &Archive::DirectoryTransponderBase::directoryChanged, &processor,
                     &PanelProcessor::onFixtureDirectoryChanged);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        QCoreApplication::processEvents();
        // The second processor has seen no earlier state, so a binding left over from a previous
        // step shows as a difference. The fixed list beside it catches an error that both would
        // make.
        PanelProcessor fresh(nullptr, nullptr, 4);
        fresh.start();
        for (uint32_t id = 1; id <= 4; ++id) {
            const PanelProcessing::FixtureCacheEntry slot = processor.slotCopy(id);
            EXPECT_EQ(slot.motionControl, fresh.slotCopy(id).motionControl) << "fixture " << id;
            EXPECT_EQ(slot.motionViaGroup, fresh.slotCopy(id).motionViaGroup) << "fixture " << id;
            EXPECT_EQ(slot.motionControl, step.bound[id - 1]) << "fixture " << id;
        }
        fresh.stop();
    }
    processor.stop();
}

namespace {

// Has to match the ManufacturerId, SeriesId and ProductId written in the device-type file below:
// 1, 4 and 2.
const FixtureTypeKey kReadType{1, 4, 2, 0};

// A library folder holding one type, kReadType, whose layers are squares of these pixel counts,
// each 10 mm apart, as the device-type file says them.
bool writeReadType(const QString &folder, const QVector<int> &layers)
{
    // The template exists to compute the checksum that goes into the file. Its layers and the XML
    // are filled from the same numbers in one loop; a value changed in one and not in the other
    // would no longer be what the checksum covers.
    FixtureTemplate type;
    type.typeKey = kReadType;
    type.name = type.shortName = QStringLiteral("Read");
    QByteArray xml;
    for (int n = 0; n < layers.size(); ++n) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = uint16_t(layers[n]);
        layer.horizontalPixelPitch = layer.verticalPixelPitch = 10;
        type.layers.append(layer);
        const QByteArray pixels = QByteArray::number(layers[n]);
        xml += "<Layer LayerId=\"" + QByteArray::number(n) + "\"><Dimensions><HorizontalPixels>" + pixels
            + "</HorizontalPixels><VerticalPixels>" + pixels + "</VerticalPixels><HorizontalPixelPitch>10"
              "</HorizontalPixelPitch><VerticalPixelPitch>10</VerticalPixelPitch></Dimensions></Layer>";
    }
    const QByteArray manufacturers = "<Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer ManufacturerId=\"1\">"
                                     "<ManufacturerShortName>M</ManufacturerShortName><ManufacturerLongName>Maker"
                                     "</ManufacturerLongName></Manufacturer></Manufacturers>";
    const QByteArray model = "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"4\" "
                             "ProductId=\"2\"><Name>Read</Name><Checksum>" + type.checksum().toLatin1()
        + "</Checksum><PhysicalProperties>" + xml + "</PhysicalProperties></T6Model>";
    for (const auto &[name, bytes] : {std::make_pair("manufacturers.xml", manufacturers), std::make_pair("read.xml", model)}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        // Truncate lets a second call replace the type in the same folder, and a short write
        // counts as a failure, so the test does not go on with half a file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

} // namespace

// The type of a linked, throttled fixture gains a layer and the library is read again: every
// slot is built again as a start builds it now, and the fixture keeps its device and the level
// the throttling handed over, neither of which the types say.
TEST_F(PanelProcessorTest, ATypeReadAgainBuildsTheSlotsAgainAndKeepsTheirDeviceAndLevel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(writeReadType(folder.path(), {4}));
    // A library of the test's own keeps the two loads away from the shared instance that SetUp
    // adds its type to.
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(folder.path(), errors)) << qPrintable(errors.join('\n'));
    addFixture(1, 1, NO_OBJECT_ID, QSize(4, 4), kReadType);
    addControl(10, Control::ArtNet, 1, 1);
    const uint64_t address = 0x0200000000010101;
    {
        Archive::ChangeContext context;
        auto node = std::make_unique<Node>();
        node->typeKey = kReadType;
        node->address = address;
        const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = nodeId;
        online->associationValue = 0;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(online)));
        context.commit();
    }
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.setFixtureLibrary(&library);
    processor.start();
    // Set after start and directly on the slot, not through the archive or the library, so
    // building the slot again has to carry the level over.
    processor.setSlotLevel(1, 0x4000);
    ASSERT_EQ(processor.slotCopy(1).layers.size(), 1u);

    // The fixture object still lists a single pixel size of 4 x 4. The second layer, 2 x 2, comes
    // from the type alone.
    ASSERT_TRUE(writeReadType(folder.path(), {4, 2}));
    ASSERT_TRUE(library.load(folder.path(), errors)) << qPrintable(errors.join('\n'));
    processor.onFixtureTypesChanged();

    PanelProcessor fresh(nullptr, nullptr, 4);
    fresh.setFixtureLibrary(&library);
    fresh.start();
    const PanelProcessing::FixtureCacheEntry slot = processor.slotCopy(1);
    const PanelProcessing::FixtureCacheEntry built = fresh.slotCopy(1);
    ASSERT_EQ(slot.layers.size(), 2u) << "the layer the type gained has no place in the engine";
    ASSERT_EQ(built.layers.size(), 2u);
    // Sizes are compared with the newly started processor: 48 pixel bytes for layer 0 and 12 for
    // layer 1. The preview buffer has to be built along with them, as its size must equal
    // pixelBytes.
    for (size_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(slot.layers[layer].width, built.layers[layer].width);
        EXPECT_EQ(slot.layers[layer].height, built.layers[layer].height);
        EXPECT_EQ(slot.layers[layer].pixelBytes, built.layers[layer].pixelBytes);
        EXPECT_EQ(slot.layers[layer].previewBuffer->size(), slot.layers[layer].pixelBytes);
    }
    EXPECT_EQ(slot.packetCount, built.packetCount);
    EXPECT_EQ(slot.controlKind, PanelProcessing::RgbControl);
    EXPECT_EQ(slot.controlChannels, built.controlChannels);
    EXPECT_EQ(slot.deviceAddress, address) << "the fixture lost its device";
    EXPECT_EQ(slot.outputIndex, 0);
    // Compared with the fixed value, not with the fresh processor, which was never given this
    // level.
    EXPECT_EQ(slot.level, 0x4000) << "the fixture lost its throttling";
    fresh.stop();
    processor.stop();
}
