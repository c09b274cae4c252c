// The Thermal Throttling page, the Setup page's side panel and the MVR import driven as the
// operator drives them, checked at the far end: the show's settings, the status bar, the patch
// an import made.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/dialogs/password_dialog.h"
#include "kel_app/appengine/mvr/mvr_import_preparation.h"
#include "kel_app/gui_common/widgets/password_edit.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/group_identity_widget.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "appengine/thermal/state/thermal_manager.h"
#include "kel_app/widgets/thermal/thermal_icons.h"
#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "kel_selection_manager.h"
#include "icon_registry.h"
#include "labels/icon_label.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"
#include "tessella_style/widgets/card_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

namespace Operator {
namespace {

using Page = Thermal::ThermalThrottlingPage;

// Each call fetches the object again and hands back a copy, so a test sees what the latest command
// stored and a result kept earlier doesn't follow later changes. With no settings object in the
// archive the result is a default-constructed one: callers need no null check, but an expectation
// that equals the defaults holds in that case too.
ShowObjects::UserThermalSettings thermalSettings()
{
    const auto settings = Archive::getObject<ShowObjects::UserThermalSettings>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                               ShowObjects::UserThermalSettingsId);
    return settings ? *settings : ShowObjects::UserThermalSettings();
}

// An IPv4 address in dotted form, in host order.
uint32_t dottedAddress(const QString &text)
{
    uint32_t address = 0;
    // The parts are shifted in from the left, the first ending up in the highest byte: 10, 0, 0
    // and 2 give 10, 2560, 655360 and finally 167772162, which is 0x0A000002. The text has to be
    // four decimal parts of 0 to 255, since toUInt() turns anything unreadable into 0.
    for (const QString &part : text.split(QLatin1Char('.')))
        address = address << 8 | part.toUInt();
    return address;
}

// Types into the line edit key by key, so the dialog reacts as it does to an operator, then
// presses OK. click() does nothing on a disabled button, so a passcode the dialog doesn't accept
// leaves it open.
void typePasscode(PasswordDialog *dialog, const QString &digits)
{
    QTest::keyClicks(dialog->entry()->lineEdit(), digits);
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
}

// Helpers shared by the tests below. thermalPage(), toggleLock() and sidePanelStack() report
// failure through a null or false result, which the test has to assert on. selectFixtures()
// asserts for itself, but a failed assertion there leaves only the helper, not the test that
// called it.
class OperatorThermalLockTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave a passcode dialog open. Each one is
        // rejected before the base class tears down, and the loop goes on until no shown one is
        // found.
        while (auto *dialog = shownTopLevel<PasswordDialog>())
            dialog->reject();
        OperatorTest::TearDown();
    }
    Page *thermalPage()
    {
        // Switches the window to the page as well as finding it, so a test also calls this to come
        // back from another view. A test that needs the page to stay unshown has to look it up
        // directly.
        if (!trigger(window()->viewAction(MainWindow::ThermalThrottling)))
            return nullptr;
        return window()->page(MainWindow::ThermalPage)->findChild<Page *>();
    }
    // The lock button, then the passcode typed into its dialog: sets the lock or lifts it.
    bool toggleLock(Page *page, const QString &digits)
    {
        // The dialog is looked up as soon as the click returns, so this relies on the button
        // opening it without blocking. The result true means only that a dialog came up and was
        // typed into; whether the lock changed is read from lockPassword.
        QTest::mouseClick(page->lockButton(), Qt::LeftButton);
        PasswordDialog *dialog = shownTopLevel<PasswordDialog>();
        if (!dialog)
            return false;
        typePasscode(dialog, digits);
        // Lets whatever the closing dialog queued run before the caller looks at the page or the
        // settings.
        QCoreApplication::processEvents();
        return true;
    }
    // The texts come in tab order, so comparing them with a list checks the number of tabs and
    // their order along with the names.
    QStringList tabTexts(Page *page) const
    {
        QStringList texts;
        for (int i = 0; i < page->tabBar()->count(); ++i)
            texts << page->tabBar()->tabText(i);
        return texts;
    }
    // Fixtures selected as a click on the plan selects them.
    void selectFixtures(std::initializer_list<uint32_t> numbers)
    {
        // The directory turns the fixture numbers an operator knows into object ids. Its map is
        // keyed by double, hence the cast in the lookup.
        const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId);
        ASSERT_TRUE(directory);
        // Indexed by object id, not by fixture number, which is why the numbers go through the
        // directory first.
        Pylon::bitvector ids(ShowObjects::MAX_N_FIXTURE_OBJECTS);
        for (uint32_t number : numbers) {
            const auto found = directory->map.find(double(number));
            // An unknown number returns from the helper here, before the selection is touched, so
            // the previous selection stays in place.
            ASSERT_NE(found, directory->map.end()) << number;
            ids.set(found->second);
        }
        // ClearFirst makes this replace the selection: after {3} and then {4}, only fixture 4 is
        // selected.
        KELSelectionManager::instance()->selectFixtures(ids, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        QCoreApplication::processEvents();
    }
    QStackedWidget *sidePanelStack() const
    {
        return window()->page(MainWindow::SetupPage)->findChild<QStackedWidget *>(QStringLiteral("sidePanelStack"));
    }
};

