/*
 * Drives a ControlActionManager against a show database and checks both directions of its work:
 * settings of light controls written into device features, and feature changes made at a device
 * turned into undoable edits of the control. Each test puts objects into the archive, calls
 * rebuildControlIndex so that the manager knows which control belongs to which fixture, and then
 * hands it changes by calling its handlers directly. Device writes are queued, so a test runs
 * processEvents before it looks at the recorded writes. Edits go through an undo stack owned by
 * the test, whose step count and texts show whether an edit was made or refused.
 */
#include "remote_control/control_action_manager.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/global_control_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/show_database.h"
#include "show_support/test_templates.h"

#include "highlight/highlight_state.h"
#include "overrides/dmx_overrides.h"

#include "support/scripted_prompts.h"

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <tuple>

using namespace ShowObjects;
using Control::InputStatus;
using Control::Universe;

namespace {

// Four different ids, so a value that lands on the wrong feature cannot pass for the right one.
// The templates carry them, and the expected writes are checked against them.
constexpr uint8_t kStartFeature = 20;
constexpr uint8_t kUniverseFeature = 21;
constexpr uint8_t kModeFeature = 22;
constexpr uint8_t kFlipFeature = 23;

// One recorded call of the manager's writeFeature callback. Equality covers all three fields, so
// comparing whole lists also checks the order of the writes.
struct Write {
    uint64_t address;
    uint8_t feature;
    QByteArray value;
    bool operator==(const Write& o) const { return address == o.address && feature == o.feature && value == o.value; }
    // GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The hex
    // setting holds for the feature too: address 0xA001, feature 20 and bytes 01 02 print as
    // a001/14=0102. The cast to int keeps the feature from being printed as a character.
    friend void PrintTo(const Write& w, std::ostream* os)
    {
        *os << std::hex << w.address << "/" << int(w.feature) << "=" << w.value.toHex().constData();
    }
};

// DmxOverrides is given a sink to write to, but these tests look only at its switches, so the
// output is dropped.
class NullSink : public Video::OverrideFeatureSink {
public:
    void writeOverride(uint64_t, uint8_t, uint8_t, bool) override {}
};

// Holds the manager and everything it is built from. Two libraries are in play: the manager reads
// feature ids from the library member filled in SetUp, while fixtures are built from templates of
// FixtureLibrary::instance(). Both are looked up with the same two type keys.
class ControlActions : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        // Commands executed through ArchiveCommands land on this stack, which is what lets a test
        // count steps and read their texts. It has to be in place before the first command runs.
        ArchiveCommands::setUndoStack(&stack);
        // One type with every DMX feature, one without a universe feature.
        FixtureTemplate full = ShowObjectsTest::panelTemplate(ShowObjectsTest::kOneLayerKey, "Full", {{16, 8}});
        full.dmxAddressFeatureId = kStartFeature;
        full.dmxUniverseFeatureId = kUniverseFeature;
        full.dmxModes.modeFeatureId = kModeFeature;
        full.dmxModes.pixelFlipFeatureId = kFlipFeature;
        library.addShowTemplate(full, 280);
        // Only the start address feature is set here. The other ids keep their defaults, which the
        // manager reports as 255 for the universe.
        FixtureTemplate partial = ShowObjectsTest::panelTemplate(ShowObjectsTest::kTwoLayerKey, "Partial", {{8, 8}, {4, 4}});
        partial.dmxAddressFeatureId = kStartFeature;
        library.addShowTemplate(partial, 280);

