// The Layout Wizard's Back on its chain page while a lighting desk recalls a preset: Back takes
// back the chain the operator associated and nothing else; the recall stays in effect and in the
// show's history, in the program and in the saved show.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "fixture_type_page.h"
#include "fixture_types_view.h"
#include "layout_page.h"
#include "layout_wizard.h"
#include "layout_wizard_plan_scene.h"
#include "topology_page.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <set>
#include <string>
#include <vector>

namespace Operator {
// Named, as other files of the test program have a global universe and a brightness of their own.
namespace LayoutWizardBackCases {
namespace {

using namespace ShowObjects;

const FixtureTypeKey kTile{1, 10, 1, 0};
// Art-Net universe 2 is port-address 1; channel 2 of the global control recalls presets.
constexpr int kGlobalUniverse = 2;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;
// The preset value band of preset 1.
constexpr char kRecallPresetOne = char(51);

// Three bridges, each cabled to a chain of two "Tile 500" panels, with topology blocks and
// numbers no fixture of the show has: three detected chains, so the wizard asks which is which.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0d:01", "statusVersion": "1.1",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x101", "linkB": "0x100", "features": { "0": "0021" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x101", "features": { "0": "0022" } }
      ] },
    { "mac": "02:00:00:00:0d:02", "statusVersion": "1.1",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x200", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x201", "linkB": "0x200", "features": { "0": "0023" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x201", "features": { "0": "0024" } }
      ] },
    { "mac": "02:00:00:00:0d:03", "statusVersion": "1.1",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x300", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x301", "linkB": "0x300", "features": { "0": "0025" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x301", "features": { "0": "0026" } }
      ] }
  ]
})";

// The wizard lays out 2 x 3 panels numbered from 101, one chain per row of two.
constexpr int kStart = 101;

uint8_t brightness(uint32_t database = 0)
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0, database);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->maxBrightness : 0;
}

// How many fixtures of the wizard's numbers the show (or a saved show's database) holds.
int wizardFixtures(uint32_t database = 0)
{
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId, database);
    int count = 0;
    if (directory)
        for (const auto &entry : directory->map)
            count += entry.first >= kStart && entry.first < kStart + 6;
    return count;
}

std::vector<std::string> stepTexts(const QUndoStack *stack)
{
    std::vector<std::string> texts;
    for (int i = 0; i < stack->count(); ++i)
        texts.push_back(stack->text(i).toStdString());
    return texts;
}

// What the operator saw in the wizard.
struct WizardSeen
{
    bool opened = false;
    int chainPage = -1;
    std::set<uint16_t> starts;
    int fixturesAfterClick = -1;
    bool recalled = false;
    int pageAfterBack = -1;
};

class OperatorLayoutWizardBackTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
        // Preset 1 holds the global part at 30 %; the edit preset is at 80 %.
        ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(30, 101));
        ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Level 30"), 0, CapturePreset::Global,
                                                Pylon::bitvector()));
        ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, 102));
        ASSERT_EQ(brightness(), 80);
    }
};

