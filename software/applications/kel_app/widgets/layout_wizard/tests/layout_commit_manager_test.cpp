/*
 * Checks how laid-out fixtures become show objects and how the devices of a chain get the numbers
 * of those fixtures. A test sizes the plan scene and the properties, cables devices in a test
 * network, rebuilds the detected chains and then commits create infos taken from the scene. They
 * are committed either all at once, or chain by chain between activating the manager and
 * committing or reverting the page. In both cases the show's own undo stack must end up with one
 * step for the layout, or none if it was refused or reverted.
 */
#include "layout_commit_manager.h"

#include "discovered_devices.h"
#include "layout_test_show.h"
#include "layout_wizard_plan_scene.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/show_settings_commands.h"

#include "main/geometry_cache.h"
#include "main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

using namespace LayoutTest;

namespace {

// The manager is handed the addresses of the properties, the chains and the geometry cache, so
// these are plain members that outlive it.
class CommitManagerTest : public LayoutShowTest
{
protected:
    void SetUp() override
    {
        LayoutShowTest::SetUp();
        // With 10 per pixel, the panel of 16 by 8 pixels measures 160 by 80, which is the
        // rectangle given to the scene below.
        ShowValues::setCurrentPixelPitch(10);
        choosePanel(properties);
        scene = std::make_unique<LayoutWizardPlanScene>(PlanColourScheme::dark());
        scene->setLayerTemplates({LayoutLayerTemplate{QRectF(0, 0, 160, 80), QSize(16, 8), 0, QPointF()}}, QSizeF(160, 80));
    }
    void TearDown() override
    {
        // The manager and the scene go first, while the show and the network set up by the base
        // class still exist.
        manager.reset();
        scene.reset();
        LayoutShowTest::TearDown();
    }

    void grid(QSize size, uint16_t start = 1)
    {
        // The size and start number go to both sides, because the manager reads the properties
        // while the create infos come from the scene. A 3 by 2 grid starting at 1 carries the
        // numbers 1 to 6.
        properties.setDimensions(size);
        properties.startNumber = start;
        scene->setDimensions(size);
        scene->renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, start);
    }
    // Kept apart from SetUp so that a test can choose the source, the types and the grid before
    // the manager is built.
    void makeManager() { manager = std::make_unique<LayoutCommitManager>(&properties, &chains, &network, &FixtureLibrary::instance(), &geometry); }

    static int groupCount()
    {
        int count = 0;
        for (auto it = Archive::iterate(ShowObjects::GROUP_ARRAY_ID); it.next();)
            ++count;
        return count;
    }
    static uint32_t groupOf(double number)
    {
        const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId);
        // The lookup runs from number to fixture id to fixture. The map's at() throws for a number
        // without a fixture, so a missing fixture fails the test instead of yielding some other
        // group.
        return Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(directory->map.at(number)))->groupId;
    }

    Layout::Properties properties{&FixtureLibrary::instance()};
    Layout::DetectedChains chains{&network, &properties};
    GeometryCache geometry;
    std::unique_ptr<LayoutWizardPlanScene> scene;
    std::unique_ptr<LayoutCommitManager> manager;
};

TEST_F(CommitManagerTest, LibraryLayoutIsOneUndoStep)
{
    properties.setSource(LibraryFixtures);
    grid(QSize(3, 2));
    makeManager();
    // The whole show state is captured before the commit, so the comparison after undo also
    // catches leftovers outside the fixture and group arrays.
    const auto before = SmallShow::showState();
    ASSERT_TRUE(manager->commitLayout(scene->allCreateInfos()));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Create Fixtures");
    EXPECT_EQ(fixtureCount(), 6);
    EXPECT_EQ(groupCount(), 1);
    EXPECT_EQ(groupOf(1), groupOf(6));
    // Fixtures taken from the library stand for no device, so nothing may be sent to the network.
    EXPECT_TRUE(network.renumbered.empty());

    ArchiveCommands::undo();
    EXPECT_EQ(fixtureCount(), 0);
    EXPECT_EQ(groupCount(), 0);
    EXPECT_EQ(SmallShow::stateDifference(before, SmallShow::showState()), "");
}