        // Stands in for the devices: writes are recorded instead of sent, and the flag in the last
        // argument is ignored. Node ids follow the scheme of addOnlineFixtures, so node 102 gives
        // fixture 2, while node 7 gives -1, meaning that no fixture is associated.
        ControlActionManager::DeviceAccess access;
        access.writeFeature = [this](uint64_t a, uint8_t f, const QByteArray& v, bool) { writes.push_back({a, f, v}); };
        access.fixtureForNode = [this](int32_t node) { return node >= 100 ? node - 100 : -1; };
        manager = std::make_unique<ControlActionManager>(&overrides, library, access);
    }
    void TearDown() override
    {
        // The manager goes first, while the undo stack and the show database it was working with
        // are still set up.
        manager.reset();
        ArchiveCommands::setUndoStack(nullptr);
        ShowDatabaseTest::TearDown();
    }

    // Stores an object in a commit of its own. The manager is not told, so a test must call
    // rebuildControlIndex or the matching handler afterwards for the change to count.
    template <typename T>
    static void put(uint32_t array, uint32_t id, T object)
    {
        Archive::ChangeContext context;
        Archive::addObject(array, id, Archive::ObjectPtr(std::make_unique<T>(std::move(object))));
        context.commit();
    }
    static void setProject(const ProjectProperties& p) { put(SINGLETON_ARRAY_ID, ProjectPropertiesId, p); }
    static ProjectProperties project()
    {
        return *Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    }

    // Fixtures 0..count-1 of the given type, each online on node 100 + id at address 0xA000 + id.
    void addOnlineFixtures(uint32_t count, const FixtureTypeKey& key)
    {
        // The key must exist in the shared library, as the pointer is used unchecked. Three
        // objects per fixture form the link from fixture to device: the fixture itself, the node
        // with type and address, and the online entry under the fixture's id that names the node.
        const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(key);
        for (uint32_t id = 0; id < count; ++id) {
            put(FIXTURE_ARRAY_ID, id, Fixture(*t, {QSize(16, 8), QSize(4, 4)}, QUuid::createUuid()));
            Node node;
            node.typeKey = key;
            node.address = 0xA000 + id;
            put(NODE_ARRAY_ID, 100 + id, node);
            OnlineFixture online;
            online.nodeId = 100 + id;
            put(ONLINE_FIXTURE_ARRAY_ID, id, online);
        }
    }
    static ColourControl control(Universe input, uint16_t start, uint32_t array, uint32_t object, bool flip = false,
                                 uint8_t kind = Control::Colour::Rgb)
    {
        return ColourControl(int32_t(input.protocol), input.universe, start, array, object, kind, 0, 1, 1, flip);
    }
    // Change set for an object that is already in the archive, with an empty old side, so it reads
    // as newly added. A caller can fill in the old side to turn it into a modification.
    static Archive::ObjectChangeMap added(uint32_t array, uint32_t id)
    {
        Archive::ObjectChangeMap map;
        map[id] = Archive::ObjectChange(id, Archive::getObject(array, id), {});
        return map;
    }
    // A device-side change of one feature of node 100 + fixture, committed; its change set.
    static Archive::ObjectChangeMap changeFeature(uint32_t nodeId, uint8_t feature, const QByteArray& before,
                                                  const QByteArray& after)
    {
        // Works on copies: the stored node stays as it is, and only the returned map carries the
        // values before and after. Consecutive calls therefore do not build on each other, and a
        // test states the old value itself each time.
        Node old = *Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
        old.currentFeatureValues[feature] = before;
        Node now = old;
        now.currentFeatureValues[feature] = after;
        Archive::ObjectChangeMap map;
        map[nodeId] = Archive::ObjectChange(nodeId, Archive::ObjectPtr(std::make_unique<Node>(now)),
                                            Archive::ObjectPtr(std::make_unique<Node>(old)));
        return map;
    }
    struct FeatureEdit {
        uint8_t feature;
        QByteArray before, after;
    };
    // Several features of one node changed in one reply.
    static Archive::ObjectChangeMap changeFeatures(uint32_t nodeId, const std::vector<FeatureEdit>& edits)
    {
        Node old = *Archive::getObject<Node>(NODE_ARRAY_ID, nodeId);
        Node now = old;
        // Both copies get an entry for each edited feature, so the two nodes differ in exactly the
        // listed features and the manager sees them in a single change.
        for (const FeatureEdit& e : edits) {
            old.currentFeatureValues[e.feature] = e.before;
            now.currentFeatureValues[e.feature] = e.after;
        }
        Archive::ObjectChangeMap map;
        map[nodeId] = Archive::ObjectChange(nodeId, Archive::ObjectPtr(std::make_unique<Node>(now)),
                                            Archive::ObjectPtr(std::make_unique<Node>(old)));
        return map;
    }
    static const ColourControl& colour(uint32_t id)
    {
        // The static pointer keeps the object alive behind the returned reference, but the next
        // call replaces it. Read the field at once and call again after an edit; a reference kept
        // from before may no longer be valid.
        static Archive::TypedObjectPtr<ColourControl> keep;
        keep = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
        return *keep;
    }

    // Declaration order matters, since members are destroyed in reverse: the overrides hold a
    // pointer to the sink, and the manager refers to the overrides, the library and, through its
    // callback, the writes.
    QUndoStack stack;
    FixtureLibrary library;
    std::shared_ptr<HighlightState> highlights = std::make_shared<HighlightState>();
    NullSink sink;
    Video::DmxOverrides overrides{highlights, &sink, FixtureLibrary::instance()};
    std::vector<Write> writes;
    std::unique_ptr<ControlActionManager> manager;
};

}  // namespace

