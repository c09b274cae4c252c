/*
 * Checks which devices Video::DmxOverrides writes an override to, and with which value and force
 * flag, as switches, highlights, colour controls, fixtures and types change. The test class builds
 * a small show in the archive before each test, and every test puts its own DmxOverrides on top of
 * it, sharing the highlight state, the library and a recording sink. A test then makes a change
 * and compares the writes the sink collected since it was last emptied, so a forgotten take()
 * would leak one step's writes into the next. Debug output goes to a global list, so that reported
 * errors can be checked as well.
 */
#include "overrides/dmx_overrides.h"

#include "highlight/highlight_state.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using Pylon::bitvector;
using namespace ShowObjects;

namespace {

// The three keys differ in their third number alone, which keeps them distinct entries in the
// library and in the override feature map.
const FixtureTypeKey kOverrideType{7, 2, 1, 0};     // DMX modes, override feature 30
const FixtureTypeKey kNoOverrideIdType{7, 2, 2, 0}; // DMX modes, no override feature named
const FixtureTypeKey kPlainType{7, 2, 3, 0};        // no DMX modes at all
constexpr uint8_t kOverrideFeature = 30;

struct Write
{
    uint64_t address;
    uint8_t feature;
    uint8_t value;
    bool force;
    // Compares all four fields, so a test that expects an ordinary write fails on a forced one.
    bool operator==(const Write &o) const
    {
        return std::tie(address, feature, value, force) == std::tie(o.address, o.feature, o.value, o.force);
    }
};

// Lets GoogleTest print a failed comparison readably. The casts to int matter: a uint8_t would be
// streamed as a character, not as a number.
std::ostream &operator<<(std::ostream &os, const Write &w)
{
    return os << "{" << w.address << ", " << int(w.feature) << ", " << int(w.value) << (w.force ? ", forced}" : "}");
}

class OverrideRecordingSink : public Video::OverrideFeatureSink
{
public:
    void writeOverride(uint64_t address, uint8_t featureId, uint8_t value, bool force) override
    {
        writes.push_back({address, featureId, value, force});
    }
    // Hands over the recorded writes and leaves the list empty, so the next expectation sees just
    // what happened after this call.
    std::vector<Write> take() { return std::exchange(writes, {}); }
    std::vector<Write> writes;
};

// Global because the output handler installed in SetUp captures nothing and so cannot reach the
// test object. SetUp clears it, so lines do not carry over from one test to the next.
std::vector<std::string> g_overrideLines;

// Builds a template with one mode holding a single 8 bit channel. Without dmxModes the mode list
// stays empty and overrideFeatureId is ignored, which is why the plain type can be given 255
// without that value ending up in the template.
FixtureTemplate makeTemplate(const FixtureTypeKey &key, bool dmxModes, uint8_t overrideFeatureId)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = QStringLiteral("Type %1").arg(key.productId);
    t.category = FixtureTemplate::Category_FIXTURE;
    if (dmxModes) {
        DmxMode mode;
        mode.value = 1;
        mode.channels = {DmxChannel{QStringLiteral("Red"), DmxChannel::BitDepth_8}};
        t.dmxModes.modes = {mode};
        t.dmxModes.overrideFeatureId = overrideFeatureId;
    }
    return t;
}

// Sets one bit per fixture id, the id being the bit index itself, in a vector as long as the
// fixture array; ids must therefore be below MAX_N_FIXTURE_OBJECTS.
bitvector fixtureSet(std::initializer_list<uint64_t> ids)
{
    bitvector v(MAX_N_FIXTURE_OBJECTS);
    for (uint64_t id : ids)
        v.set(id);
    return v;
}

// Device address of fixture f's node in the fixtures below: 0x100 + f.
uint64_t deviceOf(uint32_t fixture) { return 0x100 + fixture; }

