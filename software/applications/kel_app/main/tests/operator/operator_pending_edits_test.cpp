// Edits that a panel holds back for a moment (its gate, a box's commit delay) belong to what
// they were made for: an edge edit reaches the panel it was typed for when the operator clicks
// another one at once; a video input control, a viewport margin or a global screen setting
// edited just before Undo, Redo, a preset recall, a save, a page change or a show close is
// committed first, as a step of its own, never replaced by the reloaded value; and a value held
// while the operator goes on lands before what comes after it, as its own step in turn. Judged
// at the emulated devices, by the raw value the show stores and by the undo history.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "../../../widgets/calibration/tests/edge_panel_type.h"

#include "kel_app/appengine/video_input/video_input_config_model.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/calibration/edge_compensation_widget.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/fixtures/fixture_dispenser.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/widgets/video_input/video_image_controls_widget.h"
#include "kel_app/widgets/video_input/video_input_widget.h"
#include "kel_app/widgets/video_input/viewport_scaling_offset_widgets.h"
#include "kel_app/gui_common/widgets/blankable_spinbox.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <optional>

namespace Operator {
namespace {

using ConfigModel = VideoInput::VideoInputConfigPropertyModel;
using ShowObjects::CapturePreset;

// ------------------------------------------------------------------ edge compensation

constexpr int kLeftEdge = 30;

using OperatorPendingEditsTest = OperatorTest;

// Two fixtures of the edge type side by side; panel 1 at Left 20 %, panel 2 at 26 %. Edge
// Compensation, panel 1 clicked, Left 30 typed, panel 2 clicked within the gate: panel 1 takes
// 30 % (raw 150), panel 2 keeps 26 % and its box shows it.
TEST_F(OperatorPendingEditsTest, AnEdgeEditHeldByTheGateReachesThePanelItWasTypedFor)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_OPERATOR_LIBRARY "/manufacturers.xml"), library.filePath(QStringLiteral("manufacturers.xml"))));
    QFile type(library.filePath(QStringLiteral("edge.xml")));
    ASSERT_TRUE(type.open(QIODevice::WriteOnly));
    type.write(kEdgePanelType);
    type.close();
    // The type put into the user library through the library dialog (without it the
    // program read the show's copy of the type with no edge features), and the wall written from a library folder holding that file.
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>([&type](DeviceAndFirmwareLibraryDialog *dialog) {
        EXPECT_TRUE(dropOnUserLibraryAndClose(dialog, type.fileName())) << "the type did not reach the library";
    });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    const auto removeType = qScopeGuard(
        [] { QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("edge.xml"))); });
    const FixtureTemplate *edgeType = FixtureLibrary::instance().findTemplate(FixtureTypeKey{9, 4, 2, 0});
    ASSERT_TRUE(edgeType && !edgeType->flaggedFeatures().isEmpty()) << "the library does not hold the edge type";
    WallShow wall;
    wall.library = library.path();
    wall.type = QStringLiteral("9.4.2");
    wall.grid = QStringLiteral("2x1");
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));

    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(DeviceCells::unitOf(
        {R"({"typeKey": [9, 4, 2], "flags": 3, "features": {"0": "0001", "30": "0064", "31": "00fa"}})",
         R"({"typeKey": [9, 4, 2], "flags": 3, "features": {"0": "0002", "30": "0082", "31": "00fa"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) == 2; },
                        KelTest::kHangDeadlineMs))
        << "the panels did not take their fixtures";

    MainWindow *w = window();
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::EdgeCompensation)));
    auto *edge = w->page(MainWindow::SetupPage)->findChild<EdgeCompensationWidget *>();
    ASSERT_TRUE(edge);
    QSpinBox *left = edge->spinBox(EdgeCompensationWidget::Slot::Left);
    const uint32_t first = objectIdOfFixtureNumber(1), second = objectIdOfFixtureNumber(2);
    const auto clickFixture = [w](uint32_t fixture) {
        settle(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(setupView(w)->viewport(), Qt::LeftButton, {}, layerPoint(w, fixture));
    };
    clickFixture(first);
    ASSERT_TRUE(waitFor([&] { return left->isEnabled() && left->value() == 20; }))
        << "panel 1 shows " << qPrintable(left->text()) << (left->isEnabled() ? "" : ", disabled: ")
        << qPrintable(left->toolTip());

    DeviceCells::typeOver(left, QStringLiteral("30"));
    QTest::mouseClick(setupView(w)->viewport(), Qt::LeftButton, {}, layerPoint(w, second));
    ASSERT_TRUE(waitFor([&] { return left->value() == 26; })) << "panel 2 is not the one shown";
    settle(EdgeCompensationWidget::kGateMs + 300);

    EXPECT_TRUE(waitFor([&] { return DeviceCells::featureOf(devices, 1, kLeftEdge) == QLatin1String("0096"); }))
        << "panel 1: " << qPrintable(DeviceCells::featureOf(devices, 1, kLeftEdge));
    EXPECT_EQ(DeviceCells::featureOf(devices, 2, kLeftEdge).toStdString(), "0082") << "panel 2 took the edit";
    EXPECT_EQ(left->value(), 26) << "panel 2's box does not read its own value";
}

