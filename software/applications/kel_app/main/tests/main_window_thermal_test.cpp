// The Thermal Throttling page as the window wires it: it hears the show's changes made
// elsewhere, its lock holds whatever asks, and the Setup page's side-panel stack follows the
// selection and the status-bar toggle.

#include "kel_app/main/tests/main_window_fixture.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/widgets/dialogs/password_dialog.h"
#include "kel_app/gui_common/widgets/password_edit.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"

#include "show_objects/objects/thermal/user_thermal_settings.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>

using namespace MainWindowTesting;
using Page = Thermal::ThermalThrottlingPage;

namespace {

// Each test here starts on a show that already holds a committed thermal settings object, with the
// window switched to the thermal view. Tests act through real clicks, typed keys or the archive
// commands, then compare two sides: what the widgets show and what the committed settings hold.
// The helpers look up the page, the dialog and the settings afresh on every call, so a test sees
// the state after its last step. SetUp must commit the settings before it reopens the show, and
// the base class's SetUp has to run before either.
class MainWindowThermalTest : public MainWindowEditTest
{
protected:
    void SetUp() override
    {
        MainWindowEditTest::SetUp();
        {
            // The inner block ends the change context before the show is closed below.
            Archive::ChangeContext context;
            Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId,
                               Archive::ObjectPtr(std::make_unique<ShowObjects::UserThermalSettings>()));
            context.commit();
        }
        // The pages are built for the show as it opens.
        closeShow();
        openShow();
        window()->viewAction(MainWindow::ThermalThrottling)->trigger();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early but TearDown still runs, so a passcode dialog
        // may be open here. It is rejected before the base class cleans up.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<PasswordDialog *>(top))
                dialog->reject();
        }
        MainWindowThermalTest::window()->viewAction(MainWindow::Setup)->trigger();
        MainWindowEditTest::TearDown();
    }
    static MainWindow *window() { return MainWindowTesting::window(); }
    // findChild gives null when the page holds no such widget, which is why tests assert on this
    // before using it.
    Page *page() const { return window()->page(MainWindow::ThermalPage)->findChild<Page *>(); }
    // Returns a copy of the committed object, so a value kept by a test does not follow later
    // changes; call again after each step.
    ShowObjects::UserThermalSettings settings() const
    {
        return *committed<ShowObjects::UserThermalSettings>(ShowObjects::SINGLETON_ARRAY_ID,
                                                            ShowObjects::UserThermalSettingsId);
    }
    // The passcode dialog the lock button opened, answered as the operator would.
    PasswordDialog *passcodeDialog() const
    {
        // Hidden dialogs are skipped because a closed one can stay among the top-level widgets
        // until it is deleted. Null therefore means that none is on screen.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<PasswordDialog *>(top); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // Labels come in tab order, so comparing the whole list also checks the number of tabs.
    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < page()->tabBar()->count(); ++i)
            texts << page()->tabBar()->tabText(i);
        return texts;
    }
};

TEST_F(MainWindowThermalTest, ThePageHearsModeAndGroupChangesMadeElsewhere)
{
    const uint32_t a = addFixture(1, {0, 0});
    const uint32_t b = addFixture(2, {400, 0});
    // The mode is still global here, so the new group adds no tab of its own.
    const uint32_t group = addGroup({a, b}, QStringLiteral("Left"));
    ASSERT_TRUE(page());
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Global")});

    QTest::mouseClick(page()->button(Page::GroupThrottling), Qt::LeftButton);
    EXPECT_EQ(settings().mode, ShowObjects::UserThermalSettings::GroupThrottling);
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Left")}) << "the mode shows at once";

    // Renamed elsewhere (the operator case renames it on the Setup page), the tab follows.
    ASSERT_TRUE(ArchiveCommands::setGroupName(SmallShow::ids(ShowObjects::MAX_N_GROUPS, {group}), QStringLiteral("Stage Left")));
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Stage Left")});

    // Undo brings the old name back there too, and a deleted group takes its tab away.
    ArchiveCommands::undo();
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Left")});
    // Undo runs backwards: the first step took back the rename, this one takes back the click on
    // the mode button. The group still exists, so the Global tab returns because of the mode
    // alone.
    ArchiveCommands::undo();
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Global")}) << "the mode change undone";
}

