// The universe list: counts of overlapping users, show changes, status transitions and
// what closing a show forgets.
#include "kel_app/appengine/edmx_status/edmx_universe_data.h"
#include "model_test_support.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include <QSignalSpy>

using namespace ShowObjects;
using Universe = Control::Universe;
using namespace Control::Colour;

namespace {

const FixtureTypeKey kWideKey{0x7E51, 1, 1, 0};

// Gives each test a show with one 340-pixel fixture, id 0, and the project properties, but no
// controls. After changing the show, a test either calls refresh(), which counts the whole show
// anew, or passes a hand-made change signal to a handler.
class UniverseData : public ModelTest::ShowModelTest
{
protected:
    void SetUp() override
    {
        ShowModelTest::SetUp();
        // The template must be in the library before the fixture is built, because the result of
        // findTemplate is dereferenced at once.
        FixtureLibrary::instance().addShowTemplate(ModelTest::makeType({kWideKey, "Wide", FixtureTemplate::Category_FIXTURE,
                                                                        FixtureTemplate::Shape_RECTANGLE, 10.0,
                                                                        QSize(340, 1)}),
                                                   280);
        Archive::ChangeContext context;
        Archive::addObject(FIXTURE_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<Fixture>(*FixtureLibrary::instance().findTemplate(kWideKey),
                                                                        QVector<QSize>{{340, 1}}, QUuid())));
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        context.commit();
    }

    // A pixel map of the wide fixture (340 RGB pixels: two universes) or a one-universe
    // RGB control.
    static std::unique_ptr<ColourControl> control(uint32_t protocol, uint16_t first, bool pixelMap = true)
    {
        // 340 pixels at 3 channels make 1020, so from address 1 a pixel map fills the first
        // universe with 512 channels and puts 508 in the next. Plain RGB needs 3 channels and
        // stays in one universe. The 1 near the end is the number of pixels per segment.
        return std::make_unique<ColourControl>(int32_t(protocol), first, 1, FIXTURE_ARRAY_ID, 0,
                                               pixelMap ? PixelMap : Rgb, 0, 0, 1, false);
    }

    // Adds the object, or puts it in place of the one stored under that id.
    static void store(uint32_t array, uint32_t id, std::unique_ptr<Archive::ObjectBase> object)
    {
        // The old object is removed and committed on its own first, so the id is free when the new
        // one is added. Pointers a test took earlier stay usable, which is how a change can still
        // name the object before it.
        if (const Archive::ObjectPtr old = Archive::getObject(array, id)) {
            Archive::ChangeContext removal;
            Archive::removeObject(array, old);
            removal.commit();
        }
        Archive::ChangeContext context;
        Archive::addObject(array, id, Archive::ObjectPtr(std::move(object)));
        context.commit();
    }

    // Builds by hand the signal a handler receives. Each change carries the id, the object after
    // and the object before, in that order; an empty "after" means the object was removed.
    static Archive::ArrayChangeSignal changes(uint32_t array, const std::vector<Archive::ObjectChange> &list)
    {
        auto map = std::make_shared<Archive::ObjectChangeMap>();
        for (const Archive::ObjectChange &c : list)
            (*map)[c.objectId] = c;
        Archive::ArrayChangeSignal signal;
        signal.arrayId = array;
        signal.changes = map;
        return signal;
    }

    static Archive::ObjectPtr stored(uint32_t array, uint32_t id) { return Archive::getObject(array, id); }

    // "number:count" per row, in row order.
    static std::vector<std::string> rows(const EdmxUniverseData &d)
    {
        // The protocol is left out of the text, so tests that depend on it check protocol() or
        // rowOf() too.
        std::vector<std::string> r;
        for (int row = 0; row < d.rowCount(); ++row)
            r.push_back(std::to_string(d.universeNumber(row)) + ":" + std::to_string(d.userCount(row)));
        return r;
    }
};

} // namespace