// One chain of two panels associated by a click on its first panel in the wizard's plan, preset
// 1 recalled from the desk, then Back: the two panels are gone, the recall stays in effect
// without a step of its own, and no step names what nobody did.
TEST_F(OperatorLayoutWizardBackTest, BackTakesBackTheChainButNotTheDesksRecall)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnits)) << qPrintable(devices.error());
    NodeController *controller = program().nodeController();
    ASSERT_TRUE(controller);
    const MacAddress units[] = {{0x02, 0, 0, 0, 0x0D, 0x01}, {0x02, 0, 0, 0, 0x0D, 0x02}, {0x02, 0, 0, 0, 0x0D, 0x03}};
    ASSERT_TRUE(waitFor(
        [&] {
            for (const MacAddress &unit : units)
                for (uint8_t device = 1; device <= 2; ++device)
                    if (controller->nodeObjectId(NodeAddress(unit, device, device)) < 0)
                        return false;
            return true;
        }, KelTest::kHangDeadlineMs))
        << "the panels were not found";

    QUndoStack *show = window()->undoStack();
    // The desk's recall is live input, no step: the history is what it was.
    const std::vector<std::string> stepsAfter = stepTexts(show);
    WizardSeen seen;
    QTimer::singleShot(0, [&] {
        LayoutWizard *wizard = nullptr;
        waitFor([&] { return (wizard = dynamic_cast<LayoutWizard *>(QApplication::activeModalWidget())) != nullptr; });
        if (!wizard)
            return;
        seen.opened = true;
        Layout::FixtureTypePage *types = wizard->fixtureTypePage();
        QTest::mouseClick(types->sourceButton(::DiscoveredDevices), Qt::LeftButton);
        types->typesView()->selectFixtureType(kTile);
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        settle();
        Layout::LayoutPage *layout = wizard->layoutPage();
        layout->widthBox()->setValue(2);
        layout->heightBox()->setValue(3);
        layout->startBox()->setValue(kStart);
        if (!layout->multipleChainsBox()->isChecked())
            layout->multipleChainsBox()->click();
        layout->daisyChainBox()->setValue(1);
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        settle();
        seen.chainPage = wizard->currentId();
        Layout::TopologyPage *chains = wizard->topologyPage();
        seen.starts = chains->openStartNumbers();

        // The operator clicks the panel that starts the lit chain.
        const LayoutWizardPlanScene *scene = wizard->previewScene();
        LayoutWizardPlanFixture *first = nullptr;
        for (int row = 0; row < scene->rowCount(); ++row)
            for (int column = 0; column < scene->columnCount(); ++column)
                if (LayoutWizardPlanFixture *item = scene->itemAt(row, column); item && item->number() == uint32_t(kStart))
                    first = item;
        if (!first)
            return;
        LayoutWizardPlanView *view = chains->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->mapFromScene(first->sceneBoundingRect().center()));
        settle();
        seen.fixturesAfterClick = wizardFixtures();

        // The desk recalls preset 1 while the wizard is open.
        QByteArray channels(4, '\0');
        channels[1] = kRecallPresetOne;
        QString error;
        seen.recalled = sendArtDmx(kPortAddress, channels, 12, &error)
            && waitFor([] { return brightness() == 30; }, KelTest::kHangDeadlineMs);
        settle(200);

        QTest::mouseClick(wizard->button(QWizard::BackButton), Qt::LeftButton);
        settle();
        seen.pageAfterBack = wizard->currentId();
        QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Layout Wizard"))));
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);

    ASSERT_TRUE(seen.opened) << "no Layout Wizard";
    ASSERT_EQ(seen.chainPage, int(LayoutWizard::TopologyPageId));
    ASSERT_EQ(seen.starts, (std::set<uint16_t>{kStart, kStart + 2, kStart + 4}));
    ASSERT_EQ(seen.fixturesAfterClick, 2) << "the click made no chain of two panels";
    ASSERT_TRUE(seen.recalled) << "the desk's recall did not arrive; brightness " << int(brightness());
    EXPECT_EQ(seen.pageAfterBack, int(LayoutWizard::LayoutPageId));

    EXPECT_EQ(wizardFixtures(), 0) << "Back left the chain's panels in the show";
    EXPECT_EQ(brightness(), 30) << "Back took back the desk's recall";
    EXPECT_EQ(stepTexts(show), stepsAfter) << "the show's history is not the steps taken";
    EXPECT_TRUE(readSavedShow([](uint32_t database) {
        EXPECT_EQ(wizardFixtures(database), 0) << "the saved show holds the chain's panels";
        EXPECT_EQ(brightness(database), 30) << "the saved show lost the recall";
    }));
}

} // namespace
} // namespace LayoutWizardBackCases
} // namespace Operator
