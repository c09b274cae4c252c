// The working preset's video input: reading, editing, gating and merging of the commands,
// the statuses and the geometry rules.
#include "video_input_fixture.h"
#include "support/hang_deadline.h"

#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/source_list_models.h"
#include "archive_commands/archive_command_functions.h"
#include "archive_commands/archive_commands.h"

#include "ndi/ndi_source_discoverer.h"
#include "media_server/rudar_catcher.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "platform/x_screen_pixels.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CaptureSource_DVI;
using ShowObjects::CaptureSource_HDSDI;
using ShowObjects::CaptureSource_HDSDI_B;
using ShowObjects::CaptureSource_SCREEN;
using ShowObjects::NdiSettings;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;
using Model = VideoInput::VideoInputConfigPropertyModel;

namespace {

// found starts out empty, so an NDI source named by a preset stays pending until a test fills it
// and refreshes the list.
class ConfigFakeDiscoverer : public AbstractNdiSourceDiscoverer
{
public:
    void start() override {}
    void shutdown() override {}
    void setAdapterIndex(int) override {}
    SourceSizes sources() const override { return found; }
    SourceSizes found;
};

class ConfigModelTest : public VideoInputTest::VideoInputShowTest
{
protected:
    // Order matters: the base class sets up first, then the three lists, then the model that is
    // handed plain pointers to them. The last call makes the model read the preset, so each test
    // starts from the stored state.
    void SetUp() override
    {
        VideoInputShowTest::SetUp();
        // Without a catcher the viewport list has no announcements to draw on; the media-server
        // test builds its own catcher, list and model.
        rudar = std::make_unique<RudarViewportModel>(nullptr);
        ndi = std::make_unique<NdiModel>(&discoverer);
        screens = std::make_unique<ScreenModel>(qGuiApp);
        model = std::make_unique<Model>(rudar.get(), ndi.get(), screens.get());
        model->setEnvironment(environment());
        model->onCapturePresetChanged();
    }
    void TearDown() override
    {
        // The model goes before the base class tears down, so it is not left following a show that
        // is being closed. The lists it points to outlive it.
        model.reset();
        VideoInputShowTest::TearDown();
    }
    // Values announced since the spy started, by id.
    static QList<int> announced(const QSignalSpy &spy)
    {
        QList<int> ids;
        for (const auto &args : spy)
            ids << args.at(0).toInt();
        return ids;
    }