// Sets the passcode through the dialog, then tries to get past the lock by the page's buttons, by
// the commands directly and by entering another passcode. The settings are read back after each
// attempt, because a disabled button alone would not show that nothing was stored.
TEST_F(OperatorThermalLockTest, ALockedThermalPageRefusesThePageTheCommandsAndANewPasscode)
{
    Page *page = thermalPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->lockButton()->isEnabled());
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    PasswordDialog *dialog = shownTopLevel<PasswordDialog>();
    ASSERT_TRUE(dialog);
    // With no lock set the dialog asks for a new passcode; further down, with the lock set, the
    // same button has to bring it up in enter mode.
    EXPECT_FALSE(dialog->isEnterMode());
    typePasscode(dialog, QStringLiteral("1234"));
    ASSERT_TRUE(thermalSettings().lockPasswordMatches(QStringLiteral("1234")));

    // Through the page: its buttons are off, and a click changes nothing.
    EXPECT_EQ(page->lockButton()->toolTip(), QStringLiteral("Unlock thermal throttling control"));
    for (int b : {Page::GroupThrottling, Page::ThermalPartners, Page::AllToDefault, Page::TurnOn})
        EXPECT_FALSE(page->button(b)->isEnabled()) << b;
    QTest::mouseClick(page->button(Page::GroupThrottling), Qt::LeftButton);
    QTest::mouseClick(page->button(Page::TurnOn), Qt::LeftButton);
    // The test has not changed the mode before locking, so global is simply the mode it had.
    // uint32_t(-1), or 0xFFFFFFFF, is the key under which the switch for global throttling is
    // kept, in place of a group's id.
    EXPECT_EQ(thermalSettings().mode, ShowObjects::UserThermalSettings::GlobalThrottling);
    EXPECT_FALSE(thermalSettings().groupEnabled(uint32_t(-1)));

    // Through the commands, whoever calls them.
    EXPECT_FALSE(ArchiveCommands::setThermalMode(ShowObjects::UserThermalSettings::GroupThrottling));
    // The refusal has to come from the commands themselves, as these calls don't pass through the
    // page and its disabled buttons.
    EXPECT_FALSE(ArchiveCommands::setThermalGroupEnabled({uint32_t(-1)}, true));
    EXPECT_FALSE(ArchiveCommands::setThermalPasscode(QStringLiteral("9999")));
    EXPECT_EQ(thermalSettings().mode, ShowObjects::UserThermalSettings::GlobalThrottling);

    // A second click asks for the old passcode: a new one does not replace it.
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    dialog = shownTopLevel<PasswordDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isEnterMode());
    // Typed without typePasscode(), which would also press OK: the point is that OK stays disabled
    // while the passcode is wrong.
    QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("9999"));
    EXPECT_FALSE(dialog->buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    // The dialog has to go before the next click on the lock button, or the lookup that follows
    // could find this one with its wrong digits still in it.
    dialog->reject();
    EXPECT_TRUE(thermalSettings().lockPasswordMatches(QStringLiteral("1234")));
    EXPECT_FALSE(thermalSettings().lockPasswordMatches(QStringLiteral("9999")));

    // The old passcode unlocks; the page follows.
    QTest::mouseClick(page->lockButton(), Qt::LeftButton);
    dialog = shownTopLevel<PasswordDialog>();
    ASSERT_TRUE(dialog);
    typePasscode(dialog, QStringLiteral("1234"));
    // An empty lockPassword is the unlocked state, so lifting the lock also drops the passcode.
    EXPECT_TRUE(thermalSettings().lockPassword.isEmpty());
    EXPECT_TRUE(page->button(Page::GroupThrottling)->isEnabled());
}