TEST_F(UniverseData, OverlappingControlsCountSharedUniversesAndDeletingOneLowersThem)
{
    ASSERT_EQ(control(Control::ArtNet, 1)->lastUniverse(), 2u) << "fixture set-up: a pixel map spans two universes";
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::ArtNet, 1));
    store(COLOUR_CONTROL_ARRAY_ID, 1, control(Control::ArtNet, 2));
    EdmxUniverseData data;
    // The first control covers Art-Net 1 and 2, the second 2 and 3, so universe 2 has two users.
    data.refresh();
    EXPECT_EQ(rows(data), (std::vector<std::string>{"1:1", "2:2", "3:1"}));

    QSignalSpy removed(&data, &EdmxUniverseData::universeRemoved);
    // Taken before the removal, since the change signal must carry an object that is no longer in
    // the archive.
    const Archive::ObjectPtr first = stored(COLOUR_CONTROL_ARRAY_ID, 0);
    {
        Archive::ChangeContext context;
        Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, first);
        context.commit();
    }
    data.onColourControlsChanged(changes(COLOUR_CONTROL_ARRAY_ID, {Archive::ObjectChange(0, {}, first)}));
    EXPECT_EQ(rows(data), (std::vector<std::string>{"2:1", "3:1"}));
    // Only universe 1 lost its last user. Universe 2 drops from two users to one and keeps its
    // entry, and universe 3 moves from row 2 to row 1.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(data.rowOf(Universe::artNet(1)), -1);
    EXPECT_EQ(data.rowOf(Universe::artNet(3)), 1);
}

TEST_F(UniverseData, ControlChangesThatKeepTheRangeChangeNothing)
{
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::ArtNet, 1, false));
    EdmxUniverseData data;
    data.refresh();
    // The about-to signals would fire even if an entry were removed and put straight back, which
    // the final rows would hide.
    QSignalSpy added(&data, &EdmxUniverseData::aboutToAddUniverse);
    QSignalSpy removed(&data, &EdmxUniverseData::aboutToRemoveUniverse);

    const Archive::ObjectPtr before = stored(COLOUR_CONTROL_ARRAY_ID, 0);
    auto sameRange = control(Control::ArtNet, 1, false);
    sameRange->setMode(Intensity, std::nullopt);
    store(COLOUR_CONTROL_ARRAY_ID, 0, std::move(sameRange));
    data.onColourControlsChanged(
        changes(COLOUR_CONTROL_ARRAY_ID, {Archive::ObjectChange(0, stored(COLOUR_CONTROL_ARRAY_ID, 0), before)}));
    EXPECT_EQ(added.count() + removed.count(), 0);

    // Moving to sACN swaps the entry.
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::sACN, 1, false));
    // The old object passed is still the first one; it covers Art-Net 1 just as the control
    // replaced here did. The universe number stays 1, so only the protocol tells the two entries
    // apart.
    data.onColourControlsChanged(changes(
        COLOUR_CONTROL_ARRAY_ID, {Archive::ObjectChange(0, stored(COLOUR_CONTROL_ARRAY_ID, 0), before)}));
    EXPECT_EQ(data.rowCount(), 1);
    EXPECT_EQ(data.protocol(0), int32_t(Control::sACN));
}

// The control itself does not change, so the handler has to find the controls that target the
// changed fixture. 400 pixels need 1200 channels, 512 + 512 + 176, so a map starting at sACN 4
// grows from two universes to three.
TEST_F(UniverseData, FixtureWithMorePixelsWidensItsControlsRange)
{
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::sACN, 4));
    EdmxUniverseData data;
    data.refresh();
    ASSERT_EQ(data.rowCount(), 2);

    const Archive::ObjectPtr before = stored(FIXTURE_ARRAY_ID, 0);
    auto wider = std::make_unique<Fixture>(*FixtureLibrary::instance().findTemplate(kWideKey), QVector<QSize>{{400, 1}}, QUuid());
    Archive::ObjectPtr after(std::move(wider));
    store(FIXTURE_ARRAY_ID, 0, std::make_unique<Fixture>(*FixtureLibrary::instance().findTemplate(kWideKey),
                                                         QVector<QSize>{{400, 1}}, QUuid()));
    data.onFixturesChanged(changes(FIXTURE_ARRAY_ID, {Archive::ObjectChange(0, after, before)}));
    EXPECT_EQ(rows(data), (std::vector<std::string>{"4:1", "5:1", "6:1"}));
}