TEST_F(ControlActions, PatchStatusCoversLightMotionAndGlobalControls)
{
    ProjectProperties p;
    p.globalControl = Universe::sacn(4);
    p.motionControl = Universe::k2();
    setProject(p);
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(1), 1, FIXTURE_ARRAY_ID, 0));
    put(MOTION_CONTROL_ARRAY_ID, 0, MotionControl(Control::K2, 1, FIXTURE_ARRAY_ID, 0));
    ShowObjects::GlobalControl global;
    global.startAddress = 10;
    put(SINGLETON_ARRAY_ID, GlobalControlId, global);

    // The spy must be connected before the rebuild, because the rebuild itself emits the status.
    // The check that it is not empty protects the call to last() below.
    QSignalSpy spy(manager.get(), &ControlActionManager::updateControlStatus);
    manager->rebuildControlIndex();
    ASSERT_FALSE(spy.isEmpty());
    const InputStatus expected{false, true, true, true};
    EXPECT_EQ(spy.last().at(0).value<InputStatus>(), expected);
    EXPECT_EQ(manager->patchedProtocolFlags(), expected);

    // A global control with start address 0 counts as not patched. It was the only user of sACN,
    // so the last flag drops while those of the light and motion controls stay.
    ArchiveCommands::execute(new SetGlobalControlStartAddressCommand(0));
    manager->refreshControlStatus();
    EXPECT_EQ(spy.last().at(0).value<InputStatus>(), (InputStatus{false, true, true, false}));
}

TEST_F(ControlActions, OverridesSwitchRemoteControlOnlyWhenTheOperatorDidNot)
{
    setProject(ProjectProperties());
    manager->rebuildControlIndex();
    // The action is the inverse of the project setting: checked means that enableRemoteControl is
    // false.
    QAction* disable = manager->disableRemoteControlAction();
    ASSERT_FALSE(disable->isChecked());

    // Switching the overrides on edits the project through one undoable command. The action and
    // the overrides' own remote control flag are compared only after the manager has been told of
    // the changed properties.
    overrides.setEnabled(true);
    manager->onProjectPropertiesChanged();  // the main window forwards the commit
    EXPECT_FALSE(project().enableRemoteControl);
    EXPECT_TRUE(disable->isChecked());
    EXPECT_FALSE(overrides.remoteControlEnabled());
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Enable/Disable Remote Control"));

    overrides.setEnabled(false);
    manager->onProjectPropertiesChanged();
    EXPECT_TRUE(project().enableRemoteControl);
    EXPECT_FALSE(disable->isChecked());
    EXPECT_TRUE(overrides.remoteControlEnabled());

    // The operator switches remote control off: the overrides leave it alone both ways.
    disable->trigger();
    manager->onProjectPropertiesChanged();
    ASSERT_FALSE(project().enableRemoteControl);
    // With remote control already switched off by the operator, enabling the overrides has nothing
    // to switch, and disabling them must not switch it back on. The step count is taken after the
    // operator's own step, so any extra command would show.
    const int steps = stack.count();
    overrides.setEnabled(true);
    overrides.setEnabled(false);
    EXPECT_EQ(stack.count(), steps);
    EXPECT_FALSE(project().enableRemoteControl);
    EXPECT_TRUE(disable->isChecked());
}

