// Recalling and recording capture presets, and the mapping-mask settings.
#include "video_input_fixture.h"

#include "appengine/video_input/mapping_mask_property_model.h"
#include "appengine/video_input/preset_manager.h"
#include "appengine/video_input/source_list_models.h"

#include "kel_app/main/show_values.h"
#include "kel_app/widgets/dialogs/preset_properties_dialog.h"
#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QGuiApplication>
#include <QSignalSpy>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CapturePreset;
using ShowObjects::ProjectProperties;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;
using Model = VideoInput::VideoInputConfigPropertyModel;

namespace {

// Sets up a model and a manager on the shared show fixture, with injected functions in place of
// the modal dialog and the controller's capture limit. Each dialog request is kept in dialogInputs
// and answered with the current value of answer, which starts out empty and so acts as a cancelled
// dialog.
class PresetManagerTest : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        VideoInputShowTest::SetUp();
        model = std::make_unique<Model>(nullptr, nullptr, nullptr);
        model->setEnvironment(environment());
        model->onCapturePresetChanged();
        manager = std::make_unique<PresetManager>(model.get());
        // The limit is read from the fixture at each query, so a test can lower it after SetUp()
        // without installing a new function.
        manager->setMaxCaptureSize([this] { return m_maxCapture; });
        manager->setPropertiesDialog([this](const PresetPropertiesInput &input) {
            dialogInputs.push_back(input);
            return answer;
        });
    }
    // The manager goes first because it was built on a plain pointer to the model, and both go
    // before the base fixture takes down its own state.
    void TearDown() override
    {
        manager.reset();
        model.reset();
        VideoInputShowTest::TearDown();
    }
    // The DVI size, input area and active area all get the same size, so the active area of the
    // working preset is enough to tell which preset was recalled.
    VideoCaptureProperties videoWithOutput(const QSize &size)
    {
        VideoCaptureProperties video;
        video.setDviSource(0, size);
        video.inputArea = QRect(QPoint(0, 0), size);
        video.activeArea = QRect(QPoint(0, 0), size);
        return video;
    }

    std::unique_ptr<Model> model;
    std::unique_ptr<PresetManager> manager;
    std::vector<PresetPropertiesInput> dialogInputs;
    std::optional<PresetManager::DialogAnswer> answer;
};

TEST_F(PresetManagerTest, RecallChecksTheCaptureLimitOfVideoPresets)
{
    // Exactly as large as the controller named in the message below, so the first recall tests the
    // boundary: a size equal to the limit passes.
    const VideoCaptureProperties big = videoWithOutput(QSize(4096, 2160));
    putPreset(5, &big);
    putPreset(6, nullptr, CapturePreset::Global);

    EXPECT_EQ(manager->recallPreset(5, false), RecallResult::Recalled);
    EXPECT_EQ(workingVideo().activeArea.size(), QSize(4096, 2160)) << "within a 4096 x 2160 controller";

    // The refusal is handed back, and its caller says it: the manager opens no box.
    KelTest::ScriptedPrompts prompts;
    // The stored preset stays the same and only the limit drops, so the different result can come
    // from nothing but the size check.
    m_maxCapture = QSize(1920, 1080);
    // The number of undo steps shows whether a recall changed anything: a refusal has to leave it
    // as it was.
    const int before = m_stack.count();
    EXPECT_EQ(manager->recallPreset(5, false), RecallResult::TooLarge);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(m_stack.count(), before);

    m_maxCapture = QSize(-1, -1); // a controller model not in the table
    EXPECT_EQ(manager->recallPreset(6, false), RecallResult::Recalled) << "a preset without video skips the size check";
    EXPECT_EQ(m_stack.count(), before + 1);
    EXPECT_EQ(manager->recallPreset(42000, false), RecallResult::NoSuchPreset);
    EXPECT_EQ(m_stack.count(), before + 1);
}