// ------------------------------------------------- held edits before the show moves

// What the operator does while an edit is still held.
enum class Step { Undo, Redo, Recall, Close, Save, PageChange };

// A control of the Video Input view held by a gate, and another one committed before it.
struct HeldControl
{
    const char *name;
    std::function<QAbstractSpinBox *()> edited;
    std::function<QAbstractSpinBox *()> earlier;
    const char *earlierValue;
    const char *editedValue;
    // The edited control's raw value in the working preset of a database.
    std::function<int(uint32_t database)> stored;
    // Finished by the box's own commit delay, not by Return.
    bool finishedByDelay = false;
};

QAbstractSpinBox *imageControl(int control)
{
    auto *controls = program().mainWindow()->findChild<VideoImageControlsWidget *>();
    return controls ? controls->row(control).spinBox : nullptr;
}

PanelSettingsInternalWidget *globalSettings()
{
    auto *panel = program().mainWindow()->findChild<PanelSettingsWidget *>();
    return panel ? panel->content() : nullptr;
}

int storedVideoBrightness(uint32_t database)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    return preset && preset->getVideoProperties() ? int(preset->getVideoProperties()->brightness) : -1;
}

int storedViewportLeft(uint32_t database)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    return preset && preset->getVideoProperties() ? preset->getVideoProperties()->inputArea.left() : -1;
}

VideoViewportWidget *viewportPanel() { return program().mainWindow()->findChild<VideoViewportWidget *>(); }
VideoOffsetWidget *offsetPanel() { return program().mainWindow()->findChild<VideoOffsetWidget *>(); }

int storedMaxBrightness(uint32_t database)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    return preset && preset->getGlobalProperties() ? int(preset->getGlobalProperties()->maxBrightness) : -1;
}

// Keys typed over a spin box at a person's pace, and Return unless the box finishes the edit by
// itself, with no event handled after the last one (no wait after its release either): the
// gate or the delay still holds when the operator's next action comes.
constexpr int kBetweenKeysMs = 100;

void typeHeld(QAbstractSpinBox *box, const QString &text, bool finishedByDelay = false)
{
    DeviceCells::focus(box);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) {
        QTest::qWait(kBetweenKeysMs);
        QTest::keyClick(box, c.toLatin1());
    }
    if (!finishedByDelay) {
        QTest::qWait(kBetweenKeysMs);
        QTest::keyClick(box, Qt::Key_Return);
    }
}

QAction *toolBarShortcut(const QKeySequence &keys)
{
    for (QAction *action : program().mainWindow()->mainToolBar()->actions()) {
        if (action->shortcut() == keys)
            return action;
    }
    return nullptr;
}

// The tool bar's button clicked with the mouse, as the operator reaches Undo and Redo.
bool clickToolBar(QAction *action)
{
    QWidget *button = action ? program().mainWindow()->mainToolBar()->widgetForAction(action) : nullptr;
    if (!button || !action->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool undo() { return clickToolBar(toolBarShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z))); }
bool redo() { return clickToolBar(toolBarShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y))); }

// Longer than every gate of the Video Input view.
constexpr int kPastTheGateMs = 1200;
// A margin box's own delay (600 ms) and then the gate it hands its value to (750 ms).
constexpr int kPastTheDelayAndGateMs = 1600;