// A group control's universes follow the members it drives and the show's boundary behaviour.
TEST_F(UniverseData, GroupMembersAndTheBoundaryBehaviourMoveAControlsLastUniverse)
{
    {
        // Group 0 holds a 100-pixel fixture; its Pixel Map control reads 1 pixel a segment
        // from sACN 1, address 5: 300 channels.
        Archive::ChangeContext context;
        Archive::addObject(FIXTURE_ARRAY_ID, 1,
                           Archive::ObjectPtr(std::make_unique<Fixture>(*FixtureLibrary::instance().findTemplate(kWideKey),
                                                                        QVector<QSize>{{100, 1}}, QUuid())));
        auto group = std::make_unique<Group>();
        group->addFixture(1);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::move(group)));
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(int32_t(Control::sACN), 1, 5, GROUP_ARRAY_ID,
                                                                              0, PixelMap, 0, 0, 1, false)));
        context.commit();
    }
    EdmxUniverseData data;
    data.refresh();
    EXPECT_EQ(rows(data), (std::vector<std::string>{"1:1"}));

    {
        // The 340-pixel fixture joins: 1020 channels from address 5 end in universe 2.
        Archive::ChangeContext context;
        // The members read the same channels, so the largest one sets the range and the sizes are
        // not added up. 5 + 1020 - 1 = 1024 is exactly the last channel of universe 2; the sum of
        // 440 pixels would reach 1324, in universe 3.
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0))->addFixture(0);
        context.commit();
    }
    data.refresh();
    EXPECT_EQ(rows(data), (std::vector<std::string>{"1:1", "2:1"}));

    {
        // Keeping each segment's RGB on one universe leaves channels free: universe 3.
        Archive::ChangeContext context;
        // From address 5 the first universe has 508 channels left, room for 169 whole pixels with
        // 1 channel over, and the second holds 170 with 2 over. That makes 339, so the last of the
        // 340 pixels falls into universe 3.
        Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId))
            ->dmxUniverseBoundaryBehaviour = 1;
        context.commit();
    }
    data.refresh();
    EXPECT_EQ(rows(data), (std::vector<std::string>{"1:1", "2:1", "3:1"}));
}

// Each motion control is one user of what it reads: the K2 input, or the project's motion
// universe (coupled to the global control's input).
TEST_F(UniverseData, MotionControlsUseTheK2InputOrTheProjectsMotionUniverse)
{
    auto motion = [](int32_t protocol) { return std::make_unique<MotionControl>(protocol, 0, FIXTURE_ARRAY_ID, 0); };
    store(MOTION_CONTROL_ARRAY_ID, 0, motion(Control::K2));
    store(MOTION_CONTROL_ARRAY_ID, 1, motion(Control::K2));
    EdmxUniverseData data;
    data.refresh();
    // K2 has a single universe, numbered 0, so both controls count on one row.
    EXPECT_EQ(rows(data), std::vector<std::string>{"0:2"});
    {
        Archive::ChangeContext context;
        Archive::removeObject(MOTION_CONTROL_ARRAY_ID, stored(MOTION_CONTROL_ARRAY_ID, 0));
        context.commit();
    }
    data.refresh();
    EXPECT_EQ(rows(data), std::vector<std::string>{"0:1"});
    {
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        properties->setMotionControlInput(Control::sACN);
        // The universe number 4 comes from here, as nothing in the motion control built below
        // names it.
        properties->setMotionControlUniverse(4);
        context.commit();
    }
    store(MOTION_CONTROL_ARRAY_ID, 1, motion(Control::sACN));
    data.refresh();
    EXPECT_EQ(data.rowOf(Universe::k2()), -1);
    EXPECT_EQ(data.rowOf(Universe::sacn(4)), 0);
}

