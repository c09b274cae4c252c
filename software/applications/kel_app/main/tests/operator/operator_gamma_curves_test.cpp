// Gamma curves as the operator meets them on the wall: a preset that named a curve since
// deleted, recalled or opened with the show, still brings brightness and gamma to the devices,
// and a power dragged, typed or turned in the curve editor reaches them while the editor is
// open. The curves are read where they end, at the emulated devices.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_mouse.h"
#include "operator_wall_curves.h"
#include "support/hang_deadline.h"

#include "kel_app/widgets/device_setup/gamma_curve_editor.h"
#include "widgets/blankable_spinbox.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "kel_app/widgets/video_input/presets_widget.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;

// A linked curve of this power at full brightness, as the devices hold it: the middle point
// is the last one times 0.5 to the power, within a hundredth of the range.
std::function<bool(const CurvePoints &)> linkedCurveOf(double power)
{
    return [power](const CurvePoints &curve) {
        return curve.last == 65535 && std::abs(curve.middle - 65535 * std::pow(0.5, power)) < 655;
    };
}

uint32_t namedCurve(uint32_t preset)
{
    const auto found = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset);
    return found && found->getGlobalProperties() ? found->getGlobalProperties()->gammaCurve : 0xFFFFFFFFu;
}

// The show at `path` written again with its working preset naming `curve`, as a show saved
// while that curve existed names it.
::testing::AssertionResult nameCurveInShow(const QString &path, uint32_t curve)
{
    static const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::clearDatabase(database);
    try {
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(database).open(request);
        Archive::ChangeContext context(database);
        const auto preset = Archive::objectCast<CapturePreset>(
            Archive::modifyObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database));
        if (!preset || !preset->getGlobalProperties())
            return ::testing::AssertionFailure() << "the show's working preset has no global part";
        ShowObjects::GlobalScreenProperties global = *preset->getGlobalProperties();
        global.gammaCurve = curve;
        preset->setGlobalProperties(global);
        context.commit();
        Archive::getDatabase(database).saveTo(path, Archive::ShowFileVersion, 1, 1, true);
    } catch (const std::exception &e) {
        Archive::clearDatabase(database);
        return ::testing::AssertionFailure() << e.what();
    }
    Archive::clearDatabase(database);
    return ::testing::AssertionSuccess();
}

class OperatorGammaCurvesTest : public OperatorTest
{
protected:
    PanelSettingsInternalWidget *globalSettings() const
    {
        auto *panel = window()->findChild<PanelSettingsWidget *>();
        return panel ? panel->content() : nullptr;
    }

    // Edit Curves, then `act` in the curve editor, which Escape closes.
    void inCurveEditor(const std::function<void(GammaCurveEditor *)> &act)
    {
        ModalScript script;
        script.when<GammaCurveEditor>([act](GammaCurveEditor *editor) {
            act(editor);
            QTest::keyClick(editor, Qt::Key_Escape);
        });
        QPushButton *edit = globalSettings()->editCurvesButton();
        click(edit, edit->rect().center());
        ASSERT_TRUE(waitFor([&] { return script.done(); })) << "the curve editor did not open";
        settle(50);
    }
};

