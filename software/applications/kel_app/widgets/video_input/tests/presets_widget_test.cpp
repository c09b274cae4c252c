// The presets bar over a test show: buttons, fade texts, locks, pressed buttons and recall.
#include "appengine/video_input/tests/video_input_fixture.h"

#include "widgets/video_input/presets_widget.h"

#include "appengine/video_input/preset_manager.h"
#include "archive_commands/archive_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"

#include "labels/icon_label.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QPushButton>
#include <QTest>

using ShowObjects::ActivePresetInfo;
using ShowObjects::ActivePresetInfoId;
using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;
using ShowObjects::SINGLETON_ARRAY_ID;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;

namespace {

// Runs the bar against a real model and preset manager on the fixture's show. The manager is built
// on the model's raw pointer, so TearDown releases it first, and both go before the base class
// takes the show down.
class PresetsBarTest : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        VideoInputShowTest::SetUp();
        model = std::make_unique<VideoInputConfigPropertyModel>(nullptr, nullptr, nullptr);
        model->setEnvironment(environment());
        manager = std::make_unique<PresetManager>(model.get());
        manager->setMaxCaptureSize([] { return QSize(4096, 2160); });
    }
    void TearDown() override
    {
        manager.reset();
        model.reset();
        VideoInputShowTest::TearDown();
    }
    ActivePresetInfo activeInfo() const
    {
        return *Archive::getObject<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId);
    }
    std::unique_ptr<VideoInputConfigPropertyModel> model;
    std::unique_ptr<PresetManager> manager;
};

TEST_F(PresetsBarTest, OneButtonPerStoredPresetWithItsTexts)
{
    VideoCaptureProperties video;
    // Fade times are stored in milliseconds and shown in whole seconds, cut rather than rounded:
    // 1500 gives "1s". The negative time of preset 3 gives an empty text.
    putPreset(2, &video, CapturePreset::Video | CapturePreset::Global, QStringLiteral("Stage <b>left</b>"), 1500);
    putPreset(3, &video, CapturePreset::Video, QString(), -200);
    PresetsWidget bar(manager.get());
    // The bar has 50 buttons although this test fills only two presets. Numbering starts at 1,
    // because id 0 is the working preset and gets no button.
    ASSERT_EQ(bar.buttons().size(), 50u);
    EXPECT_EQ(bar.buttons().begin()->first, 1);
    EXPECT_FALSE(bar.button(0));
    PresetButton *two = bar.button(2);
    EXPECT_EQ(two->numberLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(two->fadeLabel()->text(), QStringLiteral("1s"));
    EXPECT_EQ(two->nameLabel()->textFormat(), Qt::PlainText) << "names are shown as text";
    EXPECT_TRUE(two->letter(0)->isEnabled());
    EXPECT_TRUE(two->letter(1)->isEnabled());
    EXPECT_FALSE(two->letter(2)->isEnabled());
    EXPECT_TRUE(bar.button(3)->fadeLabel()->text().isEmpty());
}

TEST_F(PresetsBarTest, LockingDisablesOtherPresetsOfThatKind)
{
    VideoCaptureProperties video;
    // Preset 4 shares the Video part with preset 3 and preset 5 shares none, so a Video lock held
    // by 3 must block 4 alone. The holder of the lock stays recallable itself.
    putPreset(3, &video, CapturePreset::Video);
    putPreset(4, &video, CapturePreset::Video | CapturePreset::Setup);
    putPreset(5, nullptr, CapturePreset::Global | CapturePreset::Feature);
    PresetsWidget bar(manager.get());
    // The pressed state follows onActivePresetChanged, which the test connects to the
    // active-preset object itself, as the owner of a bar would.
    Archive::ObjectTransponder active(SINGLETON_ARRAY_ID, ActivePresetInfoId);
    QObject::connect(&active, &Archive::ObjectTransponder::objectChanged, &bar, &PresetsWidget::onActivePresetChanged);

    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(3, CapturePreset::Video, true)));
    EXPECT_TRUE(bar.button(3)->locked);
    EXPECT_FALSE(bar.button(3)->lockIcon()->isHidden());
    EXPECT_TRUE(bar.button(3)->isRecallable());
    EXPECT_FALSE(bar.button(4)->isRecallable());
    EXPECT_TRUE(bar.button(5)->isRecallable());
    // No button was clicked: locking the part also applied it, so preset 3 is now recorded as the
    // source of the working video.
    EXPECT_EQ(activeInfo().videoPropsPresetId, 3u);
    EXPECT_TRUE(bar.button(3)->pushButton()->isChecked()) << "the lock applied preset 3's video part";

    // Unlocking must undo both effects on the buttons, the refusal on 4 and the lock mark on 3.
    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(3, CapturePreset::Video, false)));
    EXPECT_TRUE(bar.button(4)->isRecallable());
    EXPECT_TRUE(bar.button(3)->lockIcon()->isHidden());
}