// Follows one group's name from the Setup page to the tab strip of the Thermal page. The tabs are
// read straight after the page is shown, with no waiting, so a strip that caught up only later
// would fail.
TEST_F(OperatorThermalLockTest, AGroupRenamedOnTheSetupPageShowsOnTheThermalPageAtOnce)
{
    // Two fixtures grouped with Ctrl+G.
    selectFixtures({1, 2});
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_G));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::GROUP_ARRAY_ID) == 1; }));
    QString before;
    uint32_t group = 0;
    // The wait above ensured there is exactly one group, so the loop leaves that group's name and
    // id behind.
    for (auto groups = Archive::ArrayIterator<ShowObjects::Group>(Archive::iterate(ShowObjects::GROUP_ARRAY_ID));
         groups.next();) {
        before = groups.current()->name;
        group = uint32_t(groups.current()->objectId());
    }

    Page *page = thermalPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Page::GroupThrottling), Qt::LeftButton);
    EXPECT_EQ(tabTexts(page), QStringList{before}) << "group mode shows the show's groups at once";

    // On the Setup page the selected group's name is typed into Fixture Properties.
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    KELSelectionManager::instance()->selectGroup(group, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    QCoreApplication::processEvents();
    auto *properties = window()->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
    ASSERT_TRUE(properties);
    // isVisibleTo() asks whether the panel would show if the page did, so the answer doesn't
    // depend on the window itself being on screen.
    ASSERT_TRUE(properties->isVisibleTo(window()->page(MainWindow::SetupPage))) << "a selected group shows its panel";
    auto *name = properties->groupIdentity()->findChild<QLineEdit *>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), before);
    name->setFocus();
    // Without this the typed text would be inserted into the old name instead of replacing it.
    // Return then commits the edit.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Stage Left"));
    QTest::keyClick(name, Qt::Key_Return);

    // Fetched again because this is also what switches the window back from the Setup page.
    page = thermalPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(tabTexts(page), QStringList{QStringLiteral("Stage Left")});
}

// Drives the icon from both ends: hot devices alone are not enough, as throttling must also be
// switched on, and switching it off must hide the icon although the devices still report 120
// degrees.
TEST_F(OperatorThermalLockTest, TheStatusBarIconShowsWhileADeviceThrottles)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    Thermal::ThermalManager *manager = Thermal::ThermalManager::instance();
    ASSERT_TRUE(manager);
    IconLabel *icon = window()->thermalThrottleIcon();
    EXPECT_TRUE(icon->isHidden()) << "no throttling switched on";

    // Every device reports 120 degrees; the operator switches throttling on.
    for (const char *unit : {"02:00:00:00:0a:01", "02:00:00:00:0a:02"})
        ASSERT_TRUE(devices.command(QStringLiteral("temperature %1 all 120").arg(QLatin1String(unit))));
    Page *page = thermalPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Page::TurnOn), Qt::LeftButton);
    ASSERT_TRUE(thermalSettings().groupEnabled(uint32_t(-1)));
    // The manager's status and the icon are checked in one condition, so the wait ends only when
    // both agree. Partial is a lower bound: full throttling satisfies it as well.
    EXPECT_TRUE(waitFor([&] { return manager->throttleStatus() >= Thermal::Partial && !icon->isHidden(); }, KelTest::kHangDeadlineMs))
        << "status " << manager->throttleStatus() << ", icon hidden " << icon->isHidden();

    // Switched off again, the icon goes.
    QTest::mouseClick(page->button(Page::TurnOff), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return icon->isHidden(); }, KelTest::kHangDeadlineMs));
}