// Edit Curves > New, record preset 4 with the global screen settings, Edit Curves > Delete,
// recall preset 4, type 40 into Brightness: the wall goes to 40 % on curve 0.
TEST_F(OperatorGammaCurvesTest, ARecalledPresetOfADeletedCurveBringsBrightnessToTheWall)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    // Presets are recorded in the Video Input view; the global screen settings show beside them.
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);

    uint32_t created = 0;
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([](GammaCurveEditor *editor) { editor->newButton()->click(); }));
    created = namedCurve(0);
    ASSERT_NE(created, 0u) << "New did not make the new curve the edit preset's";
    ASSERT_EQ(settings->gammaCombo()->currentText(), QStringLiteral("Gamma Curve 1"));

    auto *presets = window()->findChild<PresetsWidget *>();
    ASSERT_TRUE(presets && presets->button(4));
    // Only "Global Screen Settings" ticked.
    ASSERT_NO_FATAL_FAILURE(recordPreset(presets->button(4), [](int part) { return part == 0; }));
    ASSERT_EQ(namedCurve(4), created) << "preset 4 did not record the curve";

    ASSERT_NO_FATAL_FAILURE(inCurveEditor([](GammaCurveEditor *editor) { editor->deleteButton()->click(); }));
    ASSERT_FALSE(Archive::getObject(ShowObjects::GAMMA_ARRAY_ID, created)) << "the curve was not deleted";
    EXPECT_EQ(namedCurve(0), 0u);
    EXPECT_EQ(namedCurve(4), 0u) << "the stored preset still names the deleted curve";
    // Undo on the tool bar gives both presets their curve back; Redo deletes it again.
    ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z))));
    EXPECT_TRUE(Archive::getObject(ShowObjects::GAMMA_ARRAY_ID, created));
    EXPECT_EQ(namedCurve(0), created);
    EXPECT_EQ(namedCurve(4), created);
    ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Y))));
    EXPECT_EQ(namedCurve(4), 0u);

    QPushButton *recall = presets->button(4)->pushButton();
    click(recall, recall->rect().center());
    ASSERT_TRUE(waitFor([] {
        const auto active = Archive::getObject<ShowObjects::ActivePresetInfo>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                              ShowObjects::ActivePresetInfoId);
        return active && active->globalPropsPresetId == 4;
    })) << "preset 4 was not recalled";
    settle(50);
    EXPECT_EQ(settings->gammaCombo()->currentText(), QStringLiteral("Default")) << "the Gamma box shows no curve";

    DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("40"));
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 40 / 100));
}

// A show whose working preset names a curve it does not hold opens onto curve 0, and brightness
// typed in reaches the devices.
TEST_F(OperatorGammaCurvesTest, AShowNamingAMissingCurveOpensOntoCurveZero)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const QString path = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(nameCurveInShow(path, 9));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_EQ(namedCurve(0), 9u);
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    EXPECT_TRUE(allDevicesAt(devices, 65535));
    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->gammaCombo()->currentText(), QStringLiteral("Default")) << "the Gamma box shows no curve";

    DeviceCells::typeOver(settings->brightnessSpinBox(), QStringLiteral("40"));
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 40 / 100));
}

// Edit Curves > New gives the wall a linked curve at 2.2; the operator drags its Red slider to
// the left end (0.5) and leaves the editor open. The real timer commits the drag as one step a
// moment after it, the devices take the new curve, and the editor opened again reads 0.5.
TEST_F(OperatorGammaCurvesTest, ADraggedPowerReachesTheDevicesWithTheEditorOpen)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([](GammaCurveEditor *editor) { editor->newButton()->click(); }));
    const uint32_t curve = namedCurve(0);
    ASSERT_NE(curve, 0u) << "New did not make the new curve the wall's";
    ASSERT_TRUE(allDevicesHold(devices, linkedCurveOf(2.2), QStringLiteral("the new curve at 2.2")));

    QUndoStack *undo = window()->undoStack();
    const int steps = undo->count();
    bool linked = false;
    double dragged = 0;
    int stepsWhileOpen = -1;
    ::testing::AssertionResult atTheDevices = ::testing::AssertionFailure() << "the editor did not open";
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([&](GammaCurveEditor *editor) {
        linked = editor->linkedCheckBox()->isChecked();
        QSlider *red = editor->slider(0);
        drag(red, sliderHandleCentre(red), QPoint(0, red->height() / 2));
        dragged = editor->spinBox(0)->value();
        atTheDevices = allDevicesHold(devices, linkedCurveOf(0.5), QStringLiteral("the dragged curve at 0.5"));
        stepsWhileOpen = undo->count() - steps;
    }));
    ASSERT_TRUE(linked) << "the new curve is not linked";
    ASSERT_EQ(dragged, 0.5) << "the drag did not take the linked Red slider to its left end";
    EXPECT_TRUE(atTheDevices) << "with the editor still open";
    EXPECT_EQ(stepsWhileOpen, 1) << "the drag is not one undoable step";

    const auto stored = Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, curve);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->redPower, 0.5);
    EXPECT_EQ(stored->bluePower, 0.5) << "the linked powers were not all stored";
    double reopened = 0;
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([&](GammaCurveEditor *editor) { reopened = editor->spinBox(0)->value(); }));
    EXPECT_EQ(reopened, 0.5) << "the editor opened again reads another power";
}

