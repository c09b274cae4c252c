// The mouse wheel over the program's scrolling panels: it scrolls them past their spin boxes,
// sliders and combo boxes, and steps a value only where the operator put the focus. Judged by
// the working preset and the undo stack.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_mouse.h"

#include "kel_app/appengine/video_input/video_input_config_model.h"
#include "kel_app/widgets/video_input/video_image_controls_widget.h"

#include "input/pylon_slider.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QUndoStack>

namespace Operator {
namespace {

using ConfigModel = VideoInput::VideoInputConfigPropertyModel;
using ShowObjects::VideoCaptureProperties;

VideoCaptureProperties workingImageControls()
{
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
}

QString describeImageControls(const VideoCaptureProperties &video)
{
    return QStringLiteral("brightness %1, lowlight %2").arg(video.brightness).arg(video.lowlight);
}

// Longer than the panel waits before it commits an image control.
constexpr int kCommitWaitMs = 1000;

using OperatorWheelTest = OperatorTest;

// The wheel over the Video Input panel, on the image controls' spin boxes and sliders and past
// them: the panel scrolls, the preset keeps its values and nothing is put on the undo stack.
// Clicked into, a spin box takes the wheel.
TEST_F(OperatorWheelTest, TheWheelScrollsTheVideoInputPanelPastItsControls)
{
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    window()->show();
    QApplication::setActiveWindow(window());
    // Low enough for the panel to scroll; the next case gets the window as it was.
    const QSize size = window()->size();
    const auto restore = qScopeGuard([this, size] { window()->resize(size); });
    window()->resize(1000, 420);
    settle(200);
    auto *panel = window()->findChild<QScrollArea *>(QStringLiteral("videoInputPanel"));
    ASSERT_TRUE(panel && panel->isVisible());
    auto *controls = panel->findChild<VideoImageControlsWidget *>();
    ASSERT_TRUE(controls);
    const VideoImageControlsWidget::Row &brightness = controls->row(ConfigModel::BrightnessId);
    const VideoImageControlsWidget::Row &lowlight = controls->row(ConfigModel::LowlightId);
    ASSERT_TRUE(brightness.spinBox->isVisibleTo(panel) && lowlight.spinBox->isVisibleTo(panel))
        << "the screen source shows no Brightness or Lowlight";
    QScrollBar *bar = panel->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the panel has room for everything and does not scroll";

    QUndoStack *undo = window()->undoStack();
    const int undoBefore = undo->count();
    const VideoCaptureProperties before = workingImageControls();
    QWidget *const targets[] = {brightness.spinBox, brightness.slider, lowlight.spinBox, lowlight.slider};
    for (QWidget *target : targets) {
        SCOPED_TRACE(target->metaObject()->className());
        panel->ensureWidgetVisible(target);
        settle(20);
        const QPoint at = target->mapTo(window(), target->rect().center());
        ASSERT_EQ(window()->childAt(at) == target || target->isAncestorOf(window()->childAt(at)), true)
            << "the control is not under the cursor";
        // Towards the end the panel has room to move to.
        const int towards = bar->value() < bar->maximum() ? -120 : 120;
        const int scrolled = bar->value();
        wheelAt(window(), at, towards);
        EXPECT_NE(bar->value(), scrolled) << "the panel did not scroll";
        for (int step = 0; step < 6; ++step)
            wheelAt(window(), at, towards);
        EXPECT_FALSE(target->hasFocus()) << "the wheel gave the control the focus";
    }
    // The panel commits an image control a moment after its last change.
    settle(kCommitWaitMs);
    const VideoCaptureProperties after = workingImageControls();
    EXPECT_TRUE(after.brightness == before.brightness && after.lowlight == before.lowlight)
        << "before " << qPrintable(describeImageControls(before)) << ", after " << qPrintable(describeImageControls(after));
    EXPECT_EQ(undo->count(), undoBefore) << "on the undo stack: " << qPrintable(undo->undoText());

    // Clicked into, the spin box steps on the wheel and the panel stays.
    panel->ensureWidgetVisible(lowlight.spinBox);
    settle(20);
    click(lowlight.spinBox, lowlight.spinBox->rect().center());
    ASSERT_TRUE(lowlight.spinBox->hasFocus());
    const int scrolled = bar->value();
    wheelAt(window(), lowlight.spinBox->mapTo(window(), lowlight.spinBox->rect().center()), 120);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_TRUE(waitFor([&] { return workingImageControls().lowlight != before.lowlight; }, kCommitWaitMs))
        << "the focused spin box did not take the wheel";
    EXPECT_GT(undo->count(), undoBefore);
}

} // namespace
} // namespace Operator