// A show with fixtures 1 to 4 linked to devices of the override type, fixture 5 to a device of
// a type without an override feature, and fixture 1 driven by a colour control in fixture
// DMX mode.
class DmxOverridesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The archive is reached through static calls and shared by the whole process, so it is
        // reset here and again in TearDown to keep one test's show out of the next. The database
        // has to exist before the objects below are added.
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        library.addShowTemplate(makeTemplate(kOverrideType, true, kOverrideFeature), 280);
        library.addShowTemplate(makeTemplate(kNoOverrideIdType, true, 255), 280);
        library.addShowTemplate(makeTemplate(kPlainType, false, 255), 280);
        g_overrideLines.clear();
        // The earlier handler is kept so that TearDown can put it back; otherwise later tests
        // would still log into this list.
        m_previousHandler = Pylon::setDebugOutputHandler([](const char *text) { g_overrideLines.emplace_back(text); });

        Archive::ChangeContext context;
        for (uint32_t f = 1; f <= 5; ++f)
            addLinkedFixture(f, f == 5 ? kPlainType : kOverrideType);
        // The id -1 leaves the choice of id to the archive. This control drives fixture 1
        // directly, not through a group, which is why fixture 1 stays in DMX mode whatever happens
        // to the groups in the tests below.
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(1, 1, 1, FIXTURE_ARRAY_ID, 1,
                                                                              Control::Colour::FixtureDmxMode, 1, 0, 0,
                                                                              false)));
        context.commit();
    }

    void TearDown() override
    {
        Pylon::setDebugOutputHandler(m_previousHandler);
        Archive::resetDatabasesForTest();
    }

    // Stores the fixture and its link under the same id, while the node gets an id from the
    // archive. The node has to be added before the link, because the link holds the id that
    // addObject returns. Must run inside an open ChangeContext, as in SetUp.
    void addLinkedFixture(uint32_t fixture, const FixtureTypeKey &type)
    {
        Archive::addObject(FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::make_unique<Fixture>()));
        auto node = std::make_unique<Node>();
        node->typeKey = type;
        node->address = deviceOf(fixture);
        const uint32_t nodeId = Archive::addObject(NODE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(node)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = nodeId;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
    }

    // The change signal of fixtures coming online, as the association publishes it.
    Archive::ArrayChangeSignal onlineAdded(std::initializer_list<uint32_t> fixtures)
    {
        // Takes the link objects as they stand in the archive now, so a link must have been added
        // before its signal is built.
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        for (uint32_t f : fixtures)
            (*changes)[f] = Archive::ObjectChange(f, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, f), {});
        Archive::ArrayChangeSignal signal;
        signal.arrayId = ONLINE_FIXTURE_ARRAY_ID;
        signal.changes = changes;
        return signal;
    }

    // Value written per fixture 1..4, in fixture order, or -1 when none.
    std::vector<int> valuesOf(const std::vector<Write> &writes)
    {
        // Starts at -1 so that a device without a write can be told from one that was written 0.
        std::vector<int> values(4, -1);
        for (const Write &w : writes) {
            EXPECT_EQ(w.feature, kOverrideFeature);
            // Device 0x101 is fixture 1 and goes to index 0; fixture 3 has address 0x103 and goes
            // to index 2. Fixture 5 would give index 4, where at() throws, so an unexpected write
            // to the plain device fails the test. With several writes to one device the last one
            // counts, and the force flag is not looked at.
            values.at(size_t(w.address - 0x101)) = w.value;
        }
        return values;
    }

    // Searches everything logged since SetUp, not just the output of the latest call.
    bool logged(const std::string &part) const
    {
        for (const std::string &line : g_overrideLines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    FixtureLibrary library;
    std::shared_ptr<HighlightState> highlights = std::make_shared<HighlightState>();
    // Belongs to the test object, so it outlives each DmxOverrides, which is a local of a test
    // body and holds a pointer to it.
    OverrideRecordingSink sink;
    Pylon::DebugOutputHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(DmxOverridesTest, StartReadsTypesAndControlsAndWritesNothing)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.start();
    EXPECT_TRUE(sink.writes.empty());
    // The plain type has no entry because it has no DMX modes. The type that has modes but names
    // no feature does get an entry, with 255, and is reported in the log.
    const std::map<FixtureTypeKey, uint8_t> expected{{kOverrideType, kOverrideFeature}, {kNoOverrideIdType, 255}};
    EXPECT_EQ(overrides.overrideFeatures(), expected);
    EXPECT_TRUE(logged("Logic error: 'overrideFeatureId != FixtureFeature::INVALID_ID' is FALSE"));
    EXPECT_EQ(std::vector<uint64_t>(overrides.dmxModeFixtures().begin(), overrides.dmxModeFixtures().end()),
              std::vector<uint64_t>{1});
    EXPECT_TRUE(overrides.snapshot()->dmxModeFixtures.test(1));
}

TEST_F(DmxOverridesTest, FixturesComingOnlineGetTheRuleAndMissingLinksAreHandled)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.start();
    // With the switches at their defaults the value is 0, even for fixture 1, whose DMX mode does
    // not count while remote control is on. Fixture 5 gets no write because its type has no
    // override feature.
    overrides.onOnlineFixturesChanged(onlineAdded({1, 2, 5}));
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(1), kOverrideFeature, 0, false},
                                               {deviceOf(2), kOverrideFeature, 0, false}}));

    // A link whose node has gone is reported and skipped; an unlinked fixture is silent.
    {
        // Removes the node but leaves the link of fixture 2 in place, so the link now names a node
        // that cannot be found.
        Archive::ChangeContext context;
        const uint32_t nodeOfFixture2 = Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, 2)->nodeId;
        Archive::removeObject(NODE_ARRAY_ID, Archive::getObject(NODE_ARRAY_ID, nodeOfFixture2));
        context.commit();
    }
    overrides.onOnlineFixturesChanged(onlineAdded({2}));
    // Turning the switch on goes through the linked fixtures again: 1, 3 and 4 get 1, while
    // fixture 2 is passed over without stopping the rest.
    overrides.setEnabled(true);
    EXPECT_TRUE(logged("Node for online fixture is null"));
    EXPECT_EQ(valuesOf(sink.take()), (std::vector<int>{1, -1, 1, 1}));
}

