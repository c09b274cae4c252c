// The screen lock as the operator meets it: locking leaves the Setup page properly, so quick
// addressing stops and the devices it lit go dark; a show saved locked shows its Setup plan
// zoomed to fit once it is unlocked; the wheel over a focused slider asks for the passcode and
// changes nothing at the wall.

#include "composed_program.h"
#include "operator_mouse.h"
#include "operator_wall_curves.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/gui_common/widgets/password_edit.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/device_setup/quick_addressing_tool.h"
#include "kel_app/widgets/device_setup/quick_addressing_widget.h"
#include "kel_app/widgets/dialogs/password_dialog.h"

#include "input/pylon_slider.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "network/network_namespaces.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace Operator {
// Named, as another file of the test program has a chain of its own under the same names.
namespace ScreenLockCases {
namespace {

const char kUnit[] = "02:00:00:00:0d:01";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0D, 0x01};

// A bridge cabled to a chain of three "Tile 500" panels that no fixture of the show drives:
// their numbers (33 to 35) are not the show's, so quick addressing has all three to address.
// Each reports the type's test pattern (5) and its brightness (6), which the lights are.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0d:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [1, 1, 1], "port": 21, "linkA": "0x200", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x201", "linkB": "0x200",
          "features": { "0": "0021", "5": "00", "6": "0000" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 21, "linkA": "0x202", "linkB": "0x201",
          "features": { "0": "0022", "5": "00", "6": "0000" } },
        { "typeKey": [1, 10, 1], "flags": 3, "port": 5, "linkB": "0x202",
          "features": { "0": "0023", "5": "00", "6": "0000" } }
      ] }
  ]
})";

// The type's test pattern values, from its library entry.
const QString kPatternNone = QStringLiteral("00");
const QString kPatternWhite = QStringLiteral("01");
const QString kPatternOutline = QStringLiteral("02");

NodeAddress panel(uint8_t index)
{
    return NodeAddress(kUnitMac, index, index);
}

// The test pattern feature a panel holds, as the emulator reports its state.
QString patternOf(EmulatedDevices &devices, int index)
{
    QStringList output;
    if (!devices.command(QStringLiteral("state %1 %2").arg(kUnit).arg(index), &output))
        return QStringLiteral("no state");
    const QRegularExpression pattern(QStringLiteral("features=(?:\\S*,)?5:([0-9a-f]+)"));
    for (const QString &line : output) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QStringLiteral("none in: ") + output.join(QLatin1Char('|'));
}

// The three panels' test patterns once they equal `expected` (or as they are when time is up).
std::vector<QString> waitForPatterns(EmulatedDevices &devices, const std::vector<QString> &expected)
{
    std::vector<QString> seen;
    waitFor(
        [&] {
            seen = {patternOf(devices, 1), patternOf(devices, 2), patternOf(devices, 3)};
            return seen == expected;
        }, KelTest::kHangDeadlineMs);
    return seen;
}

// Types `digits` into the next passcode dialog that shows and presses OK, from the event loop
// (the dialog runs its own); the flag says it ran.
std::shared_ptr<bool> answerPasscode(const QString &digits)
{
    return whenShown<PasswordDialog>([digits](PasswordDialog *dialog) {
        QTest::keyClicks(dialog->entry()->lineEdit(), digits);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
}

// The working preset's brightness, as the show holds it.
int showBrightness()
{
    const auto preset =
        Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? int(preset->getGlobalProperties()->maxBrightness) : -1;
}

bool waitForPanels(NodeController *controller)
{
    return waitFor(
        [controller] {
            for (uint8_t index : {1, 2, 3}) {
                if (controller->nodeObjectId(panel(index)) < 0)
                    return false;
            }
            return true;
        }, KelTest::kHangDeadlineMs);
}

class OperatorScreenLockTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        while (auto *dialog = shownTopLevel<PasswordDialog>())
            dialog->reject();
        OperatorTest::TearDown();
    }
};