TEST_F(ControlActions, DeleteAllControlsAsksFirst)
{
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(1), 1, FIXTURE_ARRAY_ID, 0));
    put(MOTION_CONTROL_ARRAY_ID, 0, MotionControl(Control::sACN, 1, FIXTURE_ARRAY_ID, 0));
    KelTest::ScriptedPrompts prompts;
    // Answers are used up in order: the first trigger gets No, the second Yes. The check of
    // allAnswered at the end proves that the second trigger asked as well.
    prompts.press(QMessageBox::No).press(QMessageBox::Yes);

    // A refusal must leave both the archive and the undo stack untouched. No is also the default
    // button, so confirming without reading deletes nothing.
    manager->deleteAllControlsAction()->trigger();
    EXPECT_TRUE(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0));
    EXPECT_EQ(stack.count(), 0);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Delete All Controls"));
    EXPECT_EQ(prompts.messages()[0].defaultButton, QMessageBox::No);

    manager->deleteAllControlsAction()->trigger();
    EXPECT_FALSE(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0));
    EXPECT_FALSE(Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 0));
    ArchiveCommands::undo();
    EXPECT_TRUE(Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, 0));
    EXPECT_TRUE(prompts.allAnswered());
}

TEST_F(ControlActions, GroupControlIsWrittenIntoEachOnlineDevice)
{
    addOnlineFixtures(3, ShowObjectsTest::kOneLayerKey);
    Group group;
    for (uint32_t id = 0; id < 3; ++id)
        group.addFixture(id);
    put(GROUP_ARRAY_ID, 0, group);
    // Start address 0x0102 (258) has two different bytes, so a swapped byte order in the written
    // value would be noticed. Pixel flip is on to give that feature a value other than zero.
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(0), 0x0102, GROUP_ARRAY_ID, 0, true));

    manager->rebuildControlIndex();
    EXPECT_TRUE(writes.empty());  // queued, not sent within the call
    QCoreApplication::processEvents();
    // Three devices times three features. An assert rather than an expect, because the loop below
    // indexes into the list.
    ASSERT_EQ(writes.size(), 9u);  // start address, universe, pixel flip per device; not the mode of an RGB control
    // The index arithmetic relies on the order of the queue: devices by fixture id, and within
    // each device start address, universe, pixel flip. Device 1 thus fills entries 3 to 5.
    for (uint32_t id = 0; id < 3; ++id) {
        EXPECT_EQ(manager->controlForFixture(id), 0);
        EXPECT_EQ(writes[id * 3], (Write{0xA000 + id, kStartFeature, QByteArray("\x01\x02", 2)}));
        EXPECT_EQ(writes[id * 3 + 1], (Write{0xA000 + id, kUniverseFeature, QByteArray("\x00\x01", 2)}));  // 0 written as 1
        EXPECT_EQ(writes[id * 3 + 2], (Write{0xA000 + id, kFlipFeature, QByteArray(1, 1)}));
    }

    // Changing the control queues the three devices again; a removed control is forgotten.
    writes.clear();
    Archive::ObjectChangeMap modified = added(COLOUR_CONTROL_ARRAY_ID, 0);
    // With an old side present the entry is a modification, not an addition. Both sides are the
    // same object, so the devices are queued again without any setting having changed.
    modified[0].oldObject = modified[0].newObject;
    manager->onColourControlsChanged(modified);
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.size(), 9u);

    Archive::ObjectChangeMap removed;
    // The change set is built before the removal, while the archive can still hand out the object
    // that becomes its old side.
    removed[0] = Archive::ObjectChange(0, {}, Archive::getObject(COLOUR_CONTROL_ARRAY_ID, 0));
    {
        Archive::ChangeContext context;
        Archive::removeObject(COLOUR_CONTROL_ARRAY_ID, Archive::getContextObject(COLOUR_CONTROL_ARRAY_ID, 0));
        context.commit();
    }
    manager->onColourControlsChanged(removed);
    // Fixture 1 had the control only through the group, so removing the control must also clear
    // the entries of the group's members, not just one directly patched fixture.
    EXPECT_EQ(manager->controlForFixture(1), -1);
}