TEST_F(PresetsBarTest, ClickRecallsAndPressedButtonsFollowTheAppliedPresets)
{
    VideoCaptureProperties video;
    video.setDviSource(0, QSize(1280, 720));
    // The preset holds two parts, so it can become active for both, yet it is still one pressed
    // button.
    putPreset(7, &video, CapturePreset::Video | CapturePreset::Global);
    PresetsWidget bar(manager.get());
    bar.show();
    Archive::ObjectTransponder active(SINGLETON_ARRAY_ID, ActivePresetInfoId);
    QObject::connect(&active, &Archive::ObjectTransponder::objectChanged, &bar, &PresetsWidget::onActivePresetChanged);

    QTest::mouseClick(bar.button(7)->pushButton(), Qt::LeftButton);
    EXPECT_EQ(workingVideo().dviProperties().resolution, QSize(1280, 720));
    EXPECT_EQ(activeInfo().videoPropsPresetId, 7u);
    EXPECT_TRUE(bar.button(7)->pushButton()->isChecked());
    // Counting over the whole bar also catches a button that wrongly stays pressed beside number
    // 7.
    int pressed = 0;
    for (const auto &entry : bar.buttons())
        pressed += entry.second->pushButton()->isChecked();
    EXPECT_EQ(pressed, 1);

    QTest::mouseClick(bar.button(9)->pushButton(), Qt::LeftButton); // an empty preset: nothing to recall
    // The click itself must not leave the checkable button pressed; the pressed state shows what
    // was applied, so 7 keeps it.
    EXPECT_FALSE(bar.button(9)->pushButton()->isChecked());
    EXPECT_TRUE(bar.button(7)->pushButton()->isChecked());

    bar.setContextMenuEnabled(false);
    EXPECT_EQ(bar.button(7)->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(PresetsBarTest, PropertiesChangeOnlyWhatTheDialogChanged)
{
    VideoCaptureProperties video;
    putPreset(4, &video, CapturePreset::Video, QStringLiteral("Four"), 2000);
    PresetsWidget bar(manager.get());
    const int before = m_stack.count();
    // editProperties blocks in the modal dialog, so the operator's part is queued beforehand and
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<PresetPropertiesDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->nameEdit()->text(), QStringLiteral("Four"));
        // The box counts seconds while the preset stores milliseconds: 2000 is shown as 2, and the
        // 3 entered here is stored as 3000.
        EXPECT_EQ(dialog->fadeBox()->value(), 2);
        dialog->fadeBox()->setValue(3);
        dialog->accept();
    });
    bar.button(4)->editProperties();
    // Each command adds one to the stack, so a growth of one shows that only the fade time was
    // written.
    EXPECT_EQ(m_stack.count(), before + 1) << "the unchanged name runs no command";
    const auto stored = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 4);
    EXPECT_EQ(stored->fadeTime(), 3000);
    EXPECT_EQ(stored->name(), QStringLiteral("Four"));
    EXPECT_EQ(bar.button(4)->fadeLabel()->text(), QStringLiteral("3s"));
}

} // namespace