TEST_F(OperatorPendingEditsTest, AHeldEditIsCommittedWhereItWasMadeBeforeTheShowMoves)
{
    const HeldControl controls[] = {
        {"video input Brightness (Lowlight committed before)", [] { return imageControl(ConfigModel::BrightnessId); },
         [] { return imageControl(ConfigModel::LowlightId); }, "20", "10",
         [](uint32_t database) { return storedVideoBrightness(database); }},
        {"Global Screen Settings brightness (colour temperature committed before)",
         [] { return globalSettings() ? globalSettings()->brightnessSpinBox() : nullptr; },
         [] { return globalSettings() ? globalSettings()->colourTemperatureSpinBox() : nullptr; }, "5000", "60",
         [](uint32_t database) { return storedMaxBrightness(database); }},
        {"Video Input Viewport Left, finished by its delay (Offset X committed before)",
         [] { return viewportPanel() ? viewportPanel()->leftBox() : nullptr; },
         [] { return offsetPanel() ? offsetPanel()->xBox() : nullptr; }, "8", "100",
         [](uint32_t database) { return storedViewportLeft(database); }, true},
    };
    const std::pair<Step, const char *> steps[] = {{Step::Undo, "Undo"},
                                                   {Step::Redo, "Redo"},
                                                   {Step::Recall, "preset recall"},
                                                   {Step::Close, "show close"},
                                                   {Step::Save, "Save Backup"},
                                                   {Step::PageChange, "page change"}};

    QUndoStack *history = window()->undoStack();
    for (const HeldControl &control : controls) {
        // The raw value the edited value is stored as, committed the ordinary way.
        ASSERT_TRUE(program().openFreshShow());
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
        ASSERT_TRUE(control.edited());
        const int rawBefore = control.stored(0);
        DeviceCells::typeOver(control.edited(), QLatin1String(control.editedValue));
        ASSERT_TRUE(waitFor([&] { return control.stored(0) != rawBefore; })) << control.name << " is not stored";
        const int rawEdited = control.stored(0);

        for (const auto &[step, stepName] : steps) {
            SCOPED_TRACE(std::string(control.name) + ", then " + stepName);
            ASSERT_TRUE(program().openFreshShow());
            ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
            ASSERT_EQ(control.stored(0), rawBefore);
            const QString showPath = program().application()->showPath();
            DeviceCells::typeOver(control.earlier(), QLatin1String(control.earlierValue));
            ASSERT_TRUE(waitFor([&] { return history->canUndo(); })) << "the earlier control made no step";
            settle(kPastTheGateMs);
            if (step == Step::Redo)
                ASSERT_TRUE(undo() && history->canRedo());
            PresetButton *preset = nullptr;
            if (step == Step::Recall) {
                auto *presets = window()->findChild<PresetsWidget *>();
                ASSERT_TRUE(presets && (preset = presets->button(4)));
                ASSERT_NO_FATAL_FAILURE(recordPreset(preset, [](int) { return true; }));
            }
            const int stepsBefore = history->count();

            const QString backup = QDir(program().showFolder()).filePath(QStringLiteral("held-backup.t6show"));
            QFile::remove(backup);
            std::optional<KelTest::ScriptedPrompts> prompts;
            typeHeld(control.edited(), QLatin1String(control.editedValue), control.finishedByDelay);
            switch (step) {
            case Step::Undo: ASSERT_TRUE(undo()); break;
            case Step::Redo: redo(); break;
            case Step::Recall: QTest::mouseClick(preset->pushButton(), Qt::LeftButton); break;
            case Step::Close: ASSERT_TRUE(showfilesOperation(FileOperationsDialog::Close)); break;
            case Step::Save:
                prompts.emplace().choose(backup);
                ASSERT_TRUE(showfilesOperation(FileOperationsDialog::SaveBackup));
                break;
            case Step::PageChange:
                ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
                // Landed with the change, before the gate or the delay could have ended.
                EXPECT_EQ(control.stored(0), rawEdited);
                EXPECT_EQ(history->count(), stepsBefore + 1);
                break;
            }
            settle(kPastTheGateMs);

            switch (step) {
            case Step::Undo:
                // The held edit was a step of its own, and Undo took it back; nothing after it.
                EXPECT_EQ(control.stored(0), rawBefore);
                EXPECT_EQ(history->count(), stepsBefore + 1) << "on top: " << qPrintable(history->undoText());
                ASSERT_TRUE(history->canRedo()) << "Redo was cleared";
                ASSERT_TRUE(redo());
                EXPECT_EQ(control.stored(0), rawEdited);
                break;
            case Step::Redo:
                // The edit came after the Undo: it replaces the step Redo would have brought back.
                EXPECT_EQ(control.stored(0), rawEdited);
                ASSERT_TRUE(undo());
                EXPECT_EQ(control.stored(0), rawBefore);
                break;
            case Step::Recall:
                // The recall brought the recorded value back over the committed edit.
                EXPECT_EQ(control.stored(0), rawBefore);
                ASSERT_TRUE(undo());
                EXPECT_EQ(control.stored(0), rawEdited);
                break;
            case Step::Close: {
                ASSERT_TRUE(waitFor([] { return !program().application()->showLifeCycle()->hasShow(); }));
                int saved = -1;
                readShowFile(showPath, [&](uint32_t database) { saved = control.stored(database); });
                EXPECT_EQ(saved, rawEdited);
                break;
            }
            case Step::Save: {
                ASSERT_TRUE(waitFor([&] { return prompts->allAnswered() && QFile::exists(backup); })) << "no backup";
                int saved = -1;
                readShowFile(backup, [&](uint32_t database) { saved = control.stored(database); });
                EXPECT_EQ(saved, rawEdited);
                EXPECT_EQ(history->count(), stepsBefore + 1) << "the held edit is not one step";
                break;
            }
            case Step::PageChange:
                EXPECT_EQ(control.stored(0), rawEdited);
                EXPECT_EQ(history->count(), stepsBefore + 1) << "the held edit is not one step";
                ASSERT_TRUE(undo());
                EXPECT_EQ(control.stored(0), rawBefore);
                break;
            }
        }
    }
}