TEST_F(UniverseData, GlobalControlUniverseIsHeldWhenEnabledAndTheMotionUniverseWhileAMotionControlExists)
{
    {
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        // No global control object exists yet, so this setting alone claims no universe. It does
        // set the input that the motion control reads.
        properties->setGlobalControlInput(Control::DMX);
        context.commit();
    }
    store(MOTION_CONTROL_ARRAY_ID, 0, std::make_unique<MotionControl>(Control::DMX, 0, FIXTURE_ARRAY_ID, 0));
    EdmxUniverseData data;
    data.refresh();
    EXPECT_EQ(rows(data), std::vector<std::string>{"0:1"}) << "disabled global control, DMX motion control";
    EXPECT_EQ(data.rowOf(Universe::dmx()), 0);

    // Enabling it on Art-Net 3 moves the shared input there.
    {
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        properties->setGlobalControlInput(Control::ArtNet);
        properties->setGlobalControlUniverse(3);
        auto global = std::make_unique<ShowObjects::GlobalControl>();
        global->startAddress = 10;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::move(global)));
        context.commit();
    }
    data.refresh();
    EXPECT_EQ(data.rowOf(Universe::dmx()), -1);
    // Both users now read Art-Net 3: the global control just added and the motion control, which
    // follows the project's input although its own object was built with DMX.
    EXPECT_EQ(rows(data), std::vector<std::string>{"3:2"});

    // The last motion control gone, the enabled global control alone holds it.
    {
        Archive::ChangeContext context;
        Archive::removeObject(MOTION_CONTROL_ARRAY_ID, stored(MOTION_CONTROL_ARRAY_ID, 0));
        context.commit();
    }
    data.refresh();
    EXPECT_EQ(rows(data), std::vector<std::string>{"3:1"});
}

// Status after each step of one sACN universe's life.
TEST_F(UniverseData, StatusTransitions)
{
    EdmxUniverseData data;
    const Universe u = Universe::sacn(7);
    data.addUniverse(u);
    struct Step {
        const char *what;
        std::function<void()> apply;
        int status;
        // What syncAddress() reports, not what was last set: address 9 is kept from the third step
        // but shows only while the status is Syncing.
        uint32_t shownAddress;
    };
    // The steps run in order on one list, and each starts from the state the one before left
    // behind, so they cannot be reordered or run alone. Waiting stays on after the fourth step,
    // which is why data returning later gives SyncLost; setting address 0 ends that.
    const std::vector<Step> steps = {
        {"added, not arriving", [] {}, EdmxUniverseData::Initialised, 0},
        {"data arrives", [&] { data.setReceiving(u, true); }, EdmxUniverseData::Active, 0},
        {"source names sync 9", [&] { data.setSyncAddress(7, 9); }, EdmxUniverseData::Active, 0},
        {"force sync clear", [&] { data.setWaitForSync(7, true); }, EdmxUniverseData::SyncLost, 0},
        {"sync packets", [&] { data.setSyncActive(u, true); }, EdmxUniverseData::Syncing, 9},
        {"sync packets stop", [&] { data.setSyncActive(u, false); }, EdmxUniverseData::SyncLost, 0},
        {"engine expires it", [&] { data.setReceiving(u, false); }, EdmxUniverseData::Lost, 0},
        {"data again, still waiting", [&] { data.setReceiving(u, true); }, EdmxUniverseData::SyncLost, 0},
        {"sync address 0", [&] { data.setSyncAddress(7, 0); }, EdmxUniverseData::Active, 0},
        {"stops: lost, never initialised", [&] { data.setReceiving(u, false); }, EdmxUniverseData::Lost, 0},
    };
    for (const Step &s : steps) {
        s.apply();
        EXPECT_EQ(data.status(0), s.status) << s.what;
        EXPECT_EQ(data.syncAddress(0), s.shownAddress) << s.what;
    }
}