// A new linked curve at 2.2. In the open editor the operator selects the Red box's text, types
// "3.4" at a person's pace and presses Return: the box keeps "3.4" and the wall gets the 3.4
// shape. Then the Green slider is dragged slowly to its left end, pausing 100 ms at each of six
// points: the wall follows to 0.5, and the typed value and the drag are one undo step each.
TEST_F(OperatorGammaCurvesTest, ATypedLinkedPowerAndASlowDragReachTheDevicesAsOneStepEach)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([](GammaCurveEditor *editor) { editor->newButton()->click(); }));
    ASSERT_TRUE(allDevicesHold(devices, linkedCurveOf(2.2), QStringLiteral("the new curve at 2.2")));

    QUndoStack *undo = window()->undoStack();
    const int steps = undo->count();
    QString shown;
    ::testing::AssertionResult typedAtTheDevices = ::testing::AssertionFailure() << "the editor did not open";
    ::testing::AssertionResult draggedAtTheDevices = ::testing::AssertionFailure() << "the editor did not open";
    int stepsAfterTyping = -1;
    int stepsAfterDrag = -1;
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([&](GammaCurveEditor *editor) {
        ASSERT_TRUE(editor->linkedCheckBox()->isChecked()) << "the new curve is not linked";
        QAbstractSpinBox *red = editor->spinBox(0);
        editor->activateWindow();
        QApplication::setActiveWindow(editor);
        red->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(red, Qt::Key_A, Qt::ControlModifier, 100);
        for (const char key : {'3', '.', '4'})
            QTest::keyClick(red, key, Qt::NoModifier, 100);
        QTest::keyClick(red, Qt::Key_Return, Qt::NoModifier, 100);
        shown = red->text();
        typedAtTheDevices = allDevicesHold(devices, linkedCurveOf(3.4), QStringLiteral("the typed curve at 3.4"));
        stepsAfterTyping = undo->count() - steps;

        QSlider *green = editor->slider(1);
        const QPoint from = sliderHandleCentre(green);
        const QPoint to(0, green->height() / 2);
        QTest::mousePress(green, Qt::LeftButton, Qt::NoModifier, from);
        constexpr int kPoints = 6;
        for (int point = 1; point <= kPoints; ++point) {
            const QPoint at = from + (to - from) * point / kPoints;
            QMouseEvent move(QEvent::MouseMove, at, green->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(green, &move);
            settle(100);
        }
        QTest::mouseRelease(green, Qt::LeftButton, Qt::NoModifier, to);
        draggedAtTheDevices = allDevicesHold(devices, linkedCurveOf(0.5), QStringLiteral("the dragged curve at 0.5"));
        settle(2 * GammaCurveEditor::kCommitDelayMs);
        stepsAfterDrag = undo->count() - steps;
    }));
    EXPECT_EQ(shown, QStringLiteral("3.4")) << "the box being typed in was written over";
    EXPECT_TRUE(typedAtTheDevices);
    EXPECT_EQ(stepsAfterTyping, 1) << "the typed value is not one undoable step";
    EXPECT_TRUE(draggedAtTheDevices);
    EXPECT_EQ(stepsAfterDrag, 2) << "the slow drag is not one undoable step";
}