TEST_F(ControlActions, TypeWithoutUniverseFeatureNeverGetsOrGivesAUniverse)
{
    addOnlineFixtures(1, ShowObjectsTest::kTwoLayerKey);
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(3), 40, FIXTURE_ARRAY_ID, 0));
    manager->rebuildControlIndex();
    QCoreApplication::processEvents();
    // The type has neither a universe nor a pixel flip feature, so the start address is the only
    // write left of the three a full type would get.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].feature, kStartFeature);

    // The feature id is the one the other type uses for its universe. Ids are looked up per type,
    // so for this device the change from 3 to 7 means nothing and the control keeps universe 3.
    manager->syncColourControlsFromDevices(changeFeature(100, kUniverseFeature, QByteArray("\x00\x03", 2), QByteArray("\x00\x07", 2)));
    EXPECT_EQ(colour(0).inputUniverse, 3);
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(ControlActions, DeviceSideChangesBecomeOneEditStep)
{
    addOnlineFixtures(1, ShowObjectsTest::kOneLayerKey);
    // Pixel mapping is chosen because the flip row needs a control that can take pixel flip; an
    // RGB control refuses it.
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(3), 40, FIXTURE_ARRAY_ID, 0, false, Control::Colour::PixelMap));
    manager->rebuildControlIndex();

    struct Case {
        const char* name;
        uint8_t feature;
        QByteArray before, after;
        bool edits;
    };
    // Values are two bytes, high byte first. The control starts at address 40, which is 0x0028, so
    // the first row only repeats what it already holds. 0x9000 is 36864, beyond Art-Net's highest
    // universe of 32767. An empty old value means the feature was read for the first time, which
    // is no change made at the device. Pixel flip also counts as on when it arrives as two bytes,
    // 00 01. The last row gives address 256.
    const Case cases[] = {
        {"the control's own value (our echo)", kStartFeature, QByteArray("\x00\x01", 2), QByteArray("\x00\x28", 2), false},
        {"a value shorter than two bytes", kStartFeature, QByteArray("\x00\x01", 2), QByteArray("\x09", 1), false},
        {"a universe outside Art-Net's range", kUniverseFeature, QByteArray("\x00\x03", 2), QByteArray("\x90\x00", 2), false},
        {"a value that was not known before", kStartFeature, QByteArray(), QByteArray("\x00\x09", 2), false},
        {"the mode of a control that is no DMX-mode control", kModeFeature, QByteArray(1, 1), QByteArray(1, 2), false},
        {"pixel flip switched on", kFlipFeature, QByteArray(1, 0), QByteArray("\x00\x01", 2), true},
        {"a new start address", kStartFeature, QByteArray("\x00\x28", 2), QByteArray("\x01\x00", 2), true},
    };
    // The rows share one control and run in order, so edits add up: after the table it has pixel
    // flip on and start address 256.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = stack.count();
        manager->syncColourControlsFromDevices(changeFeature(100, c.feature, c.before, c.after));
        EXPECT_EQ(stack.count(), before + (c.edits ? 1 : 0));
        if (c.edits)
            EXPECT_EQ(stack.text(stack.count() - 1), QStringLiteral("Edit Colour Control"));
    }
    EXPECT_EQ(colour(0).startAddress, 256);
    EXPECT_TRUE(colour(0).pixelFlip);
    // Takes back only the newest step, the start address. It also leaves a step to redo, which the
    // checks below depend on.
    ArchiveCommands::undo();
    EXPECT_EQ(colour(0).startAddress, 40);

    // A device-side change must not wipe what can be redone when it is no edit.
    manager->syncColourControlsFromDevices(changeFeature(100, kStartFeature, QByteArray("\x00\x01", 2), QByteArray("\x00\x28", 2)));
    // QUndoStack drops its redoable steps whenever a command is pushed. After the undo the control
    // is at 40 again, so the reported 0x0028 is an echo and must not push anything, not even a
    // command without effect.
    EXPECT_TRUE(stack.canRedo());

    // A node that no fixture is associated with changes nothing.
    Node stray;
    stray.typeKey = ShowObjectsTest::kOneLayerKey;
    put(NODE_ARRAY_ID, 7, stray);
    manager->syncColourControlsFromDevices(changeFeature(7, kStartFeature, QByteArray("\x00\x01", 2), QByteArray("\x00\x05", 2)));
    EXPECT_TRUE(stack.canRedo());
}