TEST_F(CommitManagerTest, DirectLayoutRenumbersTheChainItUses)
{
    for (const uint64_t d : {A, B, C})
        addDevice(d);
    // This device is of another type and stays uncabled, so it belongs to no chain of the chosen
    // panels. It carries 2, which the layout is about to use.
    const int stranger = addDevice(D, SmallShow::kWidePanelKey, QSize(124, 75));
    setDeviceNumber(stranger, 2);
    // Each cable call returns the place where the next device plugs in, so the innermost call
    // comes first and the chain runs A, B, C.
    network.cable(C, network.cable(B, network.cable(A)));
    chains.rebuild();
    ASSERT_EQ(chains.chainCount(), 1);
    // Two fixtures for three devices: A and B take 1 and 2, and nothing is left for C.
    grid(QSize(2, 1));
    makeManager();
    ASSERT_TRUE(manager->commitLayout(scene->allCreateInfos()));
    EXPECT_EQ(deviceNumber(A), 1u);
    EXPECT_EQ(deviceNumber(B), 2u);
    EXPECT_EQ(deviceNumber(C), 0xFFFFFFFFu) << "the chain is longer than the layout";
    EXPECT_EQ(deviceNumber(D), 3u) << "moved off the new fixture's number to the lowest one no fixture has";
}

TEST_F(CommitManagerTest, DisplacedDevicesEachTakeTheirOwnFreeNumber)
{
    // A and B make the chain laid out; C and D, cabled elsewhere, carry the numbers it takes, and a
    // third device already carries 3, the lowest number no fixture has.
    constexpr uint64_t E = 0xE0;
    for (const uint64_t d : {A, B})
        addDevice(d);
    setDeviceNumber(addDevice(C), 1);
    setDeviceNumber(addDevice(D), 2);
    setDeviceNumber(addDevice(E), 3);
    network.cable(B, network.cable(A));
    chains.rebuild();
    // Only A and B are cabled together. C, D and E must stay out of the chain, otherwise they
    // would be numbered as part of it and not as displaced devices.
    ASSERT_EQ(chains.chainCount(), 1);
    grid(QSize(2, 1));
    makeManager();
    ASSERT_TRUE(manager->commitLayout(scene->allCreateInfos()));
    EXPECT_EQ(deviceNumber(A), 1u);
    EXPECT_EQ(deviceNumber(B), 2u);
    // With 1 and 2 used by the new fixtures and 3 held by E, the search ends at 4. That number
    // then counts as taken, which moves D on to 5.
    EXPECT_EQ(deviceNumber(C), 4u) << "3 is carried by another device";
    EXPECT_EQ(deviceNumber(D), 5u) << "each displaced device gets a number of its own";
    EXPECT_EQ(deviceNumber(E), 3u);
}

TEST_F(CommitManagerTest, ChainStepsShareOneGroupAndFoldIntoOneStep)
{
    grid(QSize(2, 3));
    addDevice(A);
    addDevice(B);
    // Neither call names an upstream device, so A and B each begin a chain of their own.
    network.cable(A);
    network.cable(B);
    chains.rebuild();
    ASSERT_EQ(chains.chainCount(), 2);
    makeManager();
    // From here until commit or revert, the chain steps are kept off the show's undo stack.
    manager->activate();
    ASSERT_TRUE(manager->isActive());

    // The second argument is the index of the chain whose devices take these numbers. Each chain
    // has a single device, so A gets 1 and B later gets 3, while fixtures 2 and 4 have no device.
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({1, 2}), 0));
    const int group = manager->groupId();
    ASSERT_GE(group, 0);
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({3, 4}), 1));
    EXPECT_EQ(groupOf(3), uint32_t(group)) << "later steps join the first step's group";
    const auto members = Archive::getObject<ShowObjects::Group>(ShowObjects::GROUP_ARRAY_ID, uint32_t(group));
    EXPECT_EQ(members->fixtureIds.count(), 4u);
    EXPECT_EQ(deviceNumber(A), 1u);
    EXPECT_EQ(deviceNumber(B), 3u);

    // Undoing both steps leaves no group; the next step makes a new one.
    manager->undoLastChain();
    manager->undoLastChain();
    EXPECT_EQ(fixtureCount(), 0);
    EXPECT_EQ(groupCount(), 0);
    EXPECT_EQ(manager->groupId(), -1);
    EXPECT_FALSE(manager->canUndo());
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({1, 2}), 0));
    // Without a chain index the fixtures are created and no device is involved. The numbers need
    // not follow the previous step either, as 3 and 4 stay unused here.
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({5, 6}), std::nullopt));
    EXPECT_EQ(groupCount(), 1);

    // Committing hands the show's stack back as the active one and puts both remaining steps on it
    // as a single entry, so one undo removes all four fixtures together with their group.
    manager->commit();
    EXPECT_EQ(ArchiveCommands::undoStack(), &stack);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Layout Wizard");
    EXPECT_EQ(fixtureCount(), 4);
    ArchiveCommands::undo();
    EXPECT_EQ(fixtureCount(), 0);
    EXPECT_EQ(groupCount(), 0);
    ArchiveCommands::redo();
    EXPECT_EQ(fixtureCount(), 4);
}