// A new linked curve at 2.2. In the open editor the operator types " Stage" after its name,
// spins the wheel three notches down over the Green slider, 30 ms a notch, and presses Return
// in the name field as the spin ends. The spin (2.2 down to 1.3) and the rename are a step
// each: the show, the devices and the editor agree on 1.3, nothing is refused in the log, and
// Ctrl+Z and Ctrl+Y in the editor walk no history.
TEST_F(OperatorGammaCurvesTest, APowerSpunJustBeforeARenameReachesTheShowAndTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Live)));
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([](GammaCurveEditor *editor) { editor->newButton()->click(); }));
    const uint32_t curve = namedCurve(0);
    ASSERT_NE(curve, 0u) << "New did not make the new curve the wall's";
    ASSERT_TRUE(allDevicesHold(devices, linkedCurveOf(2.2), QStringLiteral("the new curve at 2.2")));
    const QString name = Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, curve)->userName;

    QUndoStack *undo = window()->undoStack();
    const int steps = undo->count();
    RecordedLines log;
    double shown = 0;
    int stepsWhileOpen = -1;
    ASSERT_NO_FATAL_FAILURE(inCurveEditor([&](GammaCurveEditor *editor) {
        ASSERT_TRUE(editor->linkedCheckBox()->isChecked()) << "the new curve is not linked";
        editor->activateWindow();
        QApplication::setActiveWindow(editor);
        QLineEdit *field = editor->nameEdit();
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_End, Qt::NoModifier, 100);
        QTest::keyClicks(field, QStringLiteral(" Stage"), Qt::NoModifier, 100);
        QSlider *green = editor->slider(1);
        const QPoint over = green->rect().center();
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent wheel(over, green->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(green, &wheel);
            QTest::qWait(30);
        }
        ASSERT_EQ(QApplication::focusWidget(), field) << "the wheel took the focus from the name";
        QTest::keyClick(field, Qt::Key_Return);
        settle(2 * GammaCurveEditor::kCommitDelayMs);
        for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
            sendKeys(editor, keys);
            settle(100);
        }
        shown = editor->spinBox(1)->value();
        stepsWhileOpen = undo->count() - steps;
    }));
    EXPECT_EQ(shown, 1.3) << "the wheel did not take the linked Green slider three notches down";
    const auto stored = Archive::getObject<ShowObjects::GammaSetting>(ShowObjects::GAMMA_ARRAY_ID, curve);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userName, name + QStringLiteral(" Stage"));
    EXPECT_EQ(stored->redPower, 1.3) << "the show lost the spun power";
    EXPECT_EQ(stored->greenPower, 1.3);
    EXPECT_TRUE(allDevicesHold(devices, linkedCurveOf(1.3), QStringLiteral("the spun curve at 1.3")));
    EXPECT_EQ(stepsWhileOpen, 2) << "the spin and the rename are not a step each";
    EXPECT_EQ(undo->index(), undo->count()) << "a key in the editor walked the history";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("was not recorded"))) << qPrintable(line);
}

// Brightness at 100 %, "80" typed with 300 ms between keys and Return: the wall never shows the
// 8 % of the first key, and goes to 80 % once the edit ends; a drag of the slider keeps its
// throttle (covered where the slider is dragged).
TEST_F(OperatorGammaCurvesTest, ABrightnessTypedAtAPersonsPaceReachesTheWallWhenItsEditEnds)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits())) << qPrintable(devices.error());
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    ASSERT_TRUE(allDevicesAt(devices, 65535));
    PanelSettingsInternalWidget *settings = globalSettings();
    ASSERT_TRUE(settings);
    QSpinBox *box = settings->brightnessSpinBox();
    DeviceCells::focus(box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    const int stepsBefore = window()->undoStack()->index();
    QTest::keyClick(box, '8', Qt::NoModifier, 300);
    settle(300);
    const QStringList whileTyping = linkedGammaCurves(devices);
    for (const QString &curve : whileTyping)
        EXPECT_TRUE(curve.endsWith(QLatin1String("/65535"))) << "a digit reached the wall while typed: "
                                                              << qPrintable(whileTyping.join(' '));
    EXPECT_EQ(window()->undoStack()->index(), stepsBefore) << "a digit reached the show while typed";
    QTest::keyClick(box, '0', Qt::NoModifier, 300);
    QTest::keyClick(box, Qt::Key_Return, Qt::NoModifier, 100);
    EXPECT_TRUE(allDevicesAt(devices, 65535 * 80 / 100));
    EXPECT_EQ(window()->undoStack()->index(), stepsBefore + 1) << "the typed brightness is not one step";
}

} // namespace
} // namespace Operator
