// Preset locks as the operator meets them on the presets bar: a preset recorded while another
// preset locks its part cannot be recalled over the lock with a click, as with its function key.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/video_input/video_input_show.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "kel_app/widgets/video_input/presets_widget.h"
#include "kel_app/widgets/video_input/video_input_wizard.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace Operator {
namespace {

using ShowObjects::CapturePreset;

uint32_t activeVideoPreset()
{
    const auto active =
        Archive::getObject<ShowObjects::ActivePresetInfo>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId);
    return active ? active->videoPropsPresetId : 0xFFFFFFFFu;
}

int presetMask(uint32_t preset)
{
    const auto found = Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, preset);
    return found ? found->mask() : -1;
}

class OperatorPresetLocksTest : public OperatorTest
{
protected:
    PresetsWidget *presets() const { return window()->findChild<PresetsWidget *>(); }

    // Video Input Wizard, the preset's name and slot typed in, OK.
    void recordThroughTheWizard(int slot, const QString &name)
    {
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Video Input Wizard"))));
        QPointer<VideoInputWizard> wizard;
        ASSERT_TRUE(waitFor([&wizard] { return bool(wizard = shownTopLevel<VideoInputWizard>()); }))
            << "the wizard did not open";
        QSpinBox *slotBox = wizard->presetPage()->slotBox();
        slotBox->selectAll();
        QTest::keyClicks(slotBox, QString::number(slot));
        QTest::keyClick(slotBox, Qt::Key_Tab);
        ASSERT_EQ(slotBox->value(), slot);
        QTest::keyClicks(wizard->presetPage()->nameEdit(), name);
        QPushButton *ok = wizard->buttons()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok->isEnabled()) << "the wizard's OK is off";
        click(ok, ok->rect().center());
        ASSERT_TRUE(waitFor([&wizard] { return wizard.isNull() || !wizard->isVisible(); })) << "OK left the wizard open";
        settle(50);
    }

    // The button's context menu, "Lock".
    void lock(PresetButton *button)
    {
        ASSERT_TRUE(chooseFromContextMenu(button, QStringLiteral("Lock"))) << "the menu offered no Lock";
        settle(50);
    }
};

// Preset 3 recorded by the Video Input Wizard and locked; the wizard records preset 4 as well:
// button 4 goes off. Undo takes the video out of preset 4 again and the button comes on; the
// wizard records it again and it goes off, and a click on it leaves preset 3's video on the wall.
TEST_F(OperatorPresetLocksTest, APresetRecordedOverAVideoLockCannotBeClickedPastIt)
{
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    PresetsWidget *bar = presets();
    ASSERT_TRUE(bar && bar->button(3) && bar->button(4));
    ASSERT_NO_FATAL_FAILURE(recordThroughTheWizard(3, QStringLiteral("Stage")));
    ASSERT_EQ(presetMask(3), int(CapturePreset::Video));
    ASSERT_NO_FATAL_FAILURE(lock(bar->button(3)));
    const auto project =
        Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId);
    ASSERT_TRUE(project && VideoInput::lockedId(project->lockedVideoPreset) == 3) << "preset 3 does not lock the video";
    ASSERT_TRUE(bar->button(4)->isRecallable()) << "an empty preset is off";

    ASSERT_NO_FATAL_FAILURE(recordThroughTheWizard(4, QStringLiteral("Side")));
    ASSERT_EQ(presetMask(4), int(CapturePreset::Video));
    EXPECT_FALSE(bar->button(4)->isRecallable()) << "button 4 offers video that preset 3 locks";

    // The lock brings preset 3 back whenever the input's size is reported again: such a recall
    // can stand above the recording on the undo stack.
    QAction *undo = toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    for (int step = 0; step < 3 && presetMask(4) != 0; ++step)
        ASSERT_TRUE(trigger(undo));
    ASSERT_EQ(presetMask(4), 0) << "Undo did not take the recording out of preset 4";
    EXPECT_TRUE(bar->button(4)->isRecallable()) << "preset 4 holds nothing locked, yet stays off";

    ASSERT_NO_FATAL_FAILURE(recordThroughTheWizard(4, QStringLiteral("Side")));
    EXPECT_FALSE(bar->button(4)->isRecallable()) << "button 4 offers video that preset 3 locks";
    QPushButton *three = bar->button(3)->pushButton();
    click(three, three->rect().center());
    ASSERT_TRUE(waitFor([] { return activeVideoPreset() == 3; })) << "the locked preset was not recalled";
    QPushButton *four = bar->button(4)->pushButton();
    click(four, four->rect().center());
    settle(100);
    EXPECT_EQ(activeVideoPreset(), 3u) << "a click recalled preset 4's video over the lock";
}

// The texts of the context menu a right click on the button opens (where the click lands: on
// its push button); empty when none opens. The menu is closed again.
QStringList menuOfARightClick(PresetButton *button)
{
    QStringList items;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        menu->close();
    });
    poll.start(10);
    QWidget *target = button->pushButton();
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    return items;
}

// Preset 4 holds video that preset 3 locks: its button refuses a recall and says why, yet a
// right click on it opens its menu, and its Properties rename it.
TEST_F(OperatorPresetLocksTest, APresetALockHoldsOffKeepsItsMenuAndSaysWhy)
{
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    PresetsWidget *bar = presets();
    ASSERT_TRUE(bar && bar->button(3) && bar->button(4));
    ASSERT_NO_FATAL_FAILURE(recordThroughTheWizard(3, QStringLiteral("Stage")));
    ASSERT_NO_FATAL_FAILURE(lock(bar->button(3)));
    ASSERT_NO_FATAL_FAILURE(recordThroughTheWizard(4, QStringLiteral("Side")));
    PresetButton *four = bar->button(4);
    ASSERT_FALSE(four->isRecallable()) << "button 4 offers video that preset 3 locks";
    EXPECT_TRUE(four->isEnabled()) << "the whole button is off";
    EXPECT_FALSE(four->pushButton()->toolTip().isEmpty()) << "nothing says why the preset cannot be recalled";
    EXPECT_TRUE(four->pushButton()->isEnabled()) << "the refused preset is drawn disabled, as an applied one";

    EXPECT_EQ(menuOfARightClick(four).join(QLatin1Char('|')), QStringLiteral("Record|Properties|Lock"));
    ModalScript script;
    script.when<PresetPropertiesDialog>([](PresetPropertiesDialog *dialog) {
        dialog->nameEdit()->selectAll();
        QTest::keyClicks(dialog->nameEdit(), QStringLiteral("Side B"));
        QPushButton *ok = dialog->buttons()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    ASSERT_TRUE(chooseFromContextMenu(four->pushButton(), QStringLiteral("Properties"))) << "the menu offered no Properties";
    ASSERT_TRUE(waitFor([&] { return script.done(); })) << "Properties opened no dialog";
    const auto preset = [] { return Archive::getObject<CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 4); };
    EXPECT_TRUE(waitFor([&] { return preset() && preset()->name() == QStringLiteral("Side B"); }))
        << "preset 4 is named " << qPrintable(preset() ? preset()->name() : QString());
    EXPECT_FALSE(four->isRecallable());
}

} // namespace
} // namespace Operator
