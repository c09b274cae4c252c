// The set-up wizard: completeness, warnings, the fitted viewport and picture stored on OK,
// and Cancel putting the working preset back.
#include "appengine/video_input/tests/video_input_fixture.h"

#include "widgets/video_input/video_input_widget.h"
#include "widgets/video_input/video_input_wizard.h"

#include "appengine/video_input/source_list_models.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QComboBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CURRENT_SHOW_VERSION;
using ShowObjects::CapturePreset;
using ShowObjects::CaptureSource_SCREEN;
using ShowObjects::GenlockSource;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;
using Model = VideoInput::VideoInputConfigPropertyModel;
using Mode = VideoWizard::ScalingWidget::ScalingMode;

namespace {

constexpr int kSources = (1 << 0) | (1 << 5);

// Each test gets its own model and screen list, and any wizard it opens works on those two through
// raw pointers. The wizards are locals of the test bodies, so they are gone before TearDown()
// destroys the model.
class WizardTest : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        VideoInputShowTest::SetUp();
        screens = std::make_unique<ScreenModel>(qGuiApp);
        model = std::make_unique<Model>(nullptr, nullptr, screens.get());
        model->setEnvironment(environment());
        model->onCapturePresetChanged();
    }
    void TearDown() override
    {
        // The model goes while the base fixture that supplied its environment is still set up. The
        // screen list stays until the fixture object itself is destroyed, so the model's pointer
        // to it is valid to the end.
        model.reset();
        VideoInputShowTest::TearDown();
    }
    std::unique_ptr<VideoInputWizard> makeWizard()
    {
        auto wizard = std::make_unique<VideoInputWizard>(model.get(), kSources, nullptr, nullptr, screens.get());
        // The dialog is shown because the tests send it real key and mouse events.
        wizard->show();
        return wizard;
    }
    static QPushButton *okButton(VideoInputWizard &wizard)
    {
        return wizard.buttons()->button(QDialogButtonBox::Ok);
    }
    // Returns a copy, so later changes to the slot do not alter it. A preset without a video part
    // yields default properties, which is why the caller also checks the stored mask. Use it for a
    // slot that has already been recorded.
    VideoCaptureProperties slotVideo(int slot) const
    {
        const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, slot);
        return preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
    }

    // Declared before the model so that it is destroyed after it, as the model keeps a raw pointer
    // to it.
    std::unique_ptr<ScreenModel> screens;
    std::unique_ptr<Model> model;
};

TEST_F(WizardTest, OkNeedsANameAndAnInputWithArea)
{
    VideoCaptureProperties video;
    // Occupies slot 1, which makes slot 2 the first one free.
    putPreset(1, &video);
    auto wizard = makeWizard();
    EXPECT_EQ(wizard->presetPage()->slotBox()->value(), 2) << "the first empty slot";
    EXPECT_TRUE(wizard->layoutRect().isEmpty()) << "a show without fixtures";
    EXPECT_FALSE(okButton(*wizard)->isEnabled());
    // With the name typed, OK is enabled although the layout is still empty: a missing layout does
    // not block recording.
    QTest::keyClicks(wizard->presetPage()->nameEdit(), QStringLiteral("Main"));
    EXPECT_TRUE(okButton(*wizard)->isEnabled());
    EXPECT_TRUE(wizard->warningLabel()->isHidden());

    // The change goes through the model and not through the wizard, so this also checks that an
    // open wizard follows its model.
    model->setValue(Model::DviResolution, QSize(0, 0));
    EXPECT_FALSE(okButton(*wizard)->isEnabled()) << "a 0 x 0 input has nothing to fit into";
    model->setValue(Model::DviResolution, QSize(1920, 1080));
    EXPECT_TRUE(okButton(*wizard)->isEnabled());

    // A layout within the input but above the capture limit: warning, and OK follows it at once.
    m_maxArea = 1000;
    // 100 x 100 is 10000 pixels, ten times the lowered limit, yet it fits easily inside the 1920 x
    // 1080 input, so only the limit can cause the warning.
    wizard->setLayoutRect(QRectF(0, 0, 100, 100));
    EXPECT_FALSE(wizard->warningLabel()->isHidden());
    EXPECT_TRUE(wizard->warningLabel()->text().contains(QStringLiteral("capture card limit of 1000 pixels")));
    EXPECT_FALSE(okButton(*wizard)->isEnabled());
    m_maxArea = 4096LL * 2160;
    // Raising the limit is a plain assignment; the new resolution is what gives the wizard a
    // reason to evaluate again. The 100 x 100 layout is still set and fits the smaller input too.
    model->setValue(Model::DviResolution, QSize(1280, 720));
    EXPECT_TRUE(wizard->warningLabel()->isHidden());
    EXPECT_TRUE(okButton(*wizard)->isEnabled()) << "re-evaluated after the warning went";
}