// Edits read from a device in one reply stand each on their own: one the control cannot take
// is refused and the device set back to the control, the rest still reach the control.
TEST_F(ControlActions, ADeviceEditTheControlRefusesSinksNoOtherEdit)
{
    const QByteArray start40("\x00\x28", 2), universe3("\x00\x03", 2);
    struct Case {
        const char* name;
        std::vector<FeatureEdit> edits;
        uint16_t start, universe;
        int steps;
        std::vector<std::pair<uint8_t, QByteArray>> setBack;  // written to the device after a refusal
    };
    // In the first row 0x0258 is 600, past the last DMX address, so address 40 stays while
    // universe 7 is taken. The values set back show the control as it stands after the accepted
    // edits: address 40 together with the new universe 7. The second row refuses the flip but
    // takes 0x0050, which is 80. The third takes universe 5 and address 0x0064, which is 100, as
    // two steps and writes nothing back.
    const Case cases[] = {
        {"a start address past 512 beside a new universe",
         {{kStartFeature, start40, QByteArray("\x02\x58", 2)}, {kUniverseFeature, universe3, QByteArray("\x00\x07", 2)}},
         40, 7, 1,
         {{kStartFeature, start40}, {kUniverseFeature, QByteArray("\x00\x07", 2)}, {kFlipFeature, QByteArray(1, 0)}}},
        {"pixel flip on an RGB control beside a new start address",
         {{kFlipFeature, QByteArray(1, 0), QByteArray(1, 1)}, {kStartFeature, start40, QByteArray("\x00\x50", 2)}},
         80, 3, 1,
         {{kStartFeature, QByteArray("\x00\x50", 2)}, {kUniverseFeature, universe3}, {kFlipFeature, QByteArray(1, 0)}}},
        {"a new universe and a new start address, both taken",
         {{kUniverseFeature, universe3, QByteArray("\x00\x05", 2)}, {kStartFeature, start40, QByteArray("\x00\x64", 2)}},
         100, 5, 2, {}},
    };
    const uint32_t count = uint32_t(std::size(cases));
    addOnlineFixtures(count, ShowObjectsTest::kOneLayerKey);
    // A control of its own for each fixture, so what one row does to its control cannot reach the
    // next row.
    for (uint32_t id = 0; id < count; ++id)
        put(COLOUR_CONTROL_ARRAY_ID, id, control(Universe::artNet(3), 40, FIXTURE_ARRAY_ID, id));
    manager->rebuildControlIndex();
    // Lets the writes queued by the rebuild run now. Otherwise they would mix with the values set
    // back in the first row.
    QCoreApplication::processEvents();

    for (uint32_t id = 0; id < count; ++id) {
        const Case& c = cases[id];
        SCOPED_TRACE(c.name);
        writes.clear();
        // Empties the history of the previous row, so the count below is the number of edits made
        // by this row alone.
        stack.clear();
        manager->syncColourControlsFromDevices(changeFeatures(100 + id, c.edits));
        QCoreApplication::processEvents();
        EXPECT_EQ(colour(id).startAddress, c.start);
        EXPECT_EQ(colour(id).inputUniverse, c.universe);
        EXPECT_FALSE(colour(id).pixelFlip);
        std::vector<Write> expected;
        for (const auto& w : c.setBack)
            expected.push_back({0xA000 + id, w.first, w.second});
        EXPECT_EQ(writes, expected) << "only a refusal writes the control back to its device";

        // Each edit taken is a step of its own.
        ASSERT_EQ(stack.count(), c.steps);
        for (int i = 0; i < stack.count(); ++i)
            EXPECT_EQ(stack.text(i), QStringLiteral("Edit Colour Control"));
        // Undoing everything must bring back address 40 and universe 3, which shows that each step
        // restores what it changed even when two came from one reply.
        while (stack.canUndo())
            ArchiveCommands::undo();
        EXPECT_EQ(colour(id).startAddress, 40);
        EXPECT_EQ(colour(id).inputUniverse, 3);
    }
}

