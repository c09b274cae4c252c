// Faults an operator met on a walk through the program: ungroup of multi-layer fixtures, the
// Layout Wizard with devices that report no topology, the file names of Save As and the MVR
// export, and a tip built with a missing placeholder. Each case acts through the window's keys, actions and dialogs and checks the far
// end: the show read back from its file, the wizard's state, the files written.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/kel_application.h"

#include "fixture_type_page.h"
#include "layout_page.h"
#include "layout_properties.h"
#include "layout_wizard.h"
#include "kel_app/appengine/remote_control/colour_control_mode_widget.h"
#include "kel_app/appengine/remote_control/light_control_wizard.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/mvr/mvr_export_wizard.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "widgets/card_button.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <map>

namespace Operator {
namespace {

using LayerPlaces = std::map<std::pair<uint32_t, int>, QRectF>;

// Where every layer of every fixture of the open show sits on the plan (working preset).
LayerPlaces layerPlaces()
{
    LayerPlaces places;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID);
    while (it.next()) {
        const auto &fixture = static_cast<const ShowObjects::Fixture &>(*it.current());
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
        if (!type)
            continue;
        for (int n = 0; n < type->numLayers(); ++n)
            places[{uint32_t(it.current()->objectId()), n}] =
                fixtureLayerPolygon(fixture, n, 0, *type, true, true, false).boundingRect();
    }
    return places;
}

void expectSamePlaces(const LayerPlaces &expected, const LayerPlaces &actual, const char *when)
{
    ASSERT_EQ(actual.size(), expected.size()) << when;
    for (const auto &entry : expected) {
        const QRectF now = actual.at(entry.first);
        EXPECT_NEAR(now.x(), entry.second.x(), 1e-6) << when << ": fixture " << entry.first.first << " layer "
                                                     << entry.first.second;
        EXPECT_NEAR(now.y(), entry.second.y(), 1e-6) << when << ": fixture " << entry.first.first << " layer "
                                                     << entry.first.second;
    }
}

uint32_t objects(uint32_t arrayId)
{
    return Archive::objectCount(arrayId);
}

using OperatorFaultsTest = OperatorTest;

// Ctrl+A, Ctrl+G and Ctrl+U on the wall of two-layer panels; the show is then closed (saved)
// and opened again: every layer of every panel is where it was before the group.
TEST_F(OperatorFaultsTest, UngroupKeepsEveryLayerOfMultiLayerFixturesInTheSavedShow)
{
    const LayerPlaces before = layerPlaces();
    ASSERT_EQ(before.size(), 16u) << "eight panels of two layers";
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return objects(ShowObjects::GROUP_ARRAY_ID) == 1; })) << "the panels are grouped";
    expectSamePlaces(before, layerPlaces(), "grouped");
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+U")));
    ASSERT_TRUE(waitFor([] { return objects(ShowObjects::GROUP_ARRAY_ID) == 0; })) << "the group is gone";
    expectSamePlaces(before, layerPlaces(), "ungrouped");

    const QString path = program().application()->showPath();
    program().closeShow();
    ASSERT_TRUE(program().openShow(path));
    expectSamePlaces(before, layerPlaces(), "read back from the saved show");
}

