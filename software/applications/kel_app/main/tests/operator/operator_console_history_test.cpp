// The operator's Undo and Redo after a console recalled a preset between: each sets the values
// the operator's step changed (as before it, as it set them), and what the console changed that
// the step did not change stays as the console set it: a video input edit, a fixture's level.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"

#include "kel_app/appengine/video_input/video_input_config_model.h"
#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "kel_app/main/main_window.h"
#include "kel_app/widgets/fixtures/fixture_colour_correction_widget.h"
#include "kel_selection_manager.h"
#include "kel_app/widgets/video_input/video_image_controls_widget.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractSpinBox>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

namespace Operator {
namespace ConsoleHistory {
namespace {

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;
using ShowObjects::VideoCaptureProperties;

// Art-Net universe 3 is port-address 2; the show's global control starts at channel 1 (mode,
// preset); 51 to 54 recall preset 1.
constexpr int kGlobalUniverse = 3;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;
constexpr char kPresetOne = char(51);

VideoCaptureProperties workingVideo()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
}

// The tool bar's button clicked with the mouse, as the operator reaches Undo and Redo.
bool clickToolBar(const QKeySequence &keys)
{
    QAction *action = Operator::toolBarShortcut(program().mainWindow(), keys);
    QWidget *button = action ? program().mainWindow()->mainToolBar()->widgetForAction(action) : nullptr;
    if (!button || !action->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

using OperatorConsoleHistoryTest = OperatorTest;

// Contrast 20 typed in the Video Input view; a console recalls preset 1, whose video differs in
// its contrast and its area. Undo gives the contrast from before the edit and keeps the console's
// area; Redo gives the operator's 20 back, the console's area still there.
TEST_F(OperatorConsoleHistoryTest, UndoAndRedoOfAVideoInputEditAfterAConsolesRecallSetTheOperatorsOwnValues)
{
    OPERATOR_REQUIRE_NETWORK();
    WallShow wall;
    wall.globalArtNetUniverse = kGlobalUniverse;
    wall.canvas = QStringLiteral("800x600");
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));

    const VideoCaptureProperties start = workingVideo();
    const QRect consoleArea(0, 0, 640, 480);
    ASSERT_NE(start.activeArea, consoleArea);
    {
        // Preset 1 of the show: the console's video.
        VideoCaptureProperties video = start;
        video.activeArea = consoleArea;
        video.inputArea = consoleArea;
        video.contrast = 0;
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 1));
        preset->setName(QStringLiteral("Console"));
        preset->clearGlobalProperties();
        preset->clearSetupProperties();
        preset->clearFeatureProperties();
        preset->setVideoProperties(video);
        context.commit();
    }

    window()->show();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    auto *controls = window()->findChild<VideoImageControlsWidget *>();
    ASSERT_TRUE(controls);
    QAbstractSpinBox *contrast = controls->row(VideoInput::VideoInputConfigPropertyModel::ContrastId).spinBox;
    ASSERT_TRUE(contrast);
    DeviceCells::typeOver(contrast, QStringLiteral("20"));
    ASSERT_TRUE(waitFor([&] { return workingVideo().contrast != start.contrast; })) << "the typed contrast is not stored";
    const uint16_t typed = workingVideo().contrast;
    ASSERT_TRUE(waitFor([] { return program().mainWindow()->undoStack()->canUndo(); })) << "the edit made no step";

    QString sendError;
    ASSERT_TRUE(sendArtDmx(kPortAddress, QByteArray(1, char(0)) + QByteArray(1, kPresetOne), 12, &sendError))
        << qPrintable(sendError);
    ASSERT_TRUE(waitFor([&] { return workingVideo().activeArea == consoleArea && workingVideo().contrast == 0; },
                        KelTest::kHangDeadlineMs))
        << "the console's recall never landed";