TEST_F(ControlActions, ClosingTheShowForgetsTheIndex)
{
    addOnlineFixtures(1, ShowObjectsTest::kOneLayerKey);
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(3), 40, FIXTURE_ARRAY_ID, 0));
    manager->rebuildControlIndex();
    EXPECT_EQ(manager->featureIds(ShowObjectsTest::kOneLayerKey).universe, kUniverseFeature);
    // 255 is the id for a feature the type does not have.
    EXPECT_EQ(manager->featureIds(ShowObjectsTest::kTwoLayerKey).universe, 255);
    // The control is still in the archive; only the manager's knowledge of it is dropped. The
    // device edit to 0x0030 (48) then finds no control and adds no step, although the same edit
    // would have been taken before.
    manager->clearControlIndex();
    EXPECT_EQ(manager->controlForFixture(0), -1);
    manager->syncColourControlsFromDevices(changeFeature(100, kStartFeature, QByteArray("\x00\x28", 2), QByteArray("\x00\x30", 2)));
    EXPECT_EQ(stack.count(), 0);
}

// A fixture that joins a group with a light control (an MVR type swap, the Layout Wizard)
// joins its control: its device alone gets the control's settings, and an edit made at the
// device reaches the control; a fixture that leaves the group leaves the control.
TEST_F(ControlActions, AFixtureThatJoinsAControlledGroupJoinsItsControl)
{
    addOnlineFixtures(3, ShowObjectsTest::kOneLayerKey);
    Group group;
    group.addFixture(0);
    group.addFixture(1);
    put(GROUP_ARRAY_ID, 0, group);
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(3), 40, GROUP_ARRAY_ID, 0));
    manager->rebuildControlIndex();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->controlForFixture(2), -1);
    // Drops the writes for fixtures 0 and 1 from the rebuild, so that whatever is recorded next
    // comes from the change of the group.
    writes.clear();

    // Membership is stored on both sides, in the group's list and in the fixture's groupId, so
    // both are changed within one commit.
    const auto regroup = [](uint32_t fixture, bool join) {
        Archive::ChangeContext context;
        auto g = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0));
        auto f = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, fixture));
        if (join) {
            g->addFixture(fixture);
            f->groupId = 0;
        } else {
            g->removeFixture(fixture);
            f->groupId = NO_OBJECT_ID;
        }
        context.commit();
    };
    regroup(2, true);
    // The handler gets no change set. That only fixture 2 is written shows that members already
    // under the control are told apart from new ones.
    manager->onGroupsChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->controlForFixture(2), 0);
    ASSERT_EQ(writes.size(), 3u) << "start address, universe and pixel flip of the new member only";
    for (const Write& w : writes)
        EXPECT_EQ(w.address, 0xA002u);
    EXPECT_EQ(writes[0], (Write{0xA002, kStartFeature, QByteArray("\x00\x28", 2)}));

    // The edit arrives from the new member's node but changes the control of the whole group:
    // 0x0050 makes its start address 80.
    manager->syncColourControlsFromDevices(changeFeature(102, kStartFeature, QByteArray("\x00\x28", 2), QByteArray("\x00\x50", 2)));
    EXPECT_EQ(colour(0).startAddress, 80);

    regroup(1, false);
    manager->onGroupsChanged();
    EXPECT_EQ(manager->controlForFixture(1), -1);
    EXPECT_EQ(manager->controlForFixture(0), 0);
}

