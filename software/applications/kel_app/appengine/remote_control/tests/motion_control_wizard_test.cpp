/*
 * Runs the motion control wizard on four selected fixtures and checks its channel limits, its
 * warnings and what OK stores. The wizard takes its objects from the shared selection manager, so
 * that instance must exist and hold the selection before a wizard is built. Tests change the input
 * through the widgets and read the result back from the wizard, or after OK from the archive. The
 * chosen input is stored in the project properties, which is why it is fixed once controls exist
 * and why it can affect the global control.
 */
#include "remote_control/motion_control_wizard.h"

#include "remote_control/input_widget.h"
#include "remote_control/patch_mode_widget.h"

#include "archive_commands/archive_commands.h"

#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/show_database.h"

#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

using namespace RemoteControl;
using namespace ShowObjects;
using Control::Universe;

namespace {

class MotionWizard : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        ArchiveCommands::setUndoStack(&stack);
        KELSelectionManager::createInstance();
        const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
        Archive::ChangeContext context;
        auto directory = std::make_unique<FixtureDirectory>();
        for (uint32_t id = 0; id < 4; ++id) {
            Archive::addObject(FIXTURE_ARRAY_ID, id,
                               Archive::ObjectPtr(std::make_unique<Fixture>(*t, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid())));
            // Numbers run the other way round from the ids.
            directory->map[double(10 - id)] = int32_t(id);
            // The two maps have to agree: number 7 leads to id 3, and id 3 leads back to number 7.
            directory->reverseMap[int32_t(id)] = double(10 - id);
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        ProjectProperties project;
        // Both inputs start on DMX. The wizard therefore opens on DMX, and a change of the motion
        // input can pull the global input with it.
        project.motionControl = Universe::dmx();
        project.globalControl = Universe::dmx();
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>(project)));
        ShowObjects::GlobalControl global;
        global.startAddress = 20;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::make_unique<ShowObjects::GlobalControl>(global)));
        context.commit();
        Pylon::bitvector all(MAX_N_FIXTURE_OBJECTS);
        for (uint32_t id = 0; id < 4; ++id)
            all.set(id);
        // Done after the commit, so the selected ids already have fixtures in the show. Four
        // selected fixtures give four controls.
        KELSelectionManager::instance()->selectFixtures(all, SelectionManager::ClearFirst | SelectionManager::Select);
    }
    void TearDown() override
    {
        // The wizards are locals of the test bodies, so they are gone before the selection manager
        // they were given is destroyed.
        KELSelectionManager::destroyInstance();
        ArchiveCommands::setUndoStack(nullptr);
        ShowDatabaseTest::TearDown();
    }
    static bool okEnabled(const MotionControlWizard& w) { return w.buttons()->button(QDialogButtonBox::Ok)->isEnabled(); }
    static void setProtocol(MotionControlWizard& w, uint32_t protocol)
    {
        QComboBox* box = w.inputWidget()->protocolBox();
        box->setCurrentIndex(box->findData(int(protocol)));
    }

    QUndoStack stack;
};

}  // namespace

// A motion control takes six channels, and the whole plan has to stay within one universe. How
// many channels that is depends on the patch mode: 24 for four consecutive controls, 6 when they
// share one start.
TEST_F(MotionWizard, SixChannelsEachWithinOneUniverse)
{
    MotionControlWizard w(KELSelectionManager::instance());
    w.show();
    ASSERT_EQ(w.controlCount(), 4);
    EXPECT_EQ(w.inputWidget()->protocol(), int(Control::DMX));
    // Consecutive: 489 + 24 - 1 = 512 just fits, and 490 would end on 513. Same channel: 507 + 6 -
    // 1 = 512 just fits, and 508 would end on 513. The cases alternate between error and no error,
    // so the notice has to disappear again as well.
    struct Case {
        uint16_t start;
        PatchMode mode;
        bool error;
        QString lastUsed;
    } const cases[] = {
        {490, PatchMode::ConsecutiveChannels, true, "Invalid address"},
        {489, PatchMode::ConsecutiveChannels, false, "DMX 0, Channel: 512"},
        {507, PatchMode::SameChannel, false, "DMX 0, Channel: 512"},
        {508, PatchMode::SameChannel, true, "Invalid address"},
    };
    for (const Case& c : cases) {
        w.patchModeWidget()->button(c.mode)->click();
        w.inputWidget()->addressBox()->setValue(c.start);
        EXPECT_EQ(w.hasError(), c.error) << c.start;
        EXPECT_EQ(okEnabled(w), !c.error);
        EXPECT_EQ(w.errorNotice()->isVisible(), c.error);
        EXPECT_EQ(w.inputWidget()->lastUsedLabel()->text(), c.lastUsed);
    }
    // The last case ends in an error, so the notice still holds its text after the loop.
    EXPECT_EQ(w.errorNotice()->text(), QStringLiteral("Attempting to create more controls than capacity of DMX universe"));
}