TEST_F(DmxOverridesTest, SwitchesDecideWhichFixturesAreOverridden)
{
    // One switch changed from its default, and the writes that must follow. The setter is a member
    // pointer, so one loop can drive all four switches.
    struct Case
    {
        const char *name;
        void (Video::DmxOverrides::*setter)(bool);
        bool value;
        std::vector<int> written; // fixtures 1..4; fixture 1 is in DMX mode
    };
    // A switch that changes the rule writes the result to all four devices, zeros included. Remote
    // control off overrides just the DMX mode fixture 1, giving 1, 0, 0, 0, and the unpatched
    // switch does the reverse. The rows of -1 are a switch set to the value it already has, and
    // the output switch, which shows in the snapshot but causes no write.
    const Case cases[] = {
        {"enabled", &Video::DmxOverrides::setEnabled, true, {1, 1, 1, 1}},
        {"remote control off", &Video::DmxOverrides::setRemoteControlEnabled, false, {1, 0, 0, 0}},
        {"unpatched", &Video::DmxOverrides::setUnpatchedEnabled, true, {0, 1, 1, 1}},
        {"remote control stays on", &Video::DmxOverrides::setRemoteControlEnabled, true, {-1, -1, -1, -1}},
        {"output switch", &Video::DmxOverrides::setT6PlusOutputEnabled, false, {-1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per row puts the switches back to their defaults, so the rows do not depend
        // on each other.
        Video::DmxOverrides overrides(highlights, &sink, library);
        overrides.start();
        (overrides.*c.setter)(c.value);
        EXPECT_EQ(valuesOf(sink.take()), c.written);
        // A fixture with no write, -1, counts as not overridden, since none was overridden before
        // the setter ran.
        for (uint32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(overrides.isFixtureOverridden(f), c.written[f - 1] == 1 || false) << f;
        // Setting the same value again does nothing.
        (overrides.*c.setter)(c.value);
        EXPECT_TRUE(sink.take().empty());
    }
    // Switches may be set before start(), and they show in the snapshot straight away.
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.setT6PlusOutputEnabled(false);
    overrides.setRemoteControlEnabled(false);
    EXPECT_FALSE(overrides.snapshot()->t6PlusOutputEnabled);
    EXPECT_FALSE(overrides.snapshot()->remoteControlEnabled);
}

TEST_F(DmxOverridesTest, HighlightsOverrideTheirFixtures)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.start();

    // Modules are numbered 20 to a fixture, so bit 20 * 3 + 7 = 67 belongs to fixture 67 / 20 = 3.
    // The other vectors work the same way: 4 layers and 4096 pixels to a fixture, with 40000, 8000
    // and 8192000 bits each covering 2000 fixtures.
    highlights->highlightModules(bitvector(40000, 20 * 3 + 7));
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(3), kOverrideFeature, 1, false}}));
    highlights->unhighlightModules(bitvector(40000, 20 * 3 + 7));
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(3), kOverrideFeature, 0, false}}));

    // Layer bit 4 * 2 + 1 = 9 lies in fixture 9 / 4 = 2.
    highlights->highlightLayers(bitvector(8000, 4 * 2 + 1));
    EXPECT_EQ(valuesOf(sink.take()), (std::vector<int>{-1, 1, -1, -1}));

    // Moving the pixel within fixture 4: the old pixel's fixture is no longer marked, then
    // the new one is written again, forced.
    highlights->unhighlightLayers(bitvector(8000, 4 * 2 + 1));
    // Drops the 0 written when the layer highlight ended, so the list below starts with the first
    // pixel.
    sink.take();
    highlights->highlightPixels(bitvector(8192000, 4096 * 4 + 1));
    highlights->unhighlightPixels();
    highlights->highlightPixels(bitvector(8192000, 4096 * 4 + 2));
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(4), kOverrideFeature, 1, true},
                                               {deviceOf(4), kOverrideFeature, 0, false},
                                               {deviceOf(4), kOverrideFeature, 1, true}}));

    // One signal whose two pixels lie in the same fixture writes nothing; more than one bit
    // is reported and the lowest used.
    emit highlights->pixelHighlightChanged(bitvector(8192000, 4096 * 4 + 2), bitvector(8192000, 4096 * 4 + 3));
    EXPECT_TRUE(sink.take().empty());
    // Bits 12288 and 4096, in fixtures 3 and 1. The lower bit decides, so fixture 1 is written.
    bitvector two(8192000, 4096 * 3);
    two.set(4096 * 1);
    emit highlights->pixelHighlightChanged(bitvector(8192000), two);
    EXPECT_TRUE(logged("Logic error: 'selected.count() < 2' is FALSE"));
    // The signal was emitted by hand, so the highlight state itself never marked fixture 1. The
    // expected value is therefore 0, not 1, though still forced as for any pixel change.
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(1), kOverrideFeature, 0, true}}));
}