// Quick addressing lights the panel being addressed and outlines the others; the Lock action
// leaves the Setup page as a change of View does: the run stops and every panel goes dark.
TEST_F(OperatorScreenLockTest, LockingStopsQuickAddressing)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnits)) << qPrintable(devices.error());
    NodeController *controller = program().nodeController();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(waitForPanels(controller)) << "the panels were not found";

    MainWindow *w = window();
    QAction *quick = findAction(w, QStringLiteral("Quick Addressing Tool"));
    ASSERT_TRUE(waitFor([quick] { return quick && quick->isEnabled(); })) << "Quick Addressing is not offered";
    ASSERT_TRUE(trigger(quick));
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool && tool->isRunning()) << "quick addressing found nothing to address";
    EXPECT_EQ(tool->currentDevice().value(), panel(1).value());
    EXPECT_EQ(setupScene(w)->mode(), int(KELPlanScene::QuickAddressingMode));
    EXPECT_EQ(waitForPatterns(devices, {kPatternWhite, kPatternOutline, kPatternOutline}),
              (std::vector<QString>{kPatternWhite, kPatternOutline, kPatternOutline}))
        << "the panel being addressed is lit, the ones waiting outlined";
    // The program learns what the panels show from their acknowledgements; until then it takes
    // them to show what they reported before (the clearing write would be dropped as unchanged).
    ASSERT_TRUE(waitFor(
        [&] {
            const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID,
                                                                    uint32_t(controller->nodeObjectId(panel(1))));
            return node && node->featureValue(5, false) == QByteArray(1, '\x01');
        }, KelTest::kHangDeadlineMs))
        << "the panels did not acknowledge their patterns";

    const auto locked = answerPasscode(QStringLiteral("4321"));
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Lock"))));
    ASSERT_TRUE(*locked) << "the Lock action asked for no passcode";
    ASSERT_TRUE(w->isLocked());

    EXPECT_FALSE(tool->isRunning());
    EXPECT_FALSE(w->quickAddressingActive());
    EXPECT_TRUE(tool->pendingDevices().isEmpty());
    EXPECT_NE(setupScene(w)->mode(), int(KELPlanScene::QuickAddressingMode));
    EXPECT_EQ(waitForPatterns(devices, {kPatternNone, kPatternNone, kPatternNone}),
              (std::vector<QString>{kPatternNone, kPatternNone, kPatternNone}))
        << "the panels still show quick addressing behind the lock";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// Leaving the Setup page at once, before any panel has acknowledged the pattern it was asked to
// show: the program still takes the panels to show None, yet the clearing writes must reach them.
TEST_F(OperatorScreenLockTest, LeavingSetupBeforeThePanelsAcknowledgeStillDarkensThem)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(kUnits)) << qPrintable(devices.error());
    ASSERT_TRUE(program().nodeController());
    ASSERT_TRUE(waitForPanels(program().nodeController())) << "the panels were not found";

    MainWindow *w = window();
    QAction *quick = findAction(w, QStringLiteral("Quick Addressing Tool"));
    ASSERT_TRUE(waitFor([quick] { return quick && quick->isEnabled(); })) << "Quick Addressing is not offered";
    // No events in between: no acknowledgement can arrive before the View changes.
    quick->trigger();
    QuickAddressingTool *tool = w->quickAddressingTool();
    ASSERT_TRUE(tool && tool->isRunning()) << "quick addressing found nothing to address";
    w->viewAction(MainWindow::Live)->trigger();
    EXPECT_FALSE(tool->isRunning());

    EXPECT_EQ(waitForPatterns(devices, {kPatternNone, kPatternNone, kPatternNone}),
              (std::vector<QString>{kPatternNone, kPatternNone, kPatternNone}))
        << "the panels stay lit after quick addressing stopped";
    devices.peer().command(QStringLiteral("quit"), nullptr, 200);
}

// The full-scale show of plan_tool is saved locked (passcode 1234), so it opens on the Live
// page and the window may change its size before anyone sees the Setup page; unlocked, the
// Setup page shows its whole workspace, zoomed to fit its plan as it is then, where the shared
// zoom had been left at 100 %.
TEST_F(OperatorScreenLockTest, AShowSavedLockedShowsItsSetupPlanFittedOnceUnlocked)
{
    MainWindow *w = window();
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Reset Zoom (Ctrl+0)"))));
    ASSERT_EQ(setupView(w)->transformController()->zoom(), 100u);

    const QString path = program().showFolder() + QStringLiteral("/full_scale.t6show");
    const KelTest::CommandResult made = KelTest::runCommand(QStringLiteral(KEL_PLAN_TOOL),
                                                            {QStringLiteral("make-show"), path}, 60000,
                                                            [] { QCoreApplication::processEvents(); });
    ASSERT_EQ(made.code, 0) << qPrintable(made.output);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(waitFor([w] { return w->isLocked(); }));
    ASSERT_EQ(w->currentView(), MainWindow::Live);
    settle(200);
    // The window takes another size while the show is locked (a desktop maximises the window
    // after the show opened). It grows: an earlier case may have left it at its smallest.
    const QSize opened = w->size();
    const std::shared_ptr<void> restore(nullptr, [w, opened](void *) { w->resize(opened); });
    w->resize(opened.width() * 5 / 4, opened.height() * 5 / 4);
    ASSERT_TRUE(waitFor([w, opened] { return w->width() > opened.width(); }))
        << "opened " << opened.width() << "x" << opened.height() << ", now " << w->width() << "x" << w->height();
    settle(200);

    // Any input asks for the passcode.
    const auto unlocked = answerPasscode(QStringLiteral("1234"));
    QTest::keyClick(w, Qt::Key_Space);
    ASSERT_TRUE(*unlocked) << "a key on the locked window asked for no passcode";
    ASSERT_TRUE(waitFor([w] { return !w->isLocked(); }));
    ASSERT_EQ(w->currentView(), MainWindow::Setup);

    KelPlanView *view = setupView(w);
    ASSERT_TRUE(view && setupScene(w));
    ASSERT_TRUE(waitFor([view] { return view->isVisible() && view->viewport()->width() > 100; }));
    settle(100);
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    const QRectF workspace = setupScene(w)->workspaceRect();
    EXPECT_TRUE(shown.contains(workspace)) << "the plan shows " << shown.width() << " x " << shown.height()
                                           << " mm of a " << workspace.width() << " x " << workspace.height()
                                           << " mm workspace";
    EXPECT_GT(workspace.width() / shown.width(), 0.5) << "the workspace is lost in a corner of the plan";
    EXPECT_NE(view->transformController()->zoom(), 100u);
}