// Addresses follow the fixture numbers in the directory, not the ids. The numbers are 10 - id, so
// id 3 has number 7 and comes first at 489, and id 0 has number 10 and comes last at 507. No patch
// mode is clicked, so this also relies on consecutive channels being the initial choice.
TEST_F(MotionWizard, OkNumbersControlsInFixtureOrder)
{
    MotionControlWizard w(KELSelectionManager::instance());
    w.show();
    w.inputWidget()->addressBox()->setValue(489);
    QTest::mouseClick(w.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Create Motion Controls"));
    std::map<uint32_t, uint16_t> addresses;  // fixture id -> address
    Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next())
        addresses[it.current()->controlledObject] = it.current()->address;
    // Fixture 3 has the lowest number.
    EXPECT_EQ(addresses, (std::map<uint32_t, uint16_t>{{3, 489}, {2, 495}, {1, 501}, {0, 507}}));

    // With controls in place the input is fixed and a new wizard says so; it proposes the next free channel.
    MotionControlWizard next(KELSelectionManager::instance());
    EXPECT_FALSE(next.inputWidget()->protocolBox()->isEnabled());
    // Tested as a single bit, since other warnings may be set at the same time. The text below is
    // matched by its beginning for the same reason.
    EXPECT_TRUE(next.warnings() & MotionControlWizard::InputFixed);
    EXPECT_TRUE(next.warningLabel()->text().startsWith(QStringLiteral("Some motion controls have already been patched")));
    EXPECT_TRUE(next.hasError());  // 513 is held as 512; six channels from there do not fit
}

TEST_F(MotionWizard, GlobalInputWarningAndK2Constructs)
{
    MotionControlWizard w(KELSelectionManager::instance());
    w.show();
    EXPECT_FALSE(w.warnings() & MotionControlWizard::GlobalInputMoves);
    setProtocol(w, Control::ArtNet);
    // The warning is about a new protocol for the global control, which starts out on the same DMX
    // input. Opening the wizard without a change does not raise it.
    EXPECT_TRUE(w.warnings() & MotionControlWizard::GlobalInputMoves);
    EXPECT_EQ(w.warningLabel()->text(), QStringLiteral("Changing the motion control input will force the global control input to change."));
    w.inputWidget()->universeBox()->setValue(9); // left in the box when K2 is chosen
    setProtocol(w, Control::K2);
    EXPECT_FALSE(w.warnings() & MotionControlWizard::GlobalInputMoves);
    EXPECT_FALSE(w.hasError());
    // On K2 a control takes one construct instead of six channels, so four controls from construct
    // 1 end on 4.
    EXPECT_EQ(w.inputWidget()->lastUsedLabel()->text(), QStringLiteral("Construct 4"));

    QTest::mouseClick(w.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.current()->isK2());
    EXPECT_EQ(it.current()->k2Axes[1].axis, MotionControl::NegZ);
    // K2 carries no universe: the global input stays where it was.
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    EXPECT_EQ(project->globalControl, Universe::dmx());
    // The 9 left in the universe box must not end up in the stored motion input.
    EXPECT_EQ(project->motionControl, Universe::k2());
}

// The stored control takes DMX channels 100 to 105. It belongs to a group and not to one of the
// selected fixtures.
TEST_F(MotionWizard, OnlyTheFirstControlIsComparedWithChannelsInUse)
{
    {
        Archive::ChangeContext context;
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<MotionControl>(Control::DMX, 100, GROUP_ARRAY_ID, 0)));
        context.commit();
    }
    MotionControlWizard w(KELSelectionManager::instance());
    w.show();
    // The proposed start is the channel after the stored control: 100 + 6 = 106.
    EXPECT_EQ(w.inputWidget()->startAddress().address, 106);
    EXPECT_FALSE(w.warnings() & MotionControlWizard::ChannelsInUse);
    // From 90 the first control takes 90 to 95 and the second 96 to 101, which overlaps at 100 and
    // 101 without a warning. From 95 the first takes 95 to 100 and meets the stored control
    // itself.
    w.inputWidget()->addressBox()->setValue(90);  // the second control would meet it, the first does not
    EXPECT_FALSE(w.warnings() & MotionControlWizard::ChannelsInUse);
    w.inputWidget()->addressBox()->setValue(95);
    EXPECT_TRUE(w.warnings() & MotionControlWizard::ChannelsInUse);
    // Matched at the end because the warning about the fixed input can stand before it, now that a
    // control is in place.
    EXPECT_TRUE(w.warningLabel()->text().endsWith(QStringLiteral("Some channels to be patched to are already in use.")));
}