TEST_F(PresetManagerTest, RemoteRecallsRespectTheLocks)
{
    const VideoCaptureProperties video = videoWithOutput(QSize(1280, 720));
    putPreset(3, &video);
    putPreset(5, &video, CapturePreset::Video | CapturePreset::Global);
    putPreset(7, nullptr, CapturePreset::Feature);
    // This test puts nothing in slot 9, yet the last expectation still counts Feature as locked:
    // the kind follows from the id set in the project, not from what the slot holds.
    changeProject([](ProjectProperties &p) {
        p.lockedVideoPreset = 3;
        p.lockedFeaturePreset = 9;
    });
    const int before = m_stack.count();
    manager->recallPreset(5, true);
    EXPECT_EQ(m_stack.count(), before) << "a locked kind stops a remote recall, silently";
    manager->recallPreset(7, true);
    EXPECT_EQ(m_stack.count(), before + 1) << "the feature part is not checked";
    manager->recallPreset(5, false);
    EXPECT_EQ(m_stack.count(), before + 2) << "the presets bar has checked the locks itself";
    EXPECT_EQ(currentLockedPresetKinds(), CapturePreset::Video | CapturePreset::Feature);
}

TEST_F(PresetManagerTest, LocksDecideWhichPresetsMayBeRecalled)
{
    const VideoCaptureProperties video = videoWithOutput(QSize(1280, 720));
    putPreset(3, &video);
    putPreset(4, &video, CapturePreset::Video | CapturePreset::Setup);
    putPreset(6, nullptr, CapturePreset::Global | CapturePreset::Feature);
    // Nothing is locked yet, so preset 4 passes here; the same id is refused below once the video
    // lock names preset 3.
    EXPECT_TRUE(canRecallPreset(4));
    changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 3; });
    struct Case
    {
        int id;
        bool allowed;
    };
    // With video locked to 3: preset 3 is the locked one itself, 4 holds video and is refused, and
    // 6 holds only kinds that are not locked. Slot 12 is not filled here but counts as a preset
    // without a locked kind, while 4000 and -1 name no preset.
    for (const Case &c : {Case{3, true}, Case{4, false}, Case{6, true}, Case{12, true}, Case{4000, false}, Case{-1, false}})
        EXPECT_EQ(canRecallPreset(c.id), c.allowed) << c.id;
}

TEST_F(PresetManagerTest, LockedVideoPresetIsReappliedOncePerInputSize)
{
    // Counts undo steps by their text, so steps left by other changes to the show do not affect
    // the number.
    auto recalls = [this] {
        int n = 0;
        for (int i = 0; i < m_stack.count(); ++i)
            n += m_stack.text(i) == QStringLiteral("Recall preset");
        return n;
    };
    VideoCaptureProperties video = videoWithOutput(QSize(1280, 720));
    putPreset(3, &video, CapturePreset::Video, QStringLiteral("Locked"));
    changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 3; });
    model->onInputSizeChanged(QSize(1280, 720));
    EXPECT_EQ(recalls(), 1) << "the DVI preset of the measured size is applied again";
    model->onInputSizeChanged(QSize(1024, 768));
    // The same size reported a second time must not apply the preset again.
    model->onInputSizeChanged(QSize(1024, 768));
    EXPECT_EQ(recalls(), 2) << "a preset of the same source kind is applied again, once per size";

    // A locked id naming no preset re-applies nothing.
    changeProject([](ProjectProperties &p) { p.lockedVideoPreset = 4000; });
    // A size not reported before, so it is the lock's id and not the once-per-size rule that holds
    // the recall back.
    model->onInputSizeChanged(QSize(800, 600));
    EXPECT_EQ(recalls(), 2);
}