// ------------------------------------------------- a next number still being typed

// Tile 500 picked in the Fixture Library, the panel's number box clicked and 40 typed at a
// person's pace, the fixture placed with the mouse within the box's commit delay: the press on
// the plan takes the keyboard focus from the box, which lands the number first; it takes 40.
TEST_F(OperatorPendingEditsTest, AFixturePlacedWhileItsNumberIsStillTypedTakesThatNumber)
{
    auto *dispenser = window()->page(MainWindow::SetupPage)->findChild<FixtureDispenser *>();
    ASSERT_TRUE(dispenser);
    QSpinBox *next = dispenser->numberBox();
    ASSERT_NE(next->value(), 40);
    const uint32_t placed = placeFromLibrary(FixtureTypeKey{1, 10, 1, 0}, QPointF(3111.3, 2222.7), [next] {
        auto *edit = next->findChild<QLineEdit *>();
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
        QTest::keyClick(next, Qt::Key_A, Qt::ControlModifier, kBetweenKeysMs);
        QTest::keyClicks(next, QStringLiteral("40"), Qt::NoModifier, kBetweenKeysMs);
    });
    ASSERT_NE(placed, 0u);
    const auto directory =
        Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId);
    ASSERT_TRUE(directory && directory->reverseMap.count(int32_t(placed))) << "the fixture has no number";
    EXPECT_EQ(directory->reverseMap.at(int32_t(placed)), 40.0);
}

// ------------------------------------- a held value before the steps that come after it

int storedColourTemperature(uint32_t database)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    return preset && preset->getGlobalProperties() ? int(preset->getGlobalProperties()->colourTemp) : -1;
}

int storedImageControl(int control)
{
    const auto preset = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    const ShowObjects::VideoCaptureProperties *video = preset ? preset->getVideoProperties() : nullptr;
    if (!video)
        return -1;
    switch (control) {
    case ConfigModel::HueId: return video->hue;
    case ConfigModel::SaturationId: return video->saturation;
    default: return -1;
    }
}

// One thing the operator does: a value typed that its control holds back for a moment, or a
// step of its own. Each comes at once after the one before.
struct Act
{
    std::function<void()> act;
    // The undo history's name for the step it makes.
    const char *step;
    // What the show and the control read for it; none where the step's name says enough.
    std::function<QString()> reading;
};

Act colourTemperatureTyped(const char *kelvin = "4000")
{
    return {[kelvin] { typeHeld(globalSettings()->colourTemperatureSpinBox(), QLatin1String(kelvin)); },
            "Set Colour Temperature", [] {
                return QStringLiteral("show %1 K, panel %2")
                    .arg(storedColourTemperature(0))
                    .arg(globalSettings()->colourTemperatureSpinBox()->text());
            }};
}