// The show changed as the commands change it, and the change sets of the arrays that changed
// delivered as the program delivers them: the fixtures in DMX mode are exactly those a
// fixture-DMX control drives, whatever step led there. Fixture 1 keeps its own fixture-DMX
// control throughout.
TEST_F(DmxOverridesTest, FixturesInDmxModeAreThoseAFixtureDmxControlDrivesAfterEveryChange)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.start();
    overrides.setRemoteControlEnabled(false); // overrides exactly the DMX-mode fixtures
    // Drops the writes caused by the switch; from here on the sink shows just what each step
    // changes.
    sink.take();
    // Each transponder turns the committed changes of one array into a signal, so the three slots
    // are reached the way a running show reaches them and not called by hand.
    Archive::ArrayTransponder controls(COLOUR_CONTROL_ARRAY_ID), groups(GROUP_ARRAY_ID), fixtures(FIXTURE_ARRAY_ID);
    QObject::connect(&controls, &Archive::ArrayTransponder::arrayChanged, &overrides,
                     &Video::DmxOverrides::onColourControlsChanged);
    QObject::connect(&groups, &Archive::ArrayTransponder::arrayChanged, &overrides,
                     &Video::DmxOverrides::onGroupsChanged);
    QObject::connect(&fixtures, &Archive::ArrayTransponder::arrayChanged, &overrides,
                     &Video::DmxOverrides::onFixturesChanged);

    // Filled in by the first step and used by the later ones through references, so the steps
    // build on each other and cannot be reordered or run alone.
    int64_t groupId = -1;
    int64_t controlId = -1;
    // Hold the removed objects alive between the step that deletes them and the step that puts
    // them back under the same ids.
    Archive::ObjectPtr removedGroup, removedControl, removedFixture;
    // Edits the control in place. Like setMembers, it needs an open ChangeContext, which the loop
    // below provides around each step.
    auto setMode = [&](uint8_t mode) {
        Archive::objectCast<ColourControl>(Archive::modifyObject(COLOUR_CONTROL_ARRAY_ID, uint32_t(controlId)))->modeKind = mode;
    };
    auto setMembers = [&](std::initializer_list<uint64_t> members) {
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, uint32_t(groupId)))->fixtureIds = fixtureSet(members);
    };
    // The written values are the difference a step makes, while inDmxMode is the full set
    // afterwards. A fixture that was in DMX mode before and stays there has -1 in the first and
    // still appears in the second.
    struct Step
    {
        const char *name;
        std::function<void()> change;
        std::vector<int> written; // per fixture 1..4, -1: nothing written
        std::vector<uint64_t> inDmxMode;
    };
    const Step steps[] = {
        {"fixtures 1, 2 and 3 grouped, the group under an RGB control",
         [&] {
             // The group comes first because the control stores its id. Under an RGB control the
             // group puts no fixture in DMX mode, so nothing is written.
             groupId = Archive::addObject(GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::make_unique<Group>(fixtureSet({1, 2, 3}))));
             controlId = Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                                            Archive::ObjectPtr(std::make_unique<ColourControl>(
                                                1, 2, 1, GROUP_ARRAY_ID, groupId, Control::Colour::Rgb, 0, 0, 0, false)));
         },
         {-1, -1, -1, -1}, {1}},
        {"the group's control to fixture DMX mode", [&] { setMode(Control::Colour::FixtureDmxMode); },
         {-1, 1, 1, -1}, {1, 2, 3}},
        {"fixture 4 joins the group in place", [&] { setMembers({1, 2, 3, 4}); }, {-1, -1, -1, 1}, {1, 2, 3, 4}},
        {"fixture 3 deleted, leaving the group",
         [&] {
             // Leaving the group and being deleted happen in one commit. The online link of
             // fixture 3 stays, so its device can still be reached and gets the 0.
             setMembers({1, 2, 4});
             Archive::removeObject(FIXTURE_ARRAY_ID, Archive::getObject(FIXTURE_ARRAY_ID, 3));
         },
         {-1, -1, 0, -1}, {1, 2, 4}},
        {"ungrouped: the group and its control removed, the group first",
         [&] {
             // Both are fetched before the removal, since the next step adds these same objects
             // again. Fixture 1 gets no write because its own control still drives it.
             removedGroup = Archive::getObject(GROUP_ARRAY_ID, groupId);
             removedControl = Archive::getObject(COLOUR_CONTROL_ARRAY_ID, controlId);
             Archive::removeObject(GROUP_ARRAY_ID, removedGroup);
             Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, removedControl);
         },
         {-1, 0, -1, 0}, {1}},
        {"undone: the group and its control back",
         [&] {
             // The group returns with the members it had when removed, 1, 2 and 4, so the deleted
             // fixture 3 does not come back into DMX mode.
             Archive::addObject(GROUP_ARRAY_ID, groupId, removedGroup);
             Archive::addObject(COLOUR_CONTROL_ARRAY_ID, controlId, removedControl);
         },
         {-1, 1, -1, 1}, {1, 2, 4}},
        {"the group's control back to RGB", [&] { setMode(Control::Colour::Rgb); }, {-1, 0, -1, 0}, {1}},
        // Changes of the fixtures alone: only an addition or a removal counts.
        {"fixture 1 edited in place",
         [&] { Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, 1))->name = QStringLiteral("Moved"); },
         {-1, -1, -1, -1}, {1}},
        {"fixture 1 deleted, its own control left",
         [&] {
             // The control that names fixture 1 remains, but a fixture that is no longer in the
             // archive does not count, so the set becomes empty and the device gets 0.
             removedFixture = Archive::getObject(FIXTURE_ARRAY_ID, 1);
             Archive::removeObject(FIXTURE_ARRAY_ID, removedFixture);
         },
         {0, -1, -1, -1}, {}},
        {"fixture 1 back", [&] { Archive::addObject(FIXTURE_ARRAY_ID, 1, removedFixture); }, {1, -1, -1, -1}, {1}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        {
            // The inner scope ends the context before events are processed, so the slots run after
            // the change is complete.
            Archive::ChangeContext context;
            step.change();
            context.commit();
        }
        // Delivers the queued change signals; without it the expectations below could run before
        // the slots have.
        QCoreApplication::processEvents();
        EXPECT_EQ(valuesOf(sink.take()), step.written);
        std::vector<uint64_t> inDmxMode;
        for (uint64_t f : overrides.snapshot()->dmxModeFixtures)
            inDmxMode.push_back(f);
        EXPECT_EQ(inDmxMode, step.inDmxMode);
        // The working set and the published snapshot must agree after each step.
        EXPECT_EQ(overrides.dmxModeFixtures().count(), overrides.snapshot()->dmxModeFixtures.count());
    }
}