    // Members are destroyed in reverse order, so the discoverer outlives the NDI list that points
    // to it. Keep it declared first and the model last.
    ConfigFakeDiscoverer discoverer;
    std::unique_ptr<RudarViewportModel> rudar;
    std::unique_ptr<NdiModel> ndi;
    std::unique_ptr<ScreenModel> screens;
    std::unique_ptr<Model> model;
};

TEST_F(ConfigModelTest, ReadsTheWorkingPreset)
{
    EXPECT_EQ(model->value(Model::Source).toInt(), CaptureSource_DVI);
    EXPECT_EQ(model->value(Model::InputSize).toSize(), QSize(1920, 1080));
    EXPECT_EQ(model->value(Model::Viewport).toRect(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(model->value(Model::ScaledSize).toSize(), QSize(1920, 1080));
    // An unknown id gives an invalid variant, and an unknown action id a null pointer, so callers
    // can test for both.
    EXPECT_FALSE(model->value(99).isValid());
    // Adding or removing a property means changing this number too.
    EXPECT_EQ(model->propertyIds().size(), 26u);
    EXPECT_TRUE(model->action(Model::EdidAction)->isVisible());
    EXPECT_FALSE(model->action(6));
    // Supported controls show, the others hide.
    EXPECT_EQ(model->flags(Model::BrightnessId), 3u);
    // Brightness has 3 and hue 1; they differ in the bit of value 2, which is the one that
    // separates a shown control from a hidden one.
    EXPECT_EQ(model->flags(Model::HueId), 1u);

    QSignalSpy values(model.get(), &AbstractPropertyModel::valueChanged);
    model->onCapturePresetChanged();
    EXPECT_EQ(values.count(), 0) << "an unchanged preset announces nothing";
}

TEST_F(ConfigModelTest, SecondHdSdiInputIsStoredAsFirstKindWithIndexOne)
{
    const int before = m_stack.count();
    // setValue returns whether it changed anything. False also means that no undo step was made.
    EXPECT_FALSE(model->setValue(Model::Source, CaptureSource_DVI)) << "the current source again";
    EXPECT_EQ(m_stack.count(), before);

    // The second input has a source value of its own in the model but none in the show: it is
    // written as CaptureSource_HDSDI with input 1.
    ASSERT_TRUE(model->setValue(Model::Source, CaptureSource_HDSDI_B));
    EXPECT_EQ(model->value(Model::SourceIndex).toInt(), 1);
    const VideoCaptureProperties stored = workingVideo();
    EXPECT_EQ(stored.sourceType, CaptureSource_HDSDI);
    EXPECT_EQ(stored.input, 1);
    EXPECT_EQ(m_stack.count(), before + 1);
    EXPECT_EQ(m_stack.undoText(), QStringLiteral("Configure Properties"));

    // The model forgets its state and reads the preset afresh. Without this, the next check could
    // pass on the value set above and not prove that type and index are joined again on reading.
    model->reset();
    model->onCapturePresetChanged();
    EXPECT_EQ(model->value(Model::Source).toInt(), CaptureSource_HDSDI_B);
    // A screen source limits the aspect choice.
    model->setValue(Model::Source, CaptureSource_SCREEN);
    EXPECT_EQ(model->flags(Model::ScalerAspectId), 0x1003u);
    EXPECT_EQ(workingVideo().sourceType, CaptureSource_SCREEN);
    EXPECT_FALSE(model->action(Model::EdidAction)->isVisible());
}

TEST_F(ConfigModelTest, MeasuredSizeIsShownButNeverWrittenIntoTheShow)
{
    // The stored choice is 1920x1080 in both cases. A measured 80x600 appears as the current
    // resolution but leaves the DVI resolution alone; a measured 1280x720 takes its place on the
    // page.
    struct Case
    {
        QSize measured;
        QSize dviAfter;
    };
    for (const Case &c : {Case{{80, 600}, {1920, 1080}}, Case{{1280, 720}, {1280, 720}}}) {
        // An invalid size withdraws the previous case's measurement, so that each case starts from
        // the operator's choice.
        model->onInputSizeChanged(QSize());
        model->setValue(Model::DviResolution, QSize(1920, 1080));
        // Counted after the choice, because setting the resolution may itself make a step; only
        // the measurement is under test.
        const int chosen = m_stack.count();
        model->onInputSizeChanged(c.measured);
        EXPECT_EQ(model->value(Model::DviResolution).toSize(), c.dviAfter) << c.measured.width();
        EXPECT_EQ(model->value(Model::CurrentResolution).toSize(), c.measured);
        // Shown, not written: the show keeps what the operator chose, and nothing is undoable.
        EXPECT_EQ(m_stack.count(), chosen) << c.measured.width();
    }
    // The last measurement was 1280x720 and the page showed it, yet the preset still holds the
    // chosen size.
    EXPECT_EQ(workingVideo().dviProperties().resolution, QSize(1920, 1080));

    const int before = m_stack.count();
    QSignalSpy values(model.get(), &AbstractPropertyModel::valueChanged);
    model->onInputSizeChanged(QSize(1280, 720));
    EXPECT_EQ(m_stack.count(), before) << "the same size commits nothing";
    // Repeating a size still refreshes the statuses, since the frame rate may have changed under
    // the same size. The comparison is by order as well as by id.
    EXPECT_EQ(announced(values), (QList<int>{Model::CaptureFrameRate, Model::FrameRateStatusId, Model::SourceStatusId}));
}

TEST_F(ConfigModelTest, ImageControlEditsAreGatedPerKey)
{
    // A wide gate, so that even a machine stalled for seconds makes both edits within it.
    model->editor().setGateInterval(3000);
    const int before = m_stack.count();
    // An image control edit is held by the gate and not written at once. The second edit of the
    // same key, 100 ms later, replaces the held 5 with 7, so one step carrying 7 reaches the show.
    model->setValue(Model::BrightnessId, 5);
    QTest::qWait(100);
    model->setValue(Model::BrightnessId, 7);
    EXPECT_EQ(m_stack.count(), before) << "committed before the second edit of the key";
    (void)QTest::qWaitFor([&] { return (m_stack.count()) == (before + 1); }, KelTest::kHangDeadlineMs);
    // Checked again after the wait, whose result is dropped, so a gate that does not run out fails
    // here.
    EXPECT_EQ(m_stack.count(), before + 1);
    // The show stores controls in a raw form; the conversion brings it back to the operator's
    // scale.
    EXPECT_EQ(imageControlFromRaw(Brightness, workingVideo().brightness), 7);

    const int afterBrightness = m_stack.count();
    const unsigned sequence = model->editor().sequence();
    // Only one key is held at a time. Setting contrast pushes the waiting hue out as the first
    // step, and contrast then waits for its own gate and becomes the second.
    model->setValue(Model::HueId, 30);
    model->setValue(Model::ContrastId, -10);
    EXPECT_EQ(m_stack.count(), afterBrightness + 1) << "another key commits the pending hue at once";
    // The editor's sequence moves on with the hue's commit.
    EXPECT_GT(model->editor().sequence(), sequence);
    (void)QTest::qWaitFor([&] { return (m_stack.count()) == (afterBrightness + 2); }, KelTest::kHangDeadlineMs);
    EXPECT_EQ(m_stack.count(), afterBrightness + 2);
    EXPECT_EQ(imageControlFromRaw(Contrast, workingVideo().contrast), -10);

    // Outside its range a control is clamped, never wrapped in the stored form.
    model->setValue(Model::TintId, 200);
    // The request of 200 is cut to 25, the top of this range, which is stored as 65535, the
    // largest value of 16 bits. Scaling the uncut 200 would run past that.
    EXPECT_EQ(model->value(Model::TintId).toInt(), 25);
    // commit writes the held value now, so the test need not wait for the gate.
    model->editor().commit();
    EXPECT_EQ(workingVideo().tint, 65535);
}

TEST_F(ConfigModelTest, CommitsOfOneKeyMergeWithinTheHoldTime)
{
    // A wide hold, so that even a machine stalled for seconds makes both commits within it;
    // its end is judged by its timer, not by the clock.
    model->editor().setHoldInterval(3000);
    // The editor does not hand out its hold timer, so it is found among its children by interval.
    // The gate's interval must differ from 3000 for this to work; if they were equal, nothing
    // would match and the assertion below would stop the test.
    QTimer *hold = nullptr;
    for (QTimer *timer : model->editor().findChildren<QTimer *>())
        if (timer->interval() == 3000 && timer->interval() != model->editor().gateInterval())
            hold = timer;
    ASSERT_NE(hold, nullptr);
    const int before = m_stack.count();
    // The two commits go from off to on and back to off. They are still merged into one step, not
    // dropped.
    model->setValue(Model::InvertVideo, true);
    QTest::qWait(100);
    model->setValue(Model::InvertVideo, false);
    EXPECT_EQ(m_stack.count(), before + 1) << "two commits within the hold time are one undo step";
    // The hold is restarted or ended by the editor, so the timer's state is asked instead of
    // sleeping for three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hold->isActive(); }, KelTest::kHangDeadlineMs));
    model->setValue(Model::InvertVideo, true);
    EXPECT_EQ(m_stack.count(), before + 2) << "after the hold time a new step starts";
}

// The gate holds a brightness while preset 0 changes from elsewhere (the genlock choice, the
// internal rate, a console's screen setting). The held value lands as a step of its own, the
// other change stays, and a value put back within the gate makes no step.
TEST_F(ConfigModelTest, AHeldValueLandsBeforeAChangeFromElsewhere)
{
    // Relays each change of preset 0 to the model. Most other tests call onCapturePresetChanged by
    // hand; here the order in which the change and the held value arrive is the point.
    Archive::ObjectTransponder follow(CAPTURE_PRESET_ARRAY_ID, 0);
    QObject::connect(&follow, &Archive::ObjectTransponder::objectChanged, model.get(),
                     [this] { model->onCapturePresetChanged(); });
    // change alters the preset without going through the model, and kept tells whether that
    // alteration is still in the preset after the held brightness has landed.
    struct Case
    {
        const char *name;
        std::function<void()> change;
        std::function<bool()> kept;
    };
    const Case cases[] = {
        {"genlock chosen", [this] { changeWorkingVideo([](VideoCaptureProperties &v) { v.genlock = {2, 0}; }); },
         [this] { return workingVideo().genlock == ShowObjects::GenlockSource{2, 0}; }},
        {"internal rate", [this] { changeWorkingVideo([](VideoCaptureProperties &v) { v.frameRate = {50.0, false}; }); },
         [this] { return workingVideo().frameRate.nominal == 50.0; }},
        {"console colour temperature",
         [] {
             // An edit of a show object needs an open context, a modifiable object fetched within
             // it and a commit at the end.
             Archive::ChangeContext context;
             auto preset = Archive::objectCast<ShowObjects::CapturePreset>(
                 Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
             preset->setGlobalProperties(ShowObjects::GlobalScreenProperties{0, 100, 4000});
             context.commit();
         },
         [] {
             // The global properties may be absent, so they are tested before the colour
             // temperature is read.
             const auto preset = Archive::getObject<ShowObjects::CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
             return preset->getGlobalProperties() && preset->getGlobalProperties()->colourTemp == 4000;
         }},
    };
    model->editor().setGateInterval(600000); // the gate never runs out on its own here
    model->editor().setHoldInterval(0);      // each case a step of its own
    int value = 10;
    for (const Case &c : cases) {
        // With a hold of 0 the previous step is closed only once the event loop runs, and the
        // editor's sequence moves on when that happens. Waiting for it keeps this case's step from
        // merging into the last one. The sequence is read first so that the move can be noticed;
        // with an empty stack there is nothing to wait for.
        const unsigned sequence = model->editor().sequence();
        if (m_stack.count() > 0)
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->editor().sequence() != sequence; },
                                        KelTest::kHangDeadlineMs));
        const int before = m_stack.count();
        // The values run 11, 12, 13, so each case really changes the brightness and none is
        // ignored as a repeat.
        model->setValue(Model::BrightnessId, ++value);
        // Proves that the value is still held; otherwise the outside change would meet nothing and
        // the case would show nothing.
        ASSERT_TRUE(model->editor().isGatePending()) << c.name;
        c.change();
        // Nothing here commits the brightness: the gate is set to ten minutes, so the outside
        // change itself must have brought it into the show.
        EXPECT_EQ(imageControlFromRaw(Brightness, workingVideo().brightness), value) << c.name;
        EXPECT_EQ(model->value(Model::BrightnessId).toInt(), value) << c.name;
        EXPECT_TRUE(c.kept()) << c.name;
        // One step, for the brightness alone. The outside change is kept but adds nothing to the
        // history.
        EXPECT_EQ(m_stack.count(), before + 1) << c.name;
    }

    // Moved and put back within the gate: no step, and the step undone stays to be redone.
    ArchiveCommands::undo();
    // An undone command stays on the stack until a new one is pushed, which would discard it. An
    // unchanged count and a possible redo together show that nothing was pushed.
    const int steps = m_stack.count();
    const int shown = model->value(Model::BrightnessId).toInt();
    model->setValue(Model::BrightnessId, shown + 5);
    model->setValue(Model::BrightnessId, shown);
    // Ends the gate by hand, giving the editor its chance to write a value equal to the stored
    // one.
    model->editor().commitPending();
    EXPECT_EQ(m_stack.count(), steps);
    EXPECT_TRUE(m_stack.canRedo());
}

// Undo and redo of a video step give back what the step changed; the genlock choice and the
// internal rate, chosen after it outside the history, stay as chosen.
TEST_F(ConfigModelTest, UndoOfAVideoStepLeavesGenlockAndTheInternalRate)
{
    // Preset 3 holds the same 1280x720 that the other branch sets by hand, so both kinds of step
    // can be checked with the same numbers.
    VideoCaptureProperties stored;
    stored.setDviSource(0, QSize(1280, 720));
    putPreset(3, &stored);
    // The two texts only label failures. recall selects how the step is made and rate selects
    // which value is chosen after it.
    struct Case
    {
        const char *step;
        const char *choice;
        bool recall;
        bool rate;
    };
    const Case cases[] = {
        {"DVI resolution set", "genlock SDI A", false, false},
        {"DVI resolution set", "internal rate", false, true},
        {"preset recalled", "genlock SDI A", true, false},
        {"preset recalled", "internal rate", true, true},
    };
    for (const Case &c : cases) {
        // Each case starts from DVI at 1920x1080. This write is made outside the model, which must
        // be told before it is edited, and the stack is cleared so that the step under test is the
        // only one.
        changeWorkingVideo([](VideoCaptureProperties &v) {
            v.resetToDvi();
            v.setDviSource(0, QSize(1920, 1080));
        });
        model->onCapturePresetChanged();
        m_stack.clear();
        if (c.recall) {
            ArchiveCommands::recallPreset(3);
        } else {
            model->setValue(Model::DviResolution, QSize(1280, 720));
            // Writes the resolution if the gate still holds it, so that the step exists before the
            // genlock or rate is chosen.
            model->editor().commitPending();
        }
        ASSERT_EQ(m_stack.count(), 1) << c.step;
        ASSERT_EQ(workingVideo().dviProperties().resolution, QSize(1280, 720)) << c.step;
        GenlockModel genlock;
        if (c.rate)
            genlock.setInternalFrameRate({50.0, false});
        else
            genlock.setCurrentSource(3);
        // Taken after the choice and before the undo. Both genlock and rate are compared with it
        // each time, so the value that was not chosen in a case is covered as well.
        const VideoCaptureProperties chosen = workingVideo();

        // The preset as it was before the step had the older genlock and rate. Putting it back
        // whole would lose the choice, so the undo may return the step's own changes and no more.
        ArchiveCommands::undo();
        EXPECT_EQ(workingVideo().dviProperties().resolution, QSize(1920, 1080)) << c.step << ", " << c.choice;
        EXPECT_EQ(workingVideo().genlock, chosen.genlock) << c.step << ", " << c.choice;
        EXPECT_EQ(workingVideo().frameRate, chosen.frameRate) << c.step << ", " << c.choice;
        // The same holds going forward: the preset as the step left it also predates the choice,
        // so a redo must bring 1280x720 back without the old genlock or rate.
        ArchiveCommands::redo();
        EXPECT_EQ(workingVideo().dviProperties().resolution, QSize(1280, 720)) << c.step << ", " << c.choice;
        EXPECT_EQ(workingVideo().genlock, chosen.genlock) << c.step << ", " << c.choice;
        EXPECT_EQ(workingVideo().frameRate, chosen.frameRate) << c.step << ", " << c.choice;
    }
}

TEST_F(ConfigModelTest, ResetImageControlsAtDefaultsDoesNothing)
{
    // The show's stored defaults read as saturation 49 and sharpness 0.
    model->action(Model::ResetImageAction)->trigger();
    // Both differ from the stored defaults, so this first reset is a real change and writes 50 for
    // each.
    EXPECT_EQ(imageControlFromRaw(Saturation, workingVideo().saturation), 50);
    EXPECT_EQ(imageControlFromRaw(Sharpness, workingVideo().sharpness), 50);
    // Closes the first reset's step. Were its hold still running, a needless second commit could
    // merge into it, and the unchanged stack count would prove nothing.
    model->editor().setHoldInterval(0);
    QTest::qWait(10);
    QSignalSpy values(model.get(), &AbstractPropertyModel::valueChanged);
    const int before = m_stack.count();
    model->action(Model::ResetImageAction)->trigger();
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(m_stack.count(), before);
    // The reset has to win over a gain of 20 that may still be waiting at the gate: 0 must end up
    // both on the page and in the show.
    model->setValue(Model::GainId, 20);
    model->action(Model::ResetImageAction)->trigger();
    EXPECT_EQ(model->value(Model::GainId).toInt(), 0);
    EXPECT_EQ(workingVideo().gain, imageControlToRaw(Gain, 0));
}

TEST_F(ConfigModelTest, MoreInfoFollowsTheNdiSourceState)
{
    const NdiSource camera{QStringLiteral("CAM"), QStringLiteral("1.2.3.4")};
    changeWorkingVideo([&](VideoCaptureProperties &v) { v.setNdiSource(NdiSettings{camera.name, camera.url}); });
    // The refresh comes first so that the preset's undiscovered source already has a pending row,
    // 0, when the model looks up its index.
    ndi->refresh();
    model->onCapturePresetChanged();
    QAction *info = model->action(Model::MoreInfoAction);
    EXPECT_EQ(model->value(Model::SourceIndex).toInt(), 0);
    EXPECT_EQ(ndi->index(0).data().toString(), QStringLiteral("CAM (Pending)"));
    // No input size and a source that is merely pending give the missing state, the one in which
    // More Info can be used.
    model->onInputSizeChanged(QSize());
    EXPECT_EQ(model->value(Model::SourceStatusId).toInt(), SourceMissing);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(info->isEnabled());

    discoverer.found = {{camera, QSize(1280, 720)}};
    ndi->refresh();
    // Set before the size is reported, because the frame rate status is expected to be right as
    // soon as that call returns.
    m_captureRate = 30.0f; // slower than the 60 Hz display
    model->onInputSizeChanged(QSize(1280, 720));
    EXPECT_EQ(model->value(Model::SourceStatusId).toInt(), SourceConnected);
    EXPECT_EQ(model->value(Model::FrameRateStatusId).toInt(), FrameRateSlow);
    EXPECT_FALSE(info->isEnabled()) << "a slow NDI source is not explained";
}

// A preset change from elsewhere (an Undo, a recall) that puts a present screen back as the
// source: the page says the source is connected and never "No Input" beside it.
TEST_F(ConfigModelTest, ASourcePutBackFromElsewhereShowsItsFrameRateStatus)
{
    ASSERT_GT(screens->rowCount(), 0);
    // Starts from the opposite state, with no input, so that the status has something to change
    // from.
    model->onInputSizeChanged(QSize());
    ASSERT_EQ(model->value(Model::FrameRateStatusId).toInt(), FrameRateNoInput);
    // The source is changed in the show alone; the spy starts afterwards, so what it records comes
    // from the model's own reading of the preset.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setScreenSource(0); });
    QSignalSpy values(model.get(), &AbstractPropertyModel::valueChanged);
    model->onCapturePresetChanged();
    EXPECT_EQ(model->value(Model::SourceStatusId).toInt(), SourceConnected);
    EXPECT_NE(model->value(Model::FrameRateStatusId).toInt(), FrameRateNoInput);
    // A correct value is not enough: the page learns of it through the signal, so the status must
    // be among the announced ids.
    EXPECT_TRUE(announced(values).contains(Model::FrameRateStatusId));
}

TEST_F(ConfigModelTest, MediaServerViewportMissingUntilAnnounced)
{
    // This catcher is fed by calling handleDatagram directly, so the test needs no socket traffic
    // and no waiting.
    RudarCatcher catcher(0, 0);
    RudarViewportModel viewports(&catcher);
    // A model may be built without NDI and screen lists when the source does not need them. It is
    // declared after the viewport list it points to and so is destroyed before it.
    Model rudarModel(&viewports, nullptr, nullptr);
    rudarModel.setEnvironment(environment());
    // Index 1 means the second viewport in the list.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setRudarSource(1, false); });
    rudarModel.onCapturePresetChanged();
    // Hands the catcher a complete announcement and then refreshes the list by hand, since nothing
    // in this test forwards the catcher's event.
    auto announce = [&](const QList<QByteArray> &names) {
        QByteArray xml = "<RUDAR_T6PC version=\"1.0\" CID=\"2\">";
        for (const QByteArray &name : names)
            xml += "<SharedSource Name=\"" + name + "\" Width=\"800\" Height=\"600\" AdaptorId=\"1\" Handle=\"7\"/>";
        catcher.handleDatagram(xml + "</RUDAR_T6PC>");
        viewports.refresh();
    };
    // One viewport fills row 0, so the preset's index 1 has no row yet. The source counts as
    // missing and the input size reads 1920x1080 until the viewport turns up.
    announce({"Only"});
    EXPECT_EQ(rudarModel.value(Model::SourceStatusId).toInt(), SourceMissing);
    EXPECT_EQ(sourceStatusText(rudarModel.value(Model::SourceStatusId).toInt()), QStringLiteral("Missing"));
    EXPECT_EQ(rudarModel.value(Model::InputSize).toSize(), QSize(1920, 1080));
    // The second name creates row 1, and its 800x600 replaces the earlier size without the preset
    // being read again.
    announce({"Only", "Second"});
    EXPECT_EQ(rudarModel.value(Model::SourceStatusId).toInt(), SourceConnected);
    EXPECT_EQ(rudarModel.value(Model::InputSize).toSize(), QSize(800, 600)) << "the viewport's size is the input";
}

TEST_F(ConfigModelTest, ScaledSizeFollowsAspectAndAreaLimit)
{
    // Each case sets one property to request and compares the whole scaled size, so the dimension
    // that was not asked for is checked too. A maxArea of 0 sets no limit.
    struct Case
    {
        const char *name;
        int aspect;
        QRect viewport;
        int64_t maxArea;
        int property;
        QVariant request;
        QSize expected;
    };
    // Locked, 960 wide gives 960 x 1080 / 1920 = 540 lines. Unlocked, the requested side is kept
    // and the other gives way: 2000 wide under a limit of 1000000 leaves 500 lines. 1000 x 1000
    // meets that limit exactly. Locked 2000x1000 shrinks on both sides in its 2:1 shape to
    // 1414x707, which is 999698 pixels. A zero viewport has no ratio to follow, so the height
    // stays at the 900 set below.
    const Case cases[] = {
        {"locked width", LockedToViewport, {0, 0, 1920, 1080}, 0, Model::ScaledWidth, 960, {960, 540}},
        {"locked height", LockedToViewport, {0, 0, 1920, 1080}, 0, Model::ScaledHeight, 540, {960, 540}},
        {"unlocked width over limit", Unlocked, {0, 0, 2000, 1000}, 1000000, Model::ScaledWidth, 2000, {2000, 500}},
        {"unlocked height over limit", Unlocked, {0, 0, 2000, 1000}, 1000000, Model::ScaledHeight, 1000, {1000, 1000}},
        {"locked over limit", LockedToViewport, {0, 0, 2000, 1000}, 1000000, Model::ScaledSize, QSize(2000, 1000),
         {1414, 707}},
        {"zero viewport", LockedToViewport, {0, 0, 0, 0}, 0, Model::ScaledWidth, 500, {500, 900}},
    };
    for (const Case &c : cases) {
        // Set before the model reads the preset and takes the request, so both work with this
        // case's limit.
        m_maxArea = c.maxArea;
        changeWorkingVideo([&](VideoCaptureProperties &v) {
            v.scalerAspect = c.aspect;
            v.inputArea = c.viewport;
            v.activeArea = QRect(0, 0, 1000, 900);
        });
        model->onCapturePresetChanged();
        if (c.property == Model::ScaledHeight)
            model->setValue(Model::ScaledWidth, 1000); // the request below changes the height only
        model->setValue(c.property, c.request);
        EXPECT_EQ(model->value(Model::ScaledSize).toSize(), c.expected) << c.name;
        // The pixel count must follow the limited size and not the request; for 960x540 it is
        // 518400.
        EXPECT_EQ(model->value(Model::ActivePixels).toUInt(), uint32_t(c.expected.width() * c.expected.height()))
            << c.name;
        // The size held by the gate lands with its own case, not over the next one's preset.
        model->editor().commitPending();
    }
}

TEST_F(ConfigModelTest, ViewportAndOffsetStayWithinTheirBounds)
{
    // A viewport one pixel beyond the input is shown as stored; once the operator chooses a
    // source it is pulled back, and too narrow, its left edge moves.
    changeWorkingVideo([](VideoCaptureProperties &v) {
        // 21 columns from 1900 reach column 1920, one beyond the last column, 1919, of a 1920-wide
        // input.
        v.inputArea = QRect(1900, 0, 21, 1080);
        v.activeArea = QRect(0, 0, 21, 1080);
    });
    model->onCapturePresetChanged();
    model->onInputSizeChanged(QSize(1920, 1080));
    // Measuring the input corrects nothing: the area is kept and only the fit status reports the
    // problem.
    EXPECT_EQ(model->value(Model::Viewport).toRect(), QRect(1900, 0, 21, 1080));
    EXPECT_EQ(model->value(Model::CaptureAreaFitId).toInt(), ViewportOutsideInput);
    ASSERT_TRUE(model->setValue(Model::Source, CaptureSource_HDSDI));
    // Cutting at the input's edge would leave columns 1900 to 1919, just 20. The left edge
    // therefore moves out to 1894, which gives 26 columns while the right edge stays inside the
    // input.
    EXPECT_EQ(model->value(Model::Viewport).toRect(), QRect(QPoint(1894, 0), QPoint(1919, 1079)));
    EXPECT_EQ(workingVideo().inputArea, QRect(QPoint(1894, 0), QPoint(1919, 1079))) << "and committed";
    EXPECT_EQ(model->value(Model::CaptureAreaFitId).toInt(), AreaFits);

    EXPECT_TRUE(model->setValue(Model::Viewport, QRect(0, 0, 1920, 1080)));
    EXPECT_FALSE(model->setValue(Model::ViewportRight, model->value(Model::ViewportRight)));
    EXPECT_TRUE(model->setValue(Model::ViewportLeft, 100));
    // Moving the left edge keeps the right one at 1919, so the width becomes 1919 - 100 + 1 =
    // 1820.
    EXPECT_EQ(model->value(Model::ViewportSize).toSize(), QSize(1820, 1080));

    model->setValue(Model::ScaledSize, QSize(1920, 1080));
    EXPECT_TRUE(model->setValue(Model::OffsetX, -5000));
    // The picture can go left by its own scaled width, 1920, and no further.
    EXPECT_EQ(model->value(Model::OffsetX).toInt(), -1920);

    // Writes the waiting offset first; otherwise its later commit could move the sequence number
    // that is read next.
    model->editor().commit();
    const uint32_t committed = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
    // From -1920 there is no room to go further left. The delta still counts as handled, so true
    // here does not mean that the show was written.
    EXPECT_TRUE(model->applyDelta(Model::Offset, QPoint(-10, 0))) << "fully absorbed by the bound";
    EXPECT_EQ(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum(), committed) << "and nothing committed";
    EXPECT_TRUE(model->applyDelta(Model::Offset, QPoint(100, 20)));
    // -1920 + 100 = -1820 and 0 + 20 = 20. Read straight from the show, without a commit call in
    // between, because a delta does not wait at the gate.
    EXPECT_EQ(workingVideo().activeArea.topLeft(), QPoint(-1820, 20)) << "committed at once";
    // Deltas are not accepted for the viewport; false tells the caller so.
    EXPECT_FALSE(model->applyDelta(Model::Viewport, QPoint(1, 1)));
}

TEST_F(ConfigModelTest, ResetActionsCommitOnlyChanges)
{
    model->setValue(Model::Offset, QPoint(40, 50));
    model->setValue(Model::ScalerAspectId, LockedToViewport);
    // Puts the preparation into the show before the steps are counted, so that only the resets are
    // measured.
    model->editor().commit();
    const int before = m_stack.count();
    model->action(Model::ResetOffsetAction)->trigger();
    EXPECT_EQ(workingVideo().activeArea.topLeft(), QPoint(0, 0));
    model->action(Model::ResetScalingAction)->trigger();
    EXPECT_EQ(workingVideo().scalerAspect, Unlocked);
    model->action(Model::ResetViewportAction)->trigger(); // already the whole input
    // Offset and scaling make one step each, and they stay apart although no hold time is waited
    // out between them. The viewport reset finds nothing to change and adds none.
    EXPECT_EQ(m_stack.count(), before + 2);
}

// A show made for a larger input keeps its areas as stored, measured or not: the model shows
// them, says why they give no picture, and one Reset Viewport makes the viewport the whole input
// and brings the scaled size within it, in one undo step.
TEST_F(ConfigModelTest, AreasBeyondTheInputAreShownAsStoredAndOneResetFitsThem)
{
    // viewport and scaled are what the show stores, measured is the input size reported later, and
    // fit is the status expected before the reset. The last two are what the show must hold after
    // it.
    struct Case
    {
        const char *name;
        QRect viewport;
        QSize scaled;
        int aspect;
        QSize measured;
        int fit;
        QRect viewportAfter;
        QSize scaledAfter;
    };
    // The 2000x1000 areas shrink to the 800x600 input, locked or not. A 640x360 picture already
    // fits within 800x600 and is left alone. In the last case the viewport fits, but a scaled
    // width of 3000 exceeds its 1920 columns, so the reset changes the scaled size only.
    const Case cases[] = {
        {"a larger display's wall", {0, 0, 2000, 1000}, {2000, 1000}, Unlocked, {800, 600}, ViewportOutsideInput,
         {0, 0, 800, 600}, {800, 600}},
        {"locked to the viewport", {0, 0, 2000, 1000}, {2000, 1000}, LockedToViewport, {800, 600},
         ViewportOutsideInput, {0, 0, 800, 600}, {800, 600}},
        {"a small picture stays", {100, 100, 1000, 500}, {640, 360}, Unlocked, {800, 600}, ViewportOutsideInput,
         {0, 0, 800, 600}, {640, 360}},
        {"scaled beyond a fitting viewport", {0, 0, 1920, 1080}, {3000, 1080}, Unlocked, {1920, 1080},
         ScaledBeyondViewport, {0, 0, 1920, 1080}, {1920, 1080}},
    };
    model->editor().setHoldInterval(0);
    for (const Case &c : cases) {
        changeWorkingVideo([&c](VideoCaptureProperties &v) {
            v.setDviSource(0, QSize(1920, 1080));
            v.inputArea = c.viewport;
            v.activeArea = QRect(QPoint(0, 0), c.scaled);
            v.scalerAspect = c.aspect;
        });
        model->onCapturePresetChanged();
        const int before = m_stack.count();
        // Taken after the preset is prepared and before the input is measured, so any write caused
        // by the measurement would show.
        const uint32_t sequence = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
        model->onInputSizeChanged(c.measured);
        EXPECT_EQ(model->value(Model::Viewport).toRect(), c.viewport) << c.name;
        EXPECT_EQ(model->value(Model::ScaledSize).toSize(), c.scaled) << c.name;
        EXPECT_EQ(model->value(Model::CaptureAreaFitId).toInt(), c.fit) << c.name;
        EXPECT_EQ(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum(), sequence) << c.name << ": written";

        model->action(Model::ResetViewportAction)->trigger();
        EXPECT_EQ(model->value(Model::CaptureAreaFitId).toInt(), AreaFits) << c.name;
        const VideoCaptureProperties stored = workingVideo();
        EXPECT_EQ(stored.inputArea, c.viewportAfter) << c.name;
        EXPECT_EQ(stored.activeArea.size(), c.scaledAfter) << c.name;
        // Viewport and scaled size are written together, so a single undo brings back both.
        EXPECT_EQ(m_stack.count(), before + 1) << c.name;
        // Withdraws the measurement, so that the next case's preset is first read with no measured
        // size.
        model->onInputSizeChanged(QSize());
        QTest::qWait(1); // the hold ends: the next case's reset is a step of its own
    }
}

TEST_F(ConfigModelTest, OddSourceKindsAndEmptyAreasAreHarmless)
{
    // Each of these kinds comes with no settings and empty areas. The kind is passed through as it
    // stands, and the input size is invalid because there is nothing to take it from.
    for (int kind : {2, 10, 77}) {
        changeWorkingVideo([kind](VideoCaptureProperties &v) {
            v.sourceType = kind;
            v.settings = std::monostate();
            v.inputArea = QRect();
            v.activeArea = QRect(0, 0, 0, 0);
        });
        model->onCapturePresetChanged();
        EXPECT_EQ(model->value(Model::Source).toInt(), kind);
        EXPECT_FALSE(model->value(Model::InputSize).toSize().isValid());
        // No result is checked here; the calls have to get through a zero-sized area and an empty
        // measurement, where a ratio would divide by zero.
        model->setValue(Model::ScaledWidth, 100);
        model->onInputSizeChanged(QSize(0, 0));
    }
    // Huge areas from a show: the geometry stays within its bounds.
    m_maxArea = 0;
    changeWorkingVideo([](VideoCaptureProperties &v) {
        // 2000000000 fits in a 32-bit int, whose limit is 2147483647, but hardly any product or
        // sum of such sizes does. The geometry has to calculate in a wider type or limit its
        // values first.
        v.setDviSource(0, QSize(2000000000, 2000000000));
        v.inputArea = QRect(0, 0, 2000000000, 1);
        v.scalerAspect = Content16x9;
        v.activeArea = QRect(0, 0, 1000, 1);
    });
    model->onCapturePresetChanged();
    model->setValue(Model::ScaledWidth, 1999999999);
    // A 16:9 height for this width would be about 1.1 billion lines. The viewport is one line
    // high, so the result must stay at 0 or 1.
    EXPECT_LE(model->value(Model::ScaledHeight).toInt(), 1);
    EXPECT_GE(model->value(Model::ScaledHeight).toInt(), 0);
    // An ordinary preset afterwards shows that the model still reads normally and carries nothing
    // over from the extreme values.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setDviSource(0, QSize(1920, 1080)); });
    model->onCapturePresetChanged();
    EXPECT_EQ(model->value(Model::Source).toInt(), CaptureSource_DVI);
}

} // namespace