// "Layout Discovered Devices" with devices that report no topology: Finish says what is wrong
// and the wizard stays open on the operator's layout; nothing is created.
TEST_F(OperatorFaultsTest, LayoutWizardRefusesDevicesWithoutTopologyAndStaysOpen)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(fourUnpatchedTiles("02:00:00:00:0b:01"))) << qPrintable(devices.error());
    // The unit answers for itself (its bridge) and its four panels.
    ASSERT_TRUE(waitFor([] { return objects(ShowObjects::NODE_ARRAY_ID) >= 5; }, KelTest::kHangDeadlineMs))
        << "devices known: " << objects(ShowObjects::NODE_ARRAY_ID);
    const uint32_t fixturesBefore = objects(ShowObjects::FIXTURE_ARRAY_ID);

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    bool discoveredChosen = false, openAfterRefusal = false;
    int pageAfterRefusal = -1;
    QSize gridAfterRefusal;
    ModalScript script;
    script.when<LayoutWizard>([&](LayoutWizard *wizard) {
        discoveredChosen = wizard->fixtureTypePage()->sourceButton(DiscoveredDevices)->isChecked();
        wizard->next();
        if (wizard->currentId() != LayoutWizard::LayoutPageId) {
            wizard->reject();
            return;
        }
        wizard->layoutPage()->widthBox()->setValue(4);
        const QSize grid(wizard->layoutPage()->widthBox()->value(), wizard->layoutPage()->heightBox()->value());
        wizard->button(QWizard::FinishButton)->click();
        openAfterRefusal = wizard->isVisible();
        pageAfterRefusal = wizard->currentId();
        gridAfterRefusal = QSize(wizard->layoutPage()->widthBox()->value(), wizard->layoutPage()->heightBox()->value());
        EXPECT_EQ(gridAfterRefusal, grid);
        if (wizard->isVisible())
            wizard->reject();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Layout Wizard"))));
    ASSERT_TRUE(script.done()) << "the Layout Wizard did not open";
    EXPECT_TRUE(discoveredChosen) << "the discovered devices are the preselected source";
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Error - Invalid Topology"));
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("no daisy chains")))
        << qPrintable(prompts.messages()[0].text);
    EXPECT_FALSE(prompts.messages()[0].text.contains(QStringLiteral("fork")));
    EXPECT_TRUE(openAfterRefusal) << "the refusal closed the wizard";
    EXPECT_EQ(pageAfterRefusal, int(LayoutWizard::LayoutPageId));
    EXPECT_EQ(objects(ShowObjects::FIXTURE_ARRAY_ID), fixturesBefore);
}

// Showfiles, Save As, "repro-1" typed without an extension: the show is saved as
// "repro-1.t6show" and becomes the open show; no error box.
TEST_F(OperatorFaultsTest, SaveAsWithoutExtensionSavesAShowFile)
{
    const QString typed = QDir(program().showFolder()).filePath(QStringLiteral("repro-1"));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(typed);
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::SaveAs)->click();
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(200);
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text) << " "
                                            << qPrintable(prompts.messages().front().informativeText);
    ASSERT_EQ(prompts.files().size(), 1u);
    EXPECT_EQ(prompts.files()[0].defaultSuffix, QStringLiteral("t6show"));
    EXPECT_TRUE(QFile::exists(typed + QStringLiteral(".t6show")));
    EXPECT_FALSE(QFile::exists(typed));
    EXPECT_EQ(program().application()->showPath(), typed + QStringLiteral(".t6show"));
}

// Import & Export, Export MVR, "Wall8" typed without an extension: the file is "Wall8.mvr",
// which the import's "*.mvr" filter lists.
TEST_F(OperatorFaultsTest, MvrExportAddsTheMvrExtension)
{
    const QString typed = QDir(program().showFolder()).filePath(QStringLiteral("Wall8"));
    KelTest::ScriptedPrompts prompts;
    prompts.choose(typed);
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) { hub->card(ImportExportDialog::ExportMvr)->click(); })
        .when<MvrExportWizard>([](MvrExportWizard *wizard) {
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(200);
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    EXPECT_TRUE(QFile::exists(typed + QStringLiteral(".mvr")));
    EXPECT_FALSE(QFile::exists(typed));
}

// Remote Controls, two "Beam Bar" fixtures selected, Add Controls: the colour control wizard
// offers the type's own DMX modes with a tip that names the type. The tip was built with one
// argument too many; the log said "QString::arg: 1 argument(s) missing", which fails any
// operator test here.
TEST_F(OperatorFaultsTest, ColourControlWizardOfADmxTypeNamesItInTheModeTip)
{
    WallShow bars;
    bars.type = QStringLiteral("2.3.7");
    bars.grid = QStringLiteral("2x1");
    QString error;
    const QString path = program().writeShow(bars, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    window()->setView(MainWindow::RemoteControls);
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page);
    Pylon::bitvector all(ShowObjects::MAX_N_FIXTURE_OBJECTS);
    for (uint32_t id = 0; id < ShowObjects::MAX_N_FIXTURE_OBJECTS; ++id)
        if (Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, id))
            all.set(id);
    KELSelectionManager::instance()->selectFixtures(all, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    QCoreApplication::processEvents();

    QString tip;
    ModalScript script;
    script.when<RemoteControl::LightControlWizard>([&tip](RemoteControl::LightControlWizard *wizard) {
        tip = wizard->modeWidget()->modeBox()->toolTip();
        wizard->reject();
    });
    QTest::mouseClick(page->addControlsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "no colour control wizard opened";
    EXPECT_TRUE(tip.contains(QStringLiteral("only be used for Beam Bar fixtures"))) << qPrintable(tip);
}

} // namespace
} // namespace Operator