TEST_F(DmxOverridesTest, StopForcesZeroIntoEveryDeviceAndDisconnects)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    // Set before start() to show that the switch holds through start and stop alike.
    overrides.setEnabled(true);
    overrides.start();
    sink.take();
    overrides.stop();
    // Fixture 5 is not in the list, since its type has no override feature to clear.
    const std::vector<Write> expected{{deviceOf(1), kOverrideFeature, 0, true},
                                      {deviceOf(2), kOverrideFeature, 0, true},
                                      {deviceOf(3), kOverrideFeature, 0, true},
                                      {deviceOf(4), kOverrideFeature, 0, true}};
    EXPECT_EQ(sink.take(), expected);
    EXPECT_TRUE(overrides.overrideFeatures().empty());
    EXPECT_FALSE(overrides.dmxModeFixtures().test(1));
    EXPECT_TRUE(overrides.enabled()) << "switches survive a stop";

    // After the stop, neither a highlight nor a device about to be unjoined may reach the sink.
    highlights->highlightFixtures(fixtureSet({2}));
    emit sink.aboutToUnjoinNode(1);
    EXPECT_TRUE(sink.take().empty());

    // While started, a device about to be unjoined gets 0, forced.
    overrides.start();
    // The signal carries the node's id, not the fixture's, so it is looked up through the link of
    // fixture 3.
    emit sink.aboutToUnjoinNode(int(Archive::getObject<OnlineFixture>(ONLINE_FIXTURE_ARRAY_ID, 3)->nodeId));
    EXPECT_EQ(sink.take(), (std::vector<Write>{{deviceOf(3), kOverrideFeature, 0, true}}));
}