// The panel shows only when something is selected and the toggle allows it. The test changes one
// of the two at a time.
TEST_F(OperatorThermalLockTest, TheStatusBarToggleHidesAndShowsTheSidePanel)
{
    QStackedWidget *stack = sidePanelStack();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isHidden()) << "nothing selected";
    selectFixtures({3});
    ASSERT_FALSE(stack->isHidden());
    EXPECT_TRUE(qobject_cast<FixturePropertiesWidget *>(stack->currentWidget()));

    QToolButton *toggle = window()->sidePanelToggle();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(stack->isHidden());
    // A new selection would normally bring the panel up; here it must not override the toggle.
    // Selecting another fixture makes sure the selection really changes while the panel is hidden.
    selectFixtures({4});
    EXPECT_TRUE(stack->isHidden()) << "hidden stays hidden whatever is selected";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(stack->isHidden());
    // Showing the stack again must also bring up the panel that fits the selection made while it
    // was hidden.
    EXPECT_TRUE(qobject_cast<FixturePropertiesWidget *>(stack->currentWidget()));
}

// Turned on, then locked: Ctrl+Z leaves the setting as it is and says why, and Undo stays
// available; once unlocked the same Ctrl+Z takes the step back, and Ctrl+Y waits for the lock
// the same way.
TEST_F(OperatorThermalLockTest, UndoAndRedoWaitForTheThermalUnlock)
{
    // Qt delivers shortcuts only to the active window, so the window has to be shown and active
    // before any key is pressed.
    window()->show();
    window()->activateWindow();
    // Created before the first refused undo, so that the line logged about it is among those
    // recorded.
    RecordedLines log;
    const auto status = [this] { return window()->statusBar()->currentMessage(); };
    // The keys as the operator presses them in the window, once the passcode dialog has gone.
    const auto press = [this](int keys) {
        // The passcode dialog takes the activation away from the window, so it is given back
        // before every key press.
        QApplication::setActiveWindow(window());
        sendKeys(window(), QKeySequence(keys));
    };
    Page *page = thermalPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Page::TurnOn), Qt::LeftButton);
    ASSERT_TRUE(thermalSettings().groupEnabled(uint32_t(-1)));
    ASSERT_TRUE(toggleLock(page, QStringLiteral("1234")));
    ASSERT_FALSE(thermalSettings().lockPassword.isEmpty());

    // Read after locking, so only the key press that follows can move it. A successful undo would
    // lower the index by one; the same index means the step is still there to be undone.
    const int steps = window()->undoStack()->index();
    press(Qt::CTRL | Qt::Key_Z);
    EXPECT_TRUE(thermalSettings().groupEnabled(uint32_t(-1))) << "the locked setting was undone";
    EXPECT_TRUE(status().contains(QStringLiteral("locked"))) << qPrintable(status());
    EXPECT_TRUE(log.contains(QStringLiteral("was not undone"))) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(window()->undoStack()->index(), steps) << "the step waits for the unlock";

    ASSERT_TRUE(toggleLock(page, QStringLiteral("1234")));
    ASSERT_TRUE(thermalSettings().lockPassword.isEmpty());
    // This has to undo the switch-on and not the locking or unlocking done since, so the test
    // relies on the passcode leaving no undo step of its own.
    press(Qt::CTRL | Qt::Key_Z);
    EXPECT_FALSE(thermalSettings().groupEnabled(uint32_t(-1))) << "the undo after the unlock";
    EXPECT_TRUE(status().isEmpty()) << qPrintable(status());

    // Locked again with the setting now off and its step waiting to be redone. Pushing a command
    // on a QUndoStack discards the undone ones, so the redo at the end also shows that toggling
    // the lock pushes nothing there.
    ASSERT_TRUE(toggleLock(page, QStringLiteral("1234")));
    press(Qt::CTRL | Qt::Key_Y);
    EXPECT_FALSE(thermalSettings().groupEnabled(uint32_t(-1))) << "the locked setting was redone";
    EXPECT_TRUE(status().contains(QStringLiteral("was not redone"))) << qPrintable(status());
    ASSERT_TRUE(toggleLock(page, QStringLiteral("1234")));
    press(Qt::CTRL | Qt::Key_Y);
    EXPECT_TRUE(thermalSettings().groupEnabled(uint32_t(-1))) << "the redo after the unlock";
}