Act globalBrightness60()
{
    return {[] { typeHeld(globalSettings()->brightnessSpinBox(), QStringLiteral("60")); }, "Set Brightness and Gamma",
            [] {
                return QStringLiteral("show %1, panel %2")
                    .arg(storedMaxBrightness(0))
                    .arg(globalSettings()->brightnessSpinBox()->text());
            }};
}

// The Global Screen Settings brightness slider lowered by its Page Down key: held 100 ms.
Act brightnessSliderPagedDown()
{
    return {[] {
                DeviceCells::focus(globalSettings()->brightnessSlider());
                QTest::keyClick(globalSettings()->brightnessSlider(), Qt::Key_PageDown);
            },
            "Set Brightness and Gamma", [] {
                return QStringLiteral("show %1, panel %2")
                    .arg(storedMaxBrightness(0))
                    .arg(globalSettings()->brightnessSpinBox()->text());
            }};
}

Act imageControlTyped(int control, const char *text)
{
    return {[control, text] { typeHeld(imageControl(control), QLatin1String(text)); }, "Configure Properties",
            [control] { return QStringLiteral("show %1, box %2").arg(storedImageControl(control)).arg(imageControl(control)->text()); }};
}

// A Viewport margin typed and left to the box's own commit delay, then the model's gate.
Act viewportLeftTyped(const char *text)
{
    return {[text] { typeHeld(viewportPanel()->leftBox(), QLatin1String(text), true); }, "Configure Properties",
            [] { return QStringLiteral("show %1, box %2").arg(storedViewportLeft(0)).arg(viewportPanel()->leftBox()->text()); }};
}

Act hueRaisedByItsUpKey()
{
    return {[] {
                DeviceCells::focus(imageControl(ConfigModel::HueId));
                QTest::keyClick(imageControl(ConfigModel::HueId), Qt::Key_Up);
            },
            "Configure Properties",
            [] { return QStringLiteral("show %1").arg(storedImageControl(ConfigModel::HueId)); }};
}

Act fixtureMovedByTheRightKey(MainWindow *w)
{
    return {[w] {
                setupView(w)->setFocus();
                QTest::keyClick(setupView(w), Qt::Key_Right);
            },
            "Move Fixture", [] {
                const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID,
                                                                              objectIdOfFixtureNumber(1));
                const QPointF at = fixture ? fixture->presetLayerOffset(0, 0, false) : QPointF(-1, -1);
                return QStringLiteral("fixture 1 at %1, %2").arg(at.x()).arg(at.y());
            }};
}

Act planAction(MainWindow *w, const char *action, const char *step)
{
    return {[w, action] { ASSERT_TRUE(trigger(findAction(w, QLatin1String(action)))) << action; }, step, nullptr};
}

// Another source chosen with the Down key: the video input commits at once.
Act anotherSourceChosen(MainWindow *w)
{
    return {[w] {
                auto *input = w->findChild<VideoInputWidget *>();
                ASSERT_TRUE(input && input->sourceCombo()->isVisible()) << "no source is shown";
                DeviceCells::focus(input->sourceCombo());
                QTest::keyClick(input->sourceCombo(), Qt::Key_Down);
            },
            "Configure Properties", nullptr};
}

Act presetLocked(MainWindow *w)
{
    return {[w] {
                auto *presets = w->findChild<PresetsWidget *>();
                ASSERT_TRUE(presets && presets->button(4));
                ASSERT_TRUE(chooseFromContextMenu(presets->button(4), QStringLiteral("Lock")));
            },
            "Set Preset Locked", nullptr};
}

struct HeldInARow
{
    const char *name;
    MainWindow::View view;
    // Done before the row, settled: preset 4 recorded, to be locked.
    bool recordPreset4;
    std::vector<Act> acts;
};