// Run under ThreadSanitizer: the frame build takes one snapshot per frame while the GUI side
// flips the switches and moves fixtures in and out of DMX mode.
TEST_F(DmxOverridesTest, FrameReaderSeesWholeSnapshotsWhileTheGuiEdits)
{
    Video::DmxOverrides overrides(highlights, &sink, library);
    overrides.start();
    // These three are shared between the threads without a lock and so have to be atomic.
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::atomic<int> wrongSize{0};
    std::thread videoThread([&] {
        while (!done.load()) {
            // The returned pointer is held for the whole pass, so the frame works on one snapshot
            // even if newer ones are published meanwhile.
            const auto frame = overrides.snapshot();
            if (frame->dmxModeFixtures.size() != MAX_N_FIXTURE_OBJECTS)
                ++wrongSize;
            ++frames;
        }
    });
    // Remote control flips every round, the output switch is on in every third, and the highlight
    // walks through fixtures 1 to 4: round 5 turns remote control and output off and marks fixture
    // 5 % 4 + 1 = 2.
    for (int round = 0; round < 200; ++round) {
        overrides.setRemoteControlEnabled(round % 2 == 0);
        overrides.setT6PlusOutputEnabled(round % 3 == 0);
        highlights->highlightFixtures(fixtureSet({uint64_t(round % 4 + 1)}));
        highlights->unhighlightFixtures(fixtureSet({uint64_t(round % 4 + 1)}));
    }
    // The rounds may finish before the video thread has run at all, so wait for ten frames before
    // ending it; otherwise the check could pass without a single snapshot read.
    while (frames.load() < 10)
        std::this_thread::yield();
    done = true;
    // The thread uses overrides by reference, so it has to end before overrides is stopped and
    // destroyed.
    videoThread.join();
    EXPECT_EQ(wrongSize.load(), 0);
    overrides.stop();
}