TEST_F(PresetManagerTest, RecordingOpensTheDialogWithTheSlotsValues)
{
    // The answer is still empty, so nothing is recorded and only the dialog's input counts: a slot
    // not filled yet is offered a name made from its number and an empty content mask.
    manager->savePreset(49);
    ASSERT_EQ(dialogInputs.size(), 1u);
    EXPECT_EQ(dialogInputs[0].name, QStringLiteral("Preset 49"));
    EXPECT_EQ(dialogInputs[0].contentMask, 0);

    const VideoCaptureProperties video = videoWithOutput(QSize(1280, 720));
    // The fade time of 1500 ms reaches the dialog as 1 whole second. The answer of 1 second is
    // then stored as 1000 ms, so the half second is gone after saving.
    putPreset(8, &video, CapturePreset::Video, QStringLiteral("Eight"), 1500);
    changeProject([](ProjectProperties &p) { p.lockedSetupPreset = 2; });
    answer = PresetManager::DialogAnswer{QStringLiteral("Eight"), 1, CapturePreset::Video};
    manager->savePreset(8);
    ASSERT_EQ(dialogInputs.size(), 2u);
    EXPECT_EQ(dialogInputs[1].fadeTimeSeconds, 1);
    // The value 15 is 1 + 2 + 4 + 8, the four kinds that can be locked. Only Setup is locked, so
    // its bit must be missing and the other three present; higher bits are left out of the
    // comparison.
    EXPECT_EQ(dialogInputs[1].unlockedMask & 15, 15 & ~CapturePreset::Setup);
    EXPECT_EQ(dialogInputs[1].deviceCount, -1);
    EXPECT_EQ(Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 8)->fadeTime(), 1000);

    // Back to a cancelled dialog, this time for a slot that already holds a preset.
    answer.reset();
    const int before = m_stack.count();
    manager->savePreset(8);
    EXPECT_EQ(m_stack.count(), before) << "a cancelled dialog records nothing";
}

TEST_F(PresetManagerTest, MappingMaskAreaFollowsTheRange)
{
    ShowValues::setCurrentCanvasSize(QSize(3000, 2000));
    MappingMask::PropertyModel mask;
    mask.updateArea();
    EXPECT_EQ(mask.value(MappingMask::PropertyModel::Area).toRect(), QRect(0, 0, 3000, 2000));

    QSignalSpy values(&mask, &AbstractPropertyModel::valueChanged);
    // The range is already the entire workspace, so setting it again is no change and returns
    // false. The area is refused as well, because it follows from the range.
    EXPECT_FALSE(mask.setValue(MappingMask::PropertyModel::Range, MappingMask::EntireWorkspace));
    EXPECT_FALSE(mask.setValue(MappingMask::PropertyModel::Area, QRect(1, 1, 5, 5)));
    EXPECT_TRUE(mask.setValue(MappingMask::PropertyModel::Range, MappingMask::VideoInputArea));
    // Both signals come from the one accepted call, since the two refused ones emit nothing. The
    // ids below also fix their order: property 0 first, then property 1.
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(values.at(0).at(0).toInt(), 0);
    EXPECT_EQ(values.at(1).at(0).toInt(), 1);
    EXPECT_EQ(mask.value(MappingMask::PropertyModel::Area).toRect(), workingVideo().activeArea);

    changeWorkingVideo([](VideoCaptureProperties &v) { v.activeArea = QRect(10, 20, 300, 200); });
    // The change signal is built by hand and passed straight to the model. Object 0 of the preset
    // array is the working preset, whose active area was changed just above.
    Archive::ObjectChangeSignal change;
    change.newObject = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0);
    mask.onCapturePresetChanged(change);
    EXPECT_EQ(mask.value(MappingMask::PropertyModel::Area).toRect(), QRect(10, 20, 300, 200));

    // A reset empties the area but leaves the chosen range alone, as the next two checks show.
    mask.reset();
    EXPECT_TRUE(mask.value(MappingMask::PropertyModel::Area).toRect().isNull());
    EXPECT_EQ(mask.value(MappingMask::PropertyModel::Range).toInt(), MappingMask::VideoInputArea);
    EXPECT_TRUE(mask.setValue(MappingMask::PropertyModel::Format, MappingMask::BlackOnClear));
    EXPECT_EQ(MappingMask::maskFormatText(3), QStringLiteral("Black fixtures on clear background"));
    // The canvas size set at the start is held by ShowValues and not by the mask model, so it is
    // cleared separately to keep it out of later tests.
    ShowValues::reset();
}

} // namespace