// A value held back for a moment (the colour temperature 100 ms, Saturation 750 ms) while the
// operator goes on: a fixture moved or locked, the video input committing at once, another
// held value, a margin typed into a box that waits for its own delay, a preset locked. Every
// value lands, each action is one step in the order the operator made them, and each Ctrl+Z takes
// back the last one alone: the show and the panel read what the steps left.
TEST_F(OperatorPendingEditsTest, AValueHeldWhileTheOperatorGoesOnLandsAsItsOwnStepInTurn)
{
    MainWindow *w = window();
    const HeldInARow rows[] = {
        {"colour temperature held, a fixture moved", MainWindow::Setup, false,
         {colourTemperatureTyped(), fixtureMovedByTheRightKey(w)}},
        {"colour temperature held, a fixture locked", MainWindow::Setup, false,
         {colourTemperatureTyped(), planAction(w, "Lock Fixture", "Set Fixture Lock")}},
        {"colour temperature held, the video input commits", MainWindow::VideoInput, false,
         {colourTemperatureTyped(), anotherSourceChosen(w)}},
        {"colour temperature held, a preset locked", MainWindow::VideoInput, true,
         {colourTemperatureTyped(), presetLocked(w)}},
        {"colour temperature held, then Viewport Left typed and left to its delay", MainWindow::VideoInput, false,
         {colourTemperatureTyped(), viewportLeftTyped("100")}},
        {"Saturation held, then Viewport Left typed and left to its delay", MainWindow::VideoInput, false,
         {imageControlTyped(ConfigModel::SaturationId, "20"), viewportLeftTyped("100")}},
        {"Saturation held, the global brightness committed", MainWindow::VideoInput, false,
         {imageControlTyped(ConfigModel::SaturationId, "20"), globalBrightness60()}},
        // Saturation's gate ends by itself while the fourth digit is typed, before Return.
        {"Saturation landing while the colour temperature is typed", MainWindow::VideoInput, false,
         {imageControlTyped(ConfigModel::SaturationId, "20"), colourTemperatureTyped("10000")}},
        {"Saturation held, the global brightness slider moved and held, then Hue", MainWindow::VideoInput, false,
         {imageControlTyped(ConfigModel::SaturationId, "20"), brightnessSliderPagedDown(), hueRaisedByItsUpKey()}},
    };
    QUndoStack *history = w->undoStack();
    for (const HeldInARow &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const QString path = program().writeShow(WallShow(), &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(trigger(w->viewAction(row.view)));
        ASSERT_TRUE(globalSettings());
        if (row.view == MainWindow::Setup) {
            settle(QApplication::doubleClickInterval() + 50);
            QTest::mouseClick(setupView(w)->viewport(), Qt::LeftButton, {}, layerPoint(w, objectIdOfFixtureNumber(1)));
        }
        if (row.recordPreset4) {
            auto *presets = w->findChild<PresetsWidget *>();
            ASSERT_TRUE(presets && presets->button(4));
            // Without the global settings: the lock applies the preset, and leaves them alone.
            ASSERT_NO_FATAL_FAILURE(recordPreset(presets->button(4), [](int part) { return part != 0; }));
        }
        settle(kPastTheGateMs);
        const int stepsBefore = history->count();
        std::vector<QString> before;
        for (const Act &act : row.acts)
            before.push_back(act.reading ? act.reading() : QString());

        for (const Act &act : row.acts)
            ASSERT_NO_FATAL_FAILURE(act.act());
        settle(kPastTheDelayAndGateMs);

        std::vector<QString> landed;
        for (const Act &act : row.acts)
            landed.push_back(act.reading ? act.reading() : QString());
        QStringList steps, expected;
        for (int i = stepsBefore; i < history->count(); ++i)
            steps << history->text(i);
        for (const Act &act : row.acts)
            expected << QLatin1String(act.step);
        EXPECT_EQ(steps.join(QStringLiteral(", ")).toStdString(), expected.join(QStringLiteral(", ")).toStdString());
        for (size_t i = 0; i < row.acts.size(); ++i) {
            if (row.acts[i].reading)
                EXPECT_NE(landed[i].toStdString(), before[i].toStdString()) << "action " << i + 1 << " was dropped";
        }
        // The other rows still run: each shows its own fault.
        if (history->count() != stepsBefore + int(row.acts.size()))
            continue;

        for (size_t undone = 1; undone <= row.acts.size(); ++undone) {
            ASSERT_TRUE(undo());
            settle(50);
            for (size_t i = 0; i < row.acts.size(); ++i) {
                if (!row.acts[i].reading)
                    continue;
                const bool takenBack = i >= row.acts.size() - undone;
                EXPECT_EQ(row.acts[i].reading().toStdString(), (takenBack ? before[i] : landed[i]).toStdString())
                    << "after Ctrl+Z " << undone << ", action " << i + 1;
            }
        }
    }
}

} // namespace
} // namespace Operator