// The types read again while the show is open: each row changes the library and reads the
// override features against those a fresh start reads from it, and which devices are written
// their override where their type now names it.
TEST_F(DmxOverridesTest, OverrideFeaturesAreReadAgainWithTheTypes)
{
    // The types the library holds after the change, and the writes that rereading them must cause.
    struct Row
    {
        const char *what;
        std::vector<FixtureTemplate> types;
        std::vector<Write> written;
    };
    const FixtureTemplate overrideType = makeTemplate(kOverrideType, true, kOverrideFeature);
    const FixtureTemplate noIdType = makeTemplate(kNoOverrideIdType, true, 255);
    const FixtureTemplate plainType = makeTemplate(kPlainType, false, 255);
    // A device is written 0 where its type now names a new feature: moving from 30 to 32 writes 32
    // to devices 1 to 4 and leaves 30 alone. A type that loses its modes, or is read again
    // unchanged, causes no write.
    const std::vector<Row> rows{
        {"the plain type gains DMX modes with an override",
         {overrideType, noIdType, makeTemplate(kPlainType, true, 31)},
         {{deviceOf(5), 31, 0, false}}},
        {"the override type moves its feature",
         {makeTemplate(kOverrideType, true, 32), noIdType, plainType},
         {{deviceOf(1), 32, 0, false}, {deviceOf(2), 32, 0, false}, {deviceOf(3), 32, 0, false},
          {deviceOf(4), 32, 0, false}}},
        {"the override type loses its DMX modes", {makeTemplate(kOverrideType, false, 255), noIdType, plainType}, {}},
        {"nothing changes", {overrideType, noIdType, plainType}, {}},
    };
    // Replaces the library's show templates as a whole. The tested object learns of it through
    // onFixtureTypesChanged(), which has to be called afterwards.
    const auto readTypes = [this](const std::vector<FixtureTemplate> &types) {
        library.removeShowTemplates();
        for (const FixtureTemplate &t : types)
            library.addShowTemplate(t, 280);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row left its own types in the library, so each row goes back to the
        // starting types before the tested object reads them.
        readTypes({overrideType, noIdType, plainType});
        Video::DmxOverrides overrides(highlights, &sink, library);
        overrides.start();
        sink.take();
        readTypes(row.types);
        overrides.onFixtureTypesChanged();
        // Reads the changed library from scratch as the reference. It gets no sink, so it cannot
        // add writes to those being compared.
        Video::DmxOverrides fresh(highlights, nullptr, library);
        fresh.start();
        EXPECT_EQ(overrides.overrideFeatures(), fresh.overrideFeatures());
        EXPECT_EQ(sink.take(), row.written);
        fresh.stop();
        overrides.stop();
        // stop() forces zeros into the devices; they are dropped here so that the next row starts
        // with an empty sink.
        sink.take();
    }
}