// A change made from elsewhere while the topology page's steps are kept apart (a console's
// preset recall, here a display mode) is a step of the show's own history: Back takes back the
// chain's fixtures and nothing else, and the change stays with its step.
TEST_F(CommitManagerTest, BackUndoesOnlyTheChainsOwnSteps)
{
    grid(QSize(2, 2));
    makeManager();
    manager->activate();
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({1, 2}), std::nullopt));
    // The command is executed directly and not through the manager, while the manager is still
    // active.
    ASSERT_TRUE(ArchiveCommands::execute(new SetDisplayModeCommand(1)));
    // The object is fetched anew on each call, so the checks after Back and after undo read the
    // current state and not an earlier copy.
    const auto displayMode = [] {
        return Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                 ShowObjects::ProjectPropertiesId)
            ->displayMode;
    };
    ASSERT_EQ(displayMode(), 1);
    EXPECT_EQ(stack.count(), 1) << "the change from elsewhere is not a step of the show";

    // The chain step is older than the display mode change, so this takes it back from beneath a
    // newer change that must survive.
    manager->undoLastChain();
    EXPECT_EQ(fixtureCount(), 0) << "Back left the chain's fixtures";
    EXPECT_EQ(displayMode(), 1) << "Back took back a change it did not make";
    // No chain step is left at this point, so committing adds no layout entry and the display mode
    // remains the only step.
    manager->commit();
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Set Display Mode");
    ArchiveCommands::undo();
    EXPECT_EQ(displayMode(), 0);
}

TEST_F(CommitManagerTest, RevertingThePageLeavesTheShowAsItWas)
{
    grid(QSize(2, 2));
    makeManager();
    const auto before = SmallShow::showState();
    manager->activate();
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({1, 2}), std::nullopt));
    ASSERT_TRUE(manager->commitChain(scene->createInfosForNumbers({3, 4}), std::nullopt));
    // Both steps go at once and the page becomes inactive, with the show's stack in place again
    // and still empty.
    manager->revertPage();
    EXPECT_FALSE(manager->isActive());
    EXPECT_EQ(ArchiveCommands::undoStack(), &stack);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(SmallShow::stateDifference(before, SmallShow::showState()), "");
}

TEST_F(CommitManagerTest, RefusedCreationRecordsNoStepAndRenumbersNothing)
{
    // The grid asks for 1 and 2, so this one existing fixture is enough to make the whole commit
    // fail.
    addFixture(2);
    addDevice(A);
    addDevice(B);
    network.cable(B, network.cable(A));
    chains.rebuild();
    grid(QSize(2, 1));
    makeManager();
    // The answer has to be lined up before the commit, because the refusal opens a message box
    // during the call. The second refusal further down needs an answer of its own.
    prompts->press(QMessageBox::Ok);
    EXPECT_FALSE(manager->commitLayout(scene->allCreateInfos())) << "2 is taken";
    // Devices may be renumbered only after the fixtures have been created. Otherwise a refused
    // layout would leave B answering to a fixture that was there before.
    EXPECT_TRUE(network.renumbered.empty()) << "device B would have taken over fixture 2";

    manager->activate();
    prompts->press(QMessageBox::Ok);
    EXPECT_FALSE(manager->commitChain(scene->createInfosForNumbers({1, 2}), 0));
    EXPECT_EQ(manager->stepCount(), 0);
    EXPECT_FALSE(manager->canUndo());
    EXPECT_TRUE(network.renumbered.empty());
}

TEST_F(CommitManagerTest, MixedTypesTakeEachDevicesType)
{
    // With two types selected, the selection alone does not settle a fixture's type, so the device
    // placed there decides.
    properties.selectedTypeKeys = {SmallShow::kPanelKey, SmallShow::kWidePanelKey};
    makeManager();
    addDevice(A, SmallShow::kWidePanelKey, QSize(124, 75));
    addDevice(B, SmallShow::kWidePanelKey, QSize());
    ShowObjects::FixtureCreateInfo record;
    // The record needs a layer of its own, since the module size is written into it.
    record.layers.append(ShowObjects::LayerCreateRecord());
    const auto withDevice = manager->completeCreateInfo(record, A);
    EXPECT_EQ(withDevice.typeKey, SmallShow::kWidePanelKey);
    EXPECT_EQ(withDevice.layers[0].size, QSize(124, 75));
    // B is of the wide type too, but its invalid size makes it unusable, so both the type and the
    // 16 by 8 size come from the panel type, which is listed first in the selection.
    const auto sizeless = manager->completeCreateInfo(record, B);
    EXPECT_EQ(sizeless.typeKey, SmallShow::kPanelKey) << "a device without module size is no device";
    EXPECT_EQ(sizeless.layers[0].size, QSize(16, 8));
}

} // namespace