// Return confirms a new passcode in the dialog; the key's release reaches the window only once
// the dialog has gone and the screen is locked. The lock holds without asking for the passcode
// at once; the next press asks for it as before.
TEST_F(OperatorScreenLockTest, ReturnConfirmingANewPasscodeDoesNotAskToUnlock)
{
    MainWindow *w = window();
    const auto locked = whenShown<PasswordDialog>([](PasswordDialog *dialog) {
        QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("2468"));
        QTest::keyPress(dialog->entry()->lineEdit(), Qt::Key_Return);
    });
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Lock"))));
    ASSERT_TRUE(*locked) << "the Lock action asked for no passcode";
    ASSERT_TRUE(w->isLocked()) << "Return did not confirm the new passcode";

    // Any unlock dialog that opens is answered with the passcode, so that none stays open.
    int unlockAsked = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&unlockAsked] {
        if (PasswordDialog *dialog = shownTopLevel<PasswordDialog>()) {
            ++unlockAsked;
            QTest::keyClicks(dialog->entry()->lineEdit(), QStringLiteral("2468"));
            dialog->buttons()->button(QDialogButtonBox::Ok)->click();
        }
    });
    answer.start(10);
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QTest::keyRelease(focus, Qt::Key_Return);
    settle(300);
    EXPECT_EQ(unlockAsked, 0) << "the release of Return asked for the passcode";
    EXPECT_TRUE(w->isLocked());

    QTest::keyClick(w, Qt::Key_Space);
    ASSERT_TRUE(waitFor([w] { return !w->isLocked(); })) << "a key on the locked window did not unlock it";
    EXPECT_EQ(unlockAsked, 1);
}

// The operator sets the brightness to 80 with the Live page's slider, which keeps the focus,
// and locks the screen; the focus comes back to the slider once the passcode dialog has gone.
// Each of ten turns of the wheel over the slider opens the unlock dialog, which the operator
// leaves to time out: the screen stays locked, the show keeps 80 % and so do the devices.
TEST_F(OperatorScreenLockTest, TheWheelOnALockedScreenAsksForThePasscodeAndChangesNothing)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    MainWindow *w = window();
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::Live)));
    w->show();
    QApplication::setActiveWindow(w);
    auto *panel = w->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    PylonSlider *slider = panel->content()->brightnessSlider();
    ASSERT_TRUE(waitFor([slider] { return slider->isVisible() && slider->width() > 50; }))
        << "the Live page shows no brightness slider";

    // The slider takes the focus from the keyboard (Shift+Tab from the spin box beside it); its
    // keys move it to 80.
    QSpinBox *spin = panel->content()->brightnessSpinBox();
    click(spin, spin->rect().center());
    for (int key = 0; key < 20 && !slider->hasFocus() && QApplication::focusWidget(); ++key)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(slider->hasFocus()) << "Shift+Tab did not reach the slider";
    for (int key = 0; key < 100 && slider->value() != 80; ++key)
        QTest::keyClick(slider, slider->value() > 80 ? Qt::Key_Left : Qt::Key_Right);
    ASSERT_TRUE(waitFor([] { return showBrightness() == 80; })) << "the show's brightness is " << showBrightness();
    ASSERT_TRUE(allDevicesAt(devices, 65535 * 80 / 100));

    const auto locked = answerPasscode(QStringLiteral("4321"));
    ASSERT_TRUE(trigger(findAction(w, QStringLiteral("Lock"))));
    ASSERT_TRUE(*locked) << "the Lock action asked for no passcode";
    ASSERT_TRUE(w->isLocked());
    ASSERT_TRUE(waitFor([slider] { return slider->hasFocus(); })) << "the focus did not come back to the slider";

    // Each unlock dialog is left alone until it times out, as if all of its time had passed.
    int unlockAsked = 0;
    QTimer leave;
    QObject::connect(&leave, &QTimer::timeout, [&unlockAsked] {
        PasswordDialog *dialog = shownTopLevel<PasswordDialog>();
        if (dialog && dialog->inactivityTimer()->isActive()
            && dialog->inactivityTimer()->interval() == PasswordDialog::kInactivityTimeoutMs) {
            ++unlockAsked;
            dialog->inactivityTimer()->start(1);
        }
    });
    leave.start(10);
    for (int turn = 0; turn < 10; ++turn)
        wheelAt(w, slider->mapTo(w, slider->rect().center()), -120);
    // Longer than the panel takes to commit a change and send it on.
    settle(5 * PanelSettingsInternalWidget::kCommitIntervalMs);
    leave.stop();

    EXPECT_EQ(unlockAsked, 10) << "not every turn of the wheel asked for the passcode";
    EXPECT_TRUE(w->isLocked());
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(showBrightness(), 80);
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 80 / 100));
}

} // namespace
} // namespace ScreenLockCases
} // namespace Operator