// The types read again while the show is open: each row changes the "Partial" type of a
// controlled device and reads the feature index against one a fresh start builds from the same
// library, and what the device is sent: its control's settings where its type's features now
// are, nothing when they did not move.
TEST_F(ControlActions, TheFeatureIndexIsWorkedOutAgainWhenTheTypesAreReadAgain)
{
    struct Row {
        const char* name;
        std::function<void(FixtureTemplate&)> change;
        // Feature ids written to the device after the change, in order. An empty list means that
        // nothing may be sent.
        std::vector<uint8_t> sent;
    };
    const std::vector<Row> rows{
        {"gains a universe feature", [](FixtureTemplate& t) { t.dmxUniverseFeatureId = kUniverseFeature; },
         {kStartFeature, kUniverseFeature}},
        {"loses its address feature", [](FixtureTemplate& t) { t.dmxAddressFeatureId = 255; }, {}},
        {"moves its address feature", [](FixtureTemplate& t) { t.dmxAddressFeatureId = kModeFeature; }, {kModeFeature}},
        {"stays as it was", [](FixtureTemplate&) {}, {}},
    };
    addOnlineFixtures(1, ShowObjectsTest::kTwoLayerKey);
    put(COLOUR_CONTROL_ARRAY_ID, 0, control(Universe::artNet(3), 40, FIXTURE_ARRAY_ID, 0));
    // Copies rather than pointers, because each row removes the templates from the library and
    // adds them again.
    const FixtureTemplate full = *library.findTemplate(ShowObjectsTest::kOneLayerKey);
    const FixtureTemplate partial = *library.findTemplate(ShowObjectsTest::kTwoLayerKey);
    // Puts the ids of both types into one comparable value, so a change to one type that disturbs
    // the other's entry is caught as well.
    const auto index = [](const ControlActionManager& m) {
        std::vector<std::tuple<int, int, int, int, bool>> ids;
        for (const FixtureTypeKey& key : {ShowObjectsTest::kOneLayerKey, ShowObjectsTest::kTwoLayerKey}) {
            const ControlActionManager::FeatureIds f = m.featureIds(key);
            ids.emplace_back(f.dmxMode, f.startAddress, f.universe, f.pixelFlip, f.hasPixelFlip);
        }
        return ids;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row left its changed type in the library. Each row first goes back to the
        // original pair, rebuilds the index and lets the queued writes run, so the writes cleared
        // here belong to the starting state.
        library.removeShowTemplates();
        library.addShowTemplate(full, 280);
        library.addShowTemplate(partial, 280);
        manager->rebuildControlIndex();
        QCoreApplication::processEvents();
        writes.clear();

        FixtureTemplate changed = partial;
        row.change(changed);
        library.removeShowTemplates();
        library.addShowTemplate(full, 280);
        library.addShowTemplate(changed, 280);
        // Must come after the library is complete again, since the manager compares the types it
        // finds there with the index it built before.
        manager->onFixtureTypesChanged();
        QCoreApplication::processEvents();

        // Serves only as a reference for the feature index. It has no overrides and no device
        // callbacks, so it cannot add to the recorded writes.
        ControlActionManager fresh(nullptr, library, ControlActionManager::DeviceAccess{});
        fresh.rebuildControlIndex();
        EXPECT_EQ(index(*manager), index(fresh));
        std::vector<uint8_t> sent;
        for (const Write& w : writes) {
            EXPECT_EQ(w.address, 0xA000u);
            sent.push_back(w.feature);
        }
        EXPECT_EQ(sent, row.sent);
    }
}