TEST_F(WizardTest, EverySlotTakenStartsAtFifty)
{
    VideoCaptureProperties video;
    for (uint32_t id = 1; id <= 50; ++id)
        putPreset(id, &video);
    auto wizard = makeWizard();
    // With no free slot the box stays on the last one and does not run on to 51.
    EXPECT_EQ(wizard->presetPage()->slotBox()->value(), 50);
    EXPECT_EQ(wizard->presetPage()->fadeBox()->text(), QStringLiteral("Snap"));
}

TEST_F(WizardTest, OkFitsTheLayoutAndRecordsTheVideoPart)
{
    // One row per wizard run. An empty layout uses the whole input. Keeping the aspect, 3840 x
    // 1080 is halved to 1920 x 540 and centred at y = (1080 - 540) / 2 = 270. Without scaling,
    // 1000 x 500 is centred at 460,290, and a strip 2304 wide is cut to the 800 of its input.
    struct Case
    {
        const char *name;
        QRectF layout;
        Mode mode;
        QRect viewport;
        // In the scale-to-fit rows each side stays between an eighth of the input and the full
        // input. 100 x 100 on 1920 x 1080 becomes 240 x 135, and 2304 x 64 on 800 x 600 becomes
        // 800 x 75.
        QSize scaled;
        int aspect;
        // Rows that leave out the last value get this resolution.
        QSize input = {1920, 1080};
    };
    // A strip or a column smaller in area than a small input but longer than it: what OK stores
    // lies on the input and the picture within what it is scaled from.
    const Case cases[] = {
        {"no fixtures", QRectF(), Mode::NoScaling, {0, 0, 1920, 1080}, {1920, 1080}, 0},
        {"wide, keep aspect", {0, 0, 3840, 1080}, Mode::ScaleToFitMaintainAspect, {0, 270, 1920, 540}, {1920, 540}, 1},
        {"no scaling", {0, 0, 1000, 500}, Mode::NoScaling, {460, 290, 1000, 500}, {1000, 500}, 0},
        {"small layout", {0, 0, 100, 100}, Mode::ScaleToFit, {0, 0, 1920, 1080}, {240, 135}, 0},
        {"a strip, scaled to fit", {0, 0, 2304, 64}, Mode::ScaleToFit, {0, 0, 800, 600}, {800, 75}, 0, {800, 600}},
        {"a column, scaled to fit", {0, 0, 64, 2304}, Mode::ScaleToFit, {0, 0, 800, 600}, {100, 600}, 0, {800, 600}},
        {"a strip, keep aspect", {0, 0, 2304, 64}, Mode::ScaleToFitMaintainAspect, {0, 289, 800, 22}, {800, 22}, 1, {800, 600}},
        {"a strip, no scaling", {0, 0, 2304, 64}, Mode::NoScaling, {0, 268, 800, 64}, {800, 64}, 0, {800, 600}},
    };
    int slot = 1;
    for (const Case &c : cases) {
        // The model outlives each pass and keeps what the previous wizard applied, so the
        // resolution is set anew before the next wizard opens.
        model->setValue(Model::DviResolution, c.input);
        auto wizard = makeWizard();
        wizard->setLayoutRect(c.layout);
        // The enumerator doubles as the combo index, so the entries must stay in the order of the
        // enum.
        wizard->scalingPage()->modeCombo()->setCurrentIndex(int(c.mode));
        wizard->presetPage()->slotBox()->setValue(slot);
        wizard->presetPage()->fadeBox()->setValue(slot == 2 ? 10 : 0);
        QTest::keyClicks(wizard->presetPage()->nameEdit(), QString::fromLatin1(c.name));
        // A layout larger than the input warns and keeps OK disabled; the fit itself still holds.
        const bool larger = c.layout.width() * c.layout.height() > double(c.input.width()) * c.input.height();
        // Areas are compared, not sides: 2304 x 64 is 147456 pixels against 480000 for 800 x 600,
        // so the strips pass. Only the 3840 x 1080 row is larger than its input.
        ASSERT_EQ(okButton(*wizard)->isEnabled(), !larger) << c.name;
        // A click on a disabled button does nothing, so this row calls accept() directly to reach
        // the fit.
        if (larger)
            wizard->accept();
        else
            QTest::mouseClick(okButton(*wizard), Qt::LeftButton);
        const auto stored = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, slot);
        EXPECT_EQ(stored->mask(), CapturePreset::Video) << c.name;
        EXPECT_EQ(stored->name(), QString::fromLatin1(c.name));
        // The 10 entered in the fade box for slot 2 is stored as 10000, a factor of 1000.
        EXPECT_EQ(stored->fadeTime(), slot == 2 ? 10000 : 0) << c.name;
        const VideoCaptureProperties video = slotVideo(slot);
        EXPECT_EQ(video.inputArea, c.viewport) << c.name;
        // Only the size is compared here; the position of the picture is left open.
        EXPECT_EQ(video.activeArea.size(), c.scaled) << c.name;
        EXPECT_TRUE(QRect(QPoint(0, 0), c.input).contains(video.inputArea)) << c.name << ": grabbed beside the input";
        EXPECT_EQ(video.scalerAspect, c.aspect) << c.name;
        EXPECT_EQ(video.genlock, GenlockSource()) << "the other fields keep their defaults";
        EXPECT_EQ(workingVideo().inputArea, c.viewport) << "the working preset runs it too";
        ++slot;
    }
}