namespace {

// A console's colour changes and recalls on a screen source cost no wait on the X server; the
// size it gives is asked again when the screen changes, and the page shows the new size.
TEST_F(ConfigModelTest, ConsoleChangesOnAScreenSourceAskTheXServerOnlyWhenTheScreenChanges)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The preset below asks for screen 0. With a single screen that is certainly the primary one,
    // whose size and signal the test uses.
    ASSERT_EQ(screen->virtualSiblings().size(), 1);
    // A pixel off Qt's size, as a scaled screen's can be: only the server gives it.
    QSize server = screen->geometry().size() * screen->devicePixelRatio() + QSize(1, 0);
    // Counts the queries. The lambda holds both this and server by reference, so changing server
    // later changes the next answer.
    int asked = 0;
    Tessella::setXScreenQuery([&] {
        ++asked;
        return server;
    });
    // As in the application, each change of the preset makes the model read it again; that is the
    // path on which a query per change would arise.
    Archive::ObjectTransponder follow(CAPTURE_PRESET_ARRAY_ID, 0);
    QObject::connect(&follow, &Archive::ObjectTransponder::objectChanged, model.get(),
                     [this] { model->onCapturePresetChanged(); });
    changeWorkingVideo([](VideoCaptureProperties &v) {
        v.sourceType = CaptureSource_SCREEN;
        v.input = 0;
    });
    // The extra column proves that the size came from the query and not from Qt's geometry.
    ASSERT_EQ(model->value(Model::InputSize).toSize(), server);
    for (int i = 0; i < 40; ++i) {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<ShowObjects::CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        // The colour temperature runs from 3000 to 3390 in steps of 10, so each of the 40 commits
        // is a real change and none can be skipped as a repeat.
        preset->setGlobalProperties(ShowObjects::GlobalScreenProperties{0, 100, uint16_t(3000 + 10 * i)});
        context.commit();
    }
    // The count includes the query made when the screen became the source, so the console changes
    // themselves must cost nothing.
    EXPECT_LE(asked, 1) << "X round trips for 40 console changes";

    server -= QSize(2, 0);
    QSignalSpy shown(model.get(), &AbstractPropertyModel::valueChanged);
    // Qt's own geometry has not changed and the signal is sent by hand. The signal alone must make
    // the model ask again, even though it carries the old rectangle.
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(model->value(Model::InputSize).toSize(), server);
    EXPECT_TRUE(announced(shown).contains(Model::InputSize)) << "the page was not told of the new size";
    // The query refers to locals of this test, so it is taken out before they go out of scope.
    Tessella::setXScreenQuery({});
}

} // namespace