// An MVR file with one "Beam Bar" of the shipped library patched at DMX address 513.
QByteArray addressedBeamBar()
{
    // Addresses here count on from 1 across universes of 512 channels, so 513 is channel 1 of the
    // second universe: 513 - 512 = 1. The import test finds the patched bar by that start address
    // of 1.
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><UserData/><Scene><Layers>"
        "<Layer name=\"None\" uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        "<Fixture name=\"Bar\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A2B\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{500,500,0}</Matrix>"
        "<GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode>"
        "<Addresses><Address break=\"0\">513</Address></Addresses>"
        "<FixtureID>40</FixtureID><UnitNumber>0</UnitNumber><FixtureTypeId>0</FixtureTypeId><CustomId>0</CustomId>"
        "</Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    // Only the scene description goes into the archive. The GDTF file it names is not included, so
    // the fixture type has to be found in the library.
    return MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
}

// Walks the whole import, from the hub dialog through the file prompt and the wizard, and then
// looks for the chosen protocol in the patch itself, since a combo box showing the choice doesn't
// prove it was used.
TEST_F(OperatorThermalLockTest, AnMvrImportPatchesWithTheProtocolPickedInTheRowsPage)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("bar.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, addressedBeamBar()));
    KelTest::ScriptedPrompts prompts;
    // The answer to the file prompt is set up before anything can ask for it; the last line of the
    // test checks that it was used.
    prompts.choose(file);

    // Both handlers are set up before the action is triggered, because the dialogs they drive
    // appear while it runs. Dereferencing hub and wizardRan afterwards tells whether each handler
    // had its turn.
    auto hub = whenShown<ImportExportDialog>([](ImportExportDialog *dialog) {
        QTest::mousePress(dialog->card(ImportExportDialog::ImportMvr), Qt::LeftButton);
    });
    QString picked;
    auto wizardRan = whenShown<MvrImportWizard>([&picked](MvrImportWizard *wizard) {
        wizard->next();
        auto *rows = qobject_cast<AddUpdateRemoveSwapPage *>(wizard->currentPage());
        // Rejecting closes the wizard so the test can go on and fail properly: picked stays empty
        // and the comparison below reports it.
        if (!rows) {
            wizard->reject();
            return;
        }
        QTableView *table = rows->table(MvrImport::Add);
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            // indexWidget() returns null for a cell without an open editor, so scanning the first
            // row finds the protocol column without knowing its position, and only if its editor
            // is already open. If the box has no such entry, findText() gives -1, the box is
            // cleared and picked ends up empty.
            auto *box = qobject_cast<QComboBox *>(table->indexWidget(table->model()->index(0, c)));
            if (box) {
                box->setCurrentIndex(box->findText(QStringLiteral("Art-Net")));
                picked = box->currentText();
            }
        }
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(trigger(window()->action(QStringLiteral("Import & Export"))));
    ASSERT_TRUE(*hub);
    ASSERT_TRUE(*wizardRan);
    EXPECT_EQ(picked, QStringLiteral("Art-Net")) << "the rows page shows its protocol editor open";

    bool found = false;
    for (auto controls = Archive::ArrayIterator<ShowObjects::ColourControl>(
             Archive::iterate(ShowObjects::COLOUR_CONTROL_ARRAY_ID));
         controls.next();) {
        const auto control = controls.current();
        // The bar is recognised by its start address within the universe and by controlling
        // fixtures; other controls in the show are passed over.
        if (control->startAddress != 1 || control->controlledArray != ShowObjects::FIXTURE_ARRAY_ID)
            continue;
        found = true;
        EXPECT_EQ(control->inputProtocol, int32_t(ShowObjects::Control::ArtNet));
    }
    EXPECT_TRUE(found) << "the imported bar is patched";
    EXPECT_TRUE(prompts.allAnswered());
}

// A partner's limit that reaches the program before the operator first opens the page (each
// show builds the page anew): the tab strip shows "Global" with the status icon the limit
// gave it, as it would had the page been open when the limit came.
TEST_F(OperatorThermalLockTest, APartnersLimitBeforeThePageIsFirstShownLeavesItsTabStripReadable)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    Thermal::ThermalManager *manager = Thermal::ThermalManager::instance();
    ASSERT_TRUE(manager);
    // Found without thermalPage(), which would show the page and spoil the condition under test.
    auto *page = window()->page(MainWindow::ThermalPage)->findChild<Page *>();
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->isVisible());
    // The show throttles globally with the peer as its partner, as a show saved so holds it.
    ASSERT_TRUE(ArchiveCommands::addThermalSyncIpAddress(dottedAddress(net->peerIp())));
    ASSERT_TRUE(ArchiveCommands::setThermalGroupEnabled({uint32_t(Thermal::kGlobalGroup)}, true));

    // The partner is another controller whose panels run hot.
    QProcess *peer = net->startInPeer(QStringLiteral(KEL_THERMAL_PEER),
                                      {QStringLiteral("--adapter"), net->peerLink(), QStringLiteral("--group"),
                                       QStringLiteral("Wall:2"), QStringLiteral("--mode"), QStringLiteral("global"),
                                       QStringLiteral("--partner"), net->controllerIp(), QStringLiteral("--speed"),
                                       QStringLiteral("20")});
    ASSERT_NE(peer, nullptr);
    // Set up as soon as the process is known to exist, so it is stopped however the test ends,
    // including at a failed assertion further down.
    const auto stopPeer = qScopeGuard([peer] { KelTest::NetworkNamespaces::stopProcess(peer); });
    // canReadLine() keeps the check from consuming half a line. Each poll takes one line and drops
    // it if it isn't the ready message, and the command below is written only after that message.
    ASSERT_TRUE(waitFor([peer] { return peer->canReadLine() && peer->readLine().startsWith("ready"); },
                        KelTest::kHangDeadlineMs));
    peer->write("temp * 90\n");
    ASSERT_TRUE(waitFor([&] { return manager->groupThrottle(Thermal::kGlobalGroup).status >= Thermal::Partial; },
                        KelTest::kHangDeadlineMs))
        << "the partner's limit did not arrive; status " << manager->groupThrottle(Thermal::kGlobalGroup).status;
    // Checked again after the waits: had the page been shown meanwhile, the rest would test the
    // ordinary case.
    ASSERT_FALSE(page->isVisible()) << "the limit came before the page was shown";
    // Kept from before the page is shown, so the icon is compared with the state the limit had
    // already produced. It is Partial or Full here, and that decides which indicator is expected.
    const int status = manager->groupThrottle(Thermal::kGlobalGroup).status;

    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
    QCoreApplication::processEvents();
    QTabBar *bar = page->tabBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->count(), 1);
    EXPECT_EQ(bar->tabText(0), QStringLiteral("Global"));
    const int icon = status == Thermal::Full ? Thermal::ThermalIcons::kFullIndicator
                                             : Thermal::ThermalIcons::kPartialIndicator;
    // QIcon has no comparison operator, so both icons are rendered at the tab bar's icon size and
    // compared as images.
    EXPECT_EQ(bar->tabIcon(0).pixmap(bar->iconSize()).toImage(),
              Icons::icon(icon).pixmap(bar->iconSize()).toImage())
        << "status " << status;
    // What the operator sees: the strip is laid out for the tab it holds.
    const QRect tab = bar->tabRect(0);
    // Text and icon can be right on a strip that was never given a usable size. The tab must
    // therefore have an area and lie wholly inside the bar: a tab 30 high in a bar 10 high would
    // fail.
    EXPECT_TRUE(!tab.isEmpty() && bar->rect().contains(tab))
        << "tab strip " << bar->width() << "x" << bar->height() << ", its tab " << tab.width() << "x" << tab.height();
}

} // namespace
} // namespace Operator