    ASSERT_TRUE(clickToolBar(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    EXPECT_TRUE(waitFor([&] { return workingVideo().contrast == start.contrast; }))
        << "Undo gave contrast " << workingVideo().contrast;
    EXPECT_EQ(workingVideo().activeArea, consoleArea) << "Undo took back the console's area";

    ASSERT_TRUE(clickToolBar(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    EXPECT_TRUE(waitFor([&] { return workingVideo().contrast == typed; }))
        << "Redo gave contrast " << workingVideo().contrast << ", not the operator's " << typed;
    EXPECT_EQ(workingVideo().activeArea, consoleArea) << "Redo took back the console's area";
    EXPECT_EQ(contrast->text().remove(QRegularExpression(QStringLiteral("[^0-9]"))), QStringLiteral("20"))
        << "the Video Input view shows " << qPrintable(contrast->text());
}

ShowObjects::LayerTransformation workingLayer(uint32_t fixture)
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const ShowObjects::LayerTransformations placement =
        preset ? preset->fixtureTransformations(fixture) : ShowObjects::LayerTransformations();
    return placement.layers.isEmpty() ? ShowObjects::LayerTransformation() : placement.layers[0];
}

// Red 40 % typed in fixture 1's Colour Correction; a console recalls preset 1, whose set-up part
// gives the fixture other red and green levels. Undo gives the red from before the edit and
// keeps the console's green; Redo gives the operator's red back, the console's green still there.
TEST_F(OperatorConsoleHistoryTest, UndoAndRedoOfAFixtureLevelAfterAConsolesRecallSetTheOperatorsOwnLevel)
{
    OPERATOR_REQUIRE_NETWORK();
    WallShow wall;
    wall.globalArtNetUniverse = kGlobalUniverse;
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    const uint32_t fixture = objectIdOfFixtureNumber(1);
    const ShowObjects::LayerTransformation start = workingLayer(fixture);
    const uint16_t consoleRed = 0x1000;
    const uint16_t consoleGreen = 0x2000;
    ASSERT_NE(start.green, consoleGreen);
    {
        // Preset 1 of the show: the console's levels of fixture 1.
        const auto working = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
        ShowObjects::SetupCaptureProperties setup;
        setup.fixtureTransformations[fixture] = working->fixtureTransformations(fixture);
        ASSERT_FALSE(setup.fixtureTransformations[fixture].layers.isEmpty());
        for (auto &layer : setup.fixtureTransformations[fixture].layers) {
            layer.red = consoleRed;
            layer.green = consoleGreen;
        }
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 1));
        preset->setName(QStringLiteral("Console"));
        preset->clearGlobalProperties();
        preset->clearVideoProperties();
        preset->clearFeatureProperties();
        preset->setSetupProperties(setup);
        context.commit();
    }

    window()->show();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1}),
                                                    KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    FixtureColourCorrectionWidget *levels = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto *widget : window()->findChildren<FixtureColourCorrectionWidget *>()) {
            if (widget->isVisible() && widget->isEnabled())
                levels = widget;
        }
        return levels != nullptr;
    })) << "no Colour Correction for the selected fixture";
    DeviceCells::typeOver(levels->box(FixtureColourCorrectionWidget::Red), QStringLiteral("40"));
    ASSERT_TRUE(waitFor([&] { return workingLayer(fixture).red != start.red; })) << "the typed red is not stored";
    const uint16_t typed = workingLayer(fixture).red;
    ASSERT_TRUE(waitFor([] { return program().mainWindow()->undoStack()->canUndo(); })) << "the edit made no step";

    QString sendError;
    ASSERT_TRUE(sendArtDmx(kPortAddress, QByteArray(1, char(0)) + QByteArray(1, kPresetOne), 12, &sendError))
        << qPrintable(sendError);
    ASSERT_TRUE(waitFor([&] { return workingLayer(fixture).green == consoleGreen && workingLayer(fixture).red == consoleRed; },
                        KelTest::kHangDeadlineMs))
        << "the console's recall never landed";

    ASSERT_TRUE(clickToolBar(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    EXPECT_TRUE(waitFor([&] { return workingLayer(fixture).red == start.red; }))
        << "Undo gave red " << workingLayer(fixture).red;
    EXPECT_EQ(workingLayer(fixture).green, consoleGreen) << "Undo took back the console's green";

    ASSERT_TRUE(clickToolBar(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    EXPECT_TRUE(waitFor([&] { return workingLayer(fixture).red == typed; }))
        << "Redo gave red " << workingLayer(fixture).red << ", not the operator's " << typed;
    EXPECT_EQ(workingLayer(fixture).green, consoleGreen) << "Redo took back the console's green";
}

} // namespace
} // namespace ConsoleHistory
} // namespace Operator