TEST_F(MainWindowThermalTest, ALockedPageRefusesEverySettingAndANewPasscodeWithoutTheOld)
{
    ASSERT_TRUE(page());
    QTest::mouseClick(page()->lockButton(), Qt::LeftButton);
    PasswordDialog *dialog = passcodeDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isEnterMode()) << "a new passcode";
    QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("1234"));
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(settings().lockPasswordMatches(QStringLiteral("1234")));

    // The page knows it is locked.
    EXPECT_EQ(page()->lockButton()->toolTip(), QStringLiteral("Unlock thermal throttling control"));
    for (int b : {Page::GroupThrottling, Page::ThermalPartners, Page::AllToDefault, Page::TurnOn})
        EXPECT_FALSE(page()->button(b)->isEnabled()) << b;
    QTest::mouseClick(page()->button(Page::GroupThrottling), Qt::LeftButton);
    EXPECT_EQ(settings().mode, ShowObjects::UserThermalSettings::GlobalThrottling);

    // Whatever calls them, the commands refuse.
    EXPECT_FALSE(ArchiveCommands::setThermalMode(ShowObjects::UserThermalSettings::GroupThrottling));
    EXPECT_FALSE(ArchiveCommands::setThermalGroupEnabled({uint32_t(-1)}, true));
    EXPECT_FALSE(ArchiveCommands::setThermalPasscode(QStringLiteral("9999")));
    // A command could return false and still have written something, so the stored mode and
    // passcode are read again.
    EXPECT_EQ(settings().mode, ShowObjects::UserThermalSettings::GlobalThrottling);
    EXPECT_TRUE(settings().lockPasswordMatches(QStringLiteral("1234")));

    // A second click asks for the old passcode; a new one does not pass.
    QTest::mouseClick(page()->lockButton(), Qt::LeftButton);
    dialog = passcodeDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isEnterMode());
    QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("9999"));
    QTest::keyClick(dialog->entry()->lineEdit(), Qt::Key_Return);
    // The test accepts either outcome of a wrong passcode, a dialog that closes or one that stays.
    // One that stays must be rejected, or the next lookup could return it with 9999 still typed
    // in.
    dialog = passcodeDialog();
    if (dialog)
        dialog->reject();
    EXPECT_TRUE(settings().lockPasswordMatches(QStringLiteral("1234")));
    EXPECT_FALSE(settings().lockPasswordMatches(QStringLiteral("9999")));

    // The old passcode unlocks, and the page knows that too.
    QTest::mouseClick(page()->lockButton(), Qt::LeftButton);
    dialog = passcodeDialog();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("1234"));
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    // An empty stored passcode is the unlocked state.
    EXPECT_TRUE(settings().lockPassword.isEmpty());
    EXPECT_TRUE(page()->button(Page::GroupThrottling)->isEnabled());
}

TEST_F(MainWindowThermalTest, TheSidePanelFollowsTheSelectionAndTheStatusBarToggle)
{
    window()->viewAction(MainWindow::Setup)->trigger();
    auto *stack = window()->page(MainWindow::SetupPage)->findChild<QStackedWidget *>(QStringLiteral("sidePanelStack"));
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isHidden());
    const uint32_t fixture = addFixture(1, {0, 0});
    select({fixture});
    // isHidden tells whether the stack itself was hidden, whereas isVisible would also depend on
    // its parents being shown.
    ASSERT_FALSE(stack->isHidden());
    EXPECT_TRUE(qobject_cast<FixturePropertiesWidget *>(stack->currentWidget()));

    QToolButton *toggle = window()->sidePanelToggle();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(stack->isHidden()) << "the toggle hides the side panel";
    // The fixture is already selected, so clearing first makes the next select a real change.
    KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
    select({fixture});
    EXPECT_TRUE(stack->isHidden()) << "and a new selection does not bring it back";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(stack->isHidden());
    EXPECT_TRUE(qobject_cast<FixturePropertiesWidget *>(stack->currentWidget()));
    // The toggle is back on at this point, so only the empty selection can hide the stack.
    KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
    EXPECT_TRUE(stack->isHidden()) << "nothing selected, nothing to edit";
}

} // namespace