#ifdef SHOW_TOOL_PATH
// The slot the wizard records opens in the show tool from a saved show.
TEST_F(WizardTest, RecordedSlotReadsBackWithTheShowTool)
{
    auto wizard = makeWizard();
    wizard->presetPage()->slotBox()->setValue(5);
    QTest::keyClicks(wizard->presetPage()->nameEdit(), QStringLiteral("Stage Fit"));
    QTest::mouseClick(okButton(*wizard), Qt::LeftButton);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wizard.ket"));
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 2, 1, false);
    QProcess tool;
    tool.start(QStringLiteral(SHOW_TOOL_PATH), {path});
    // False both when the tool cannot be started and when it runs longer than 60 seconds.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    const int slot = printed.indexOf(QStringLiteral("Stage Fit"));
    // Has to stop the test, since the offset is used below to cut out the text of this preset.
    ASSERT_GE(slot, 0) << "the recorded preset is not in the saved show";
    const int next = printed.indexOf(QStringLiteral("CapturePreset (106)"), slot);
    // Limits the checks to this preset, up to the next one's heading. If it is the last one, the
    // length of -1 takes the rest of the output.
    const QString preset = printed.mid(slot, next < 0 ? -1 : next - slot);
    EXPECT_TRUE(preset.contains(QStringLiteral("<uint8 name=\"mask\">2</uint8>"))) << "video only";
    // The picture one pixel in from the corner, the viewport the whole 1920 x 1080 input.
    EXPECT_TRUE(preset.contains(QStringLiteral("<QPoint name=\"pos\">1,1</QPoint>")));
    EXPECT_TRUE(preset.contains(QStringLiteral("<QPoint name=\"pos\">0,0</QPoint>")));
    // Two matches are needed because picture and viewport have the same size when there is no
    // layout to fit.
    EXPECT_EQ(preset.count(QStringLiteral("<QSize name=\"size\">1920,1080</QSize>")), 2);
}
#endif

TEST_F(WizardTest, CancelPutsTheWorkingVideoPartBack)
{
    // A copy by value, so it keeps the state from before either wizard opened.
    const VideoCaptureProperties before = workingVideo();
    {
        // The inner scope destroys this wizard before a second one opens on the same model.
        auto wizard = makeWizard();
        // Counted after the wizard has opened, so only commands added by reject() would show.
        const int commands = m_stack.count();
        wizard->reject();
        EXPECT_EQ(m_stack.count(), commands) << "nothing changed, nothing to undo";
    }
    auto wizard = makeWizard();
    QComboBox *sources = wizard->inputPage()->inputWidget()->sourceCombo();
    sources->setCurrentIndex(sources->findText(QStringLiteral("Screen")));
    // Also proves that there is a change for Cancel to take back; otherwise the last comparison
    // would hold trivially.
    EXPECT_EQ(workingVideo().sourceType, CaptureSource_SCREEN) << "the input page applies at once";
    QTest::mouseClick(wizard->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(workingVideo(), before);
}

} // namespace