TEST_F(UniverseData, ReportsForUnknownUniversesAndRowsAreIgnored)
{
    EdmxUniverseData data;
    data.addUniverse(Universe::artNet(1));
    QSignalSpy status(&data, &EdmxUniverseData::statusChanged);
    QSignalSpy flags(&data, &EdmxUniverseData::controlStatusChanged);
    // The first two reports miss the only entry, Art-Net 1, by number and by protocol. The sync
    // calls after them take just a number, 1, which equals the entry's, yet no signal may come
    // from it, as sync addresses belong to sACN.
    data.setReceiving(Universe::artNet(2), true);
    data.setSyncActive(Universe::sacn(1), true);
    data.setSyncAddress(1, 5);
    data.setWaitForSync(1, true);
    data.removeUniverse(Universe::sacn(9));
    EXPECT_EQ(status.count() + flags.count(), 0);
    EXPECT_EQ(data.rowCount(), 1);
    // Just below the first row, just past the last and far beyond give fixed answers: -1 for the
    // protocol and 0 for the rest.
    for (int row : {-1, 1, 1000}) {
        EXPECT_EQ(data.universeNumber(row), 0);
        EXPECT_EQ(data.protocol(row), -1);
        EXPECT_EQ(data.status(row), 0);
        EXPECT_EQ(data.syncAddress(row), 0u);
    }
    // A control whose range ends before it starts adds nothing.
    store(COLOUR_CONTROL_ARRAY_ID, 3, std::make_unique<ColourControl>(Control::sACN, 9, 1, FIXTURE_ARRAY_ID, 7, PixelMap, 0, 0, 1, false));
    // Fixture 7 does not exist, so the control has no pixels to span. The refresh rebuilds the
    // list from the show alone, which also drops Art-Net 1, added by hand above.
    data.refresh();
    EXPECT_EQ(data.rowCount(), 0) << "the show has no universe in use";
}

TEST_F(UniverseData, EntryAddedWhileItsDataArrivesStartsActive)
{
    EdmxUniverseData data;
    // Set before the universes are added, since the query supplies their starting state: Art-Net 2
    // is reported as arriving and skips Initialised.
    data.setReceptionQuery([](const Universe &u) { return u == Universe::artNet(2); });
    data.addUniverse(Universe::artNet(1));
    data.addUniverse(Universe::artNet(2));
    EXPECT_EQ(data.status(0), EdmxUniverseData::Initialised);
    EXPECT_EQ(data.status(1), EdmxUniverseData::Active);
}

TEST_F(UniverseData, ReceivedFlagsAnnounceOnlyChanges)
{
    EdmxUniverseData data;
    for (const Universe &u : {Universe::artNet(1), Universe::artNet(2), Universe::sacn(1)})
        data.addUniverse(u);
    QSignalSpy flags(&data, &EdmxUniverseData::controlStatusChanged);
    // Five reports give three signals. The second Art-Net universe changes nothing, because one is
    // already arriving, and the flag falls only when the last of the two stops.
    data.setReceiving(Universe::artNet(1), true);
    data.setReceiving(Universe::artNet(2), true);
    data.setReceiving(Universe::sacn(1), true);
    data.setReceiving(Universe::artNet(1), false);
    data.setReceiving(Universe::artNet(2), false);
    ASSERT_EQ(flags.count(), 3);
    auto at = [&](int i) { return flags.at(i).at(0).value<Control::InputStatus>(); };
    EXPECT_EQ(at(0), (Control::InputStatus{false, true, false, false}));
    EXPECT_EQ(at(1), (Control::InputStatus{false, true, false, true}));
    EXPECT_EQ(at(2), (Control::InputStatus{false, false, false, true}));
}

// Closing a show forgets its control records and what was arriving: a control of the
// next show with the same id gets its own range, and no input is shown as arriving.
TEST_F(UniverseData, ClearForgetsControlRecordsAndReceivedFlags)
{
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::ArtNet, 1));
    EdmxUniverseData data;
    data.refresh();
    data.setReceiving(Universe::artNet(1), true);
    QSignalSpy flags(&data, &EdmxUniverseData::controlStatusChanged);
    data.clear();
    EXPECT_EQ(data.rowCount(), 0);
    ASSERT_EQ(flags.count(), 1);
    EXPECT_EQ(flags.at(0).at(0).value<Control::InputStatus>(), Control::InputStatus());

    // Id 0 returns with a single universe. A record kept from the first show, covering Art-Net 1
    // and 2, would distort the counts for the new range.
    store(COLOUR_CONTROL_ARRAY_ID, 0, control(Control::ArtNet, 5, false));
    data.refresh();
    EXPECT_EQ(rows(data), std::vector<std::string>{"5:1"});
    // Nothing arrived after the first clear, so the flags were already down and this one has
    // nothing to announce.
    data.clear();
    EXPECT_EQ(flags.count(), 1) << "no flag fell";
}
