// The video input panels driven as an operator would, over the model on a test show.
#include "appengine/video_input/tests/video_input_fixture.h"

#include "widgets/video_input/genlock_widget.h"
#include "widgets/video_input/input_resolution_combo_box.h"
#include "widgets/video_input/input_source_widgets.h"
#include "widgets/video_input/screen_input_selector.h"
#include "widgets/video_input/video_image_controls_widget.h"
#include "widgets/video_input/video_input_config_widget.h"
#include "widgets/video_input/video_input_widget.h"
#include "widgets/video_input/viewport_scaling_offset_widgets.h"

#include "appengine/video_input/genlock_model.h"
#include "appengine/video_input/source_list_models.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"
#include "kel_app/main/show_values.h"
#include "widgets/blankable_spinbox.h"
#include "widgets/desktop_area_selector.h"

#include "containers/shrink_wrapped_stacked_widget.h"
#include "input/pylon_slider.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "models/pending_proxy_model.h"
#include "ndi/ndi_source_discoverer.h"
#include "sections/group_section_box.h"
#include "show_objects/objects/presets/video_capture_properties.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using ShowObjects::CAPTURE_PRESET_ARRAY_ID;
using ShowObjects::CaptureSource_DVI;
using ShowObjects::CaptureSource_HDMI;
using ShowObjects::CaptureSource_HDSDI;
using ShowObjects::CaptureSource_HDSDI_B;
using ShowObjects::CaptureSource_NDI;
using ShowObjects::CaptureSource_SCREEN;
using ShowObjects::GenlockSource;
using ShowObjects::VideoCaptureProperties;
using namespace VideoInput;
using Model = VideoInput::VideoInputConfigPropertyModel;

namespace {

// Stands in for the network search: it lists whatever a test puts into `found`. Changing `found`
// announces nothing, so a test calls refresh() on the NDI model afterwards.
class FakeDiscoverer : public AbstractNdiSourceDiscoverer
{
public:
    void start() override {}
    void shutdown() override {}
    void setAdapterIndex(int) override {}
    SourceSizes sources() const override { return found; }
    SourceSizes found;
};

// Turns a source kind into its bit of the supported mask: kinds 5 and 8 together give 32 + 256 =
// 288.
constexpr int bit(int kind)
{
    return 1 << kind;
}

// Builds the list models, the property model over them and the show they work on. The property
// model keeps pointers to the list models and is released before the show is taken down. Tests
// create their widgets as locals, so these are gone before TearDown releases the model.
class PanelTest : public VideoInputTest::VideoInputShowTest
{
protected:
    void SetUp() override
    {
        VideoInputShowTest::SetUp();
        rudar = std::make_unique<RudarViewportModel>(nullptr);
        ndi = std::make_unique<NdiModel>(&discoverer);
        screens = std::make_unique<ScreenModel>(qGuiApp);
        model = std::make_unique<Model>(rudar.get(), ndi.get(), screens.get());
        model->setEnvironment(environment());
        // Loads the model from the stored working preset. A test that changes the preset through
        // changeWorkingVideo has to call this again before the model and its panels follow.
        model->onCapturePresetChanged();
    }
    void TearDown() override
    {
        model.reset();
        VideoInputShowTest::TearDown();
    }
    std::unique_ptr<VideoInputWidget> makeInputWidget(int mask)
    {
        auto widget = std::make_unique<VideoInputWidget>(model.get(), mask, rudar.get(), ndi.get(), screens.get());
        // isVisible() is true only for children of a shown window, so the checks on panels and
        // labels need the widget on screen.
        widget->show();
        return widget;
    }
    static QStringList itemTexts(QComboBox *combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    // Declared first so that it is destroyed last: the NDI model holds its address.
    FakeDiscoverer discoverer;
    std::unique_ptr<RudarViewportModel> rudar;
    std::unique_ptr<NdiModel> ndi;
    std::unique_ptr<ScreenModel> screens;
    std::unique_ptr<Model> model;
};

TEST_F(PanelTest, SourceItemsFollowTheSupportedMask)
{
    struct Case
    {
        int mask;
        QStringList items;
    };
    // The items come in the list's own order, with HDMI last. Bit 6 adds no item beside DVI, and
    // in the third mask the SDI input appears as two entries, A and B.
    const Case cases[] = {
        {bit(5) | bit(8), {"Screen", "NDI"}},
        {bit(0) | bit(6), {"DVI"}},
        {bit(4) | bit(5) | bit(6) | bit(9), {"HDSDI A", "HDSDI B", "Screen", "HDMI"}},
    };
    for (const Case &c : cases) {
        auto widget = makeInputWidget(c.mask);
        EXPECT_EQ(itemTexts(widget->sourceCombo()), c.items) << c.mask;
    }
}

TEST_F(PanelTest, ChoosingASourceWritesItAndShowsItsPanel)
{
    auto widget = makeInputWidget(bit(0) | bit(4) | bit(5) | bit(6) | bit(8));
    QComboBox *combo = widget->sourceCombo();
    EXPECT_EQ(combo->currentText(), QStringLiteral("DVI"));
    EXPECT_EQ(widget->panels()->currentWidget(), widget->panel(CaptureSource_DVI));
    EXPECT_TRUE(widget->panels()->isVisible());

    combo->setCurrentIndex(combo->findText(QStringLiteral("HDSDI B")));
    EXPECT_EQ(model->value(Model::Source).toInt(), CaptureSource_HDSDI_B);
    // Both SDI entries share one panel, registered under CaptureSource_HDSDI; which of the two is
    // meant is kept in the stored input number, 1 for B.
    EXPECT_EQ(widget->panels()->currentWidget(), widget->panel(CaptureSource_HDSDI)) << "the HD-SDI panel serves B";
    EXPECT_EQ(workingVideo().input, 1);
    EXPECT_TRUE(widget->statusLabel()->isHidden());

    combo->setCurrentIndex(combo->findText(QStringLiteral("Screen")));
    EXPECT_EQ(workingVideo().sourceType, CaptureSource_SCREEN);
    EXPECT_FALSE(widget->statusLabel()->isHidden()) << "screen sources show their status";
    EXPECT_EQ(widget->statusLabel()->text(), QStringLiteral("Connected"));

    // The value is set through the model because the combo has no item for it. The combo must then
    // show no selection rather than keep the last source, which would no longer be true.
    model->setValue(Model::Source, 2); // a kind without a panel
    EXPECT_FALSE(widget->panels()->isVisible());
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(PanelTest, EmptyListShowsPendingAndListUpdatesNeverWriteTheIndex)
{
    auto widget = makeInputWidget(bit(0) | bit(8));
    widget->sourceCombo()->setCurrentIndex(widget->sourceCombo()->findText(QStringLiteral("NDI")));
    auto *panel = static_cast<NdiInputWidget *>(widget->panel(CaptureSource_NDI));
    QComboBox *combo = panel->comboBox();
    // With no sources found, the combo still holds one row, the placeholder.
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Pending"));
    EXPECT_EQ(model->value(Model::SourceStatusId).toInt(), SourceMissing);

    // A write to the preset changes its sequence number, so equal numbers before and after the
    // refresh show that the panel wrote nothing while its list was rebuilt.
    const uint32_t listed = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
    const NdiSource b{QStringLiteral("B"), QString()};
    discoverer.found = {{b, QSize(1280, 720)}};
    ndi->refresh();
    const uint32_t before = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
    EXPECT_EQ(before, listed) << "a list update made the panel write the index";
    EXPECT_EQ(combo->currentText(), QStringLiteral("Pending")) << "the preset names no listed source yet";
    EXPECT_EQ(ndi->rowCount(), 1) << "a preset naming no source lists no pending row";

    // Picking the listed source while the placeholder shows writes its list row.
    combo->setCurrentIndex(1);
    // The placeholder takes combo row 0 and shifts the sources down by one, so combo row 1 is list
    // row 0.
    EXPECT_EQ(model->value(Model::SourceIndex).toInt(), 0);
    EXPECT_NE(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum(), before);
    EXPECT_EQ(workingVideo().ndiProperties().name, QStringLiteral("B"));
    EXPECT_EQ(combo->count(), 1) << "the placeholder goes once a source is chosen";
    EXPECT_EQ(combo->currentText(), QStringLiteral("B"));

    // A new source sorted before it: the combo follows the same source at its new row.
    discoverer.found.emplace(NdiSource{QStringLiteral("A"), QString()}, QSize(640, 480));
    ndi->refresh();
    EXPECT_EQ(combo->currentText(), QStringLiteral("B"));
    // A sorts before B and pushes it from row 0 to row 1. The preset names its source, so the
    // index moves while the stored name stays B.
    EXPECT_EQ(model->value(Model::SourceIndex).toInt(), 1);
    EXPECT_EQ(workingVideo().ndiProperties().name, QStringLiteral("B"));
}

TEST_F(PanelTest, ResolutionPanelNeverEchoesTheModelsValue)
{
    auto widget = makeInputWidget(bit(0) | bit(9));
    auto *panel = static_cast<ResolutionInputWidget *>(widget->panel(CaptureSource_DVI));
    const uint32_t before = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum();
    // 1366x768 is not in the chooser's list, so showing it needs an extra item, and this is where
    // an echo would occur: adding and selecting that item could look like a choice by the
    // operator.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setDviSource(0, QSize(1366, 768)); });
    model->onCapturePresetChanged();
    EXPECT_EQ(panel->chooser()->currentResolution(), QSize(1366, 768));
    // Exactly one write, the one made above; a second would mean that the panel had stored the
    // value it was only told to show.
    EXPECT_EQ(Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0).sequenceNum(), before + 1) << "only the test's write";

    QComboBox *combo = panel->chooser()->comboBox();
    combo->setCurrentIndex(combo->findText(QStringLiteral("1280 x 720")));
    EXPECT_EQ(workingVideo().dviProperties().resolution, QSize(1280, 720));
    // Once a listed size is chosen, nothing needs the extra item, and the five listed sizes
    // remain.
    EXPECT_EQ(combo->count(), 5) << "the extra item went";

    model->onInputSizeChanged(QSize(1920, 1080));
    EXPECT_TRUE(panel->chooser()->isHidden()) << "a received input shows its resolution instead";
    EXPECT_EQ(panel->statusLabel()->text(), QStringLiteral("1920 x 1080 @ 60.00 Hz"));
    // An empty size stands for no received signal and gives a text of its own instead of zeros.
    EXPECT_EQ(inputStatusText(QSize(), 0), QStringLiteral("No input detected"));

    auto *hdmi = static_cast<ResolutionInputWidget *>(widget->panel(CaptureSource_HDMI));
    QStringList hdmiItems = itemTexts(hdmi->chooser()->comboBox());
    // The order is by number, not by text: as strings, "1280 x 1024" would come before "1280 x
    // 720".
    EXPECT_LT(hdmiItems.indexOf("1280 x 720"), hdmiItems.indexOf("1280 x 1024"));
    EXPECT_LT(hdmiItems.indexOf("3840 x 2160"), hdmiItems.indexOf("4096 x 2160"));
}

TEST(InputResolutionCombo, KeepsAtMostOneExtraItem)
{
    InputResolutionComboBox box;
    QSignalSpy changes(&box, &InputResolutionComboBox::currentResolutionChanged);
    box.setResolutions(makeResolutionSet({{800, 600}, {1024, 768}}));
    // The size is not in the set of two, so it is added as a third item. Choosing a listed size
    // below takes it away again.
    box.setCurrentResolution(QSize(1366, 768));
    EXPECT_EQ(box.comboBox()->count(), 3);
    EXPECT_EQ(box.currentResolution(), QSize(1366, 768));
    box.setCurrentResolution(QSize(800, 600));
    EXPECT_EQ(box.comboBox()->count(), 2);
    const int before = changes.count();
    // The same two sizes in another order make an equal set, so the selection is left alone and no
    // signal is sent.
    box.setResolutions(makeResolutionSet({{1024, 768}, {800, 600}}));
    EXPECT_EQ(changes.count(), before) << "an equal set changes nothing";
}

TEST_F(PanelTest, ImageControlsShowOnlyWhatTheSourceOffers)
{
    // The fixture answers from this set which controls the source offers. It is changed before
    // onCapturePresetChanged, so the model's reload already sees the new answer.
    m_imageControls.clear();
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setScreenSource(0); });
    model->onCapturePresetChanged();
    VideoImageControlsWidget widget(model.get());
    widget.show();
    EXPECT_TRUE(widget.emptyLabel()->isVisible());
    EXPECT_FALSE(widget.row(Model::TintId).slider->isVisible());

    m_imageControls = {1};
    changeWorkingVideo([](VideoCaptureProperties &v) { v.setDviSource(0, QSize(1920, 1080)); });
    model->onCapturePresetChanged();
    EXPECT_FALSE(widget.emptyLabel()->isVisible());
    PylonSlider *tint = widget.row(Model::TintId).slider;
    ASSERT_TRUE(tint->isVisible());
    EXPECT_EQ(tint->minimum(), -25);
    EXPECT_EQ(tint->maximum(), 25);
    // Both ends of the range are tried, to show that the slider's limits reach the model
    // unchanged.
    tint->setValue(-25);
    EXPECT_EQ(model->value(Model::TintId).toInt(), -25);
    tint->setValue(25);
    EXPECT_EQ(model->value(Model::TintId).toInt(), 25);
}

TEST_F(PanelTest, ViewportMarginsKeepTwentyFivePixels)
{
    VideoViewportWidget widget(model.get());
    widget.show();
    // Each margin may grow until 25 pixels of picture are left: 1920 - 25 = 1895 across and 1080 -
    // 25 = 1055 down.
    EXPECT_EQ(widget.leftBox()->maximum(), 1895);
    EXPECT_EQ(widget.rightBox()->maximum(), 1895);
    EXPECT_EQ(widget.topBox()->maximum(), 1055);
    EXPECT_EQ(widget.resultLabel()->text(), QStringLiteral("1920 x 1080"));

    // The value is typed as an operator would type it: the old text is selected so that the digits
    // replace it, and Enter commits the edit.
    widget.leftBox()->setFocus();
    widget.leftBox()->selectAll();
    QTest::keyClicks(widget.leftBox(), QStringLiteral("1000"));
    QTest::keyClick(widget.leftBox(), Qt::Key_Enter);
    EXPECT_EQ(widget.leftBox()->text(), QStringLiteral("1000"));
    EXPECT_EQ(model->value(Model::ViewportLeft).toInt(), 1000);
    // Opposite margins share one width. With 1000 taken on the left, the right may take 1920 -
    // 1000 - 25 = 895, and the picture is 1920 - 1000 = 920 wide.
    EXPECT_EQ(widget.rightBox()->maximum(), 895);
    EXPECT_EQ(widget.resultLabel()->text(), QStringLiteral("920 x 1080"));

    // An input narrower than 25 pixels: maxima are 0, never negative.
    model->onInputSizeChanged(QSize(20, 20));
    model->action(Model::ResetViewportAction)->trigger();
    // Here 20 - 25 would give -5 as the limit. The areas are reset first, since margins stored for
    // the larger input would still widen the ranges.
    for (QSpinBox *box : {widget.leftBox(), widget.rightBox(), widget.topBox(), widget.bottomBox()})
        EXPECT_EQ(box->maximum(), 0);
}

// A show made for a larger input: each box shows the stored value, whatever range an edit is
// limited to (the right and bottom margins negative), and the viewport section says why there
// is no picture until Reset Viewport fits the areas.
TEST_F(PanelTest, StoredAreasBeyondTheInputAreShownAsStoredAndNamed)
{
    // The lists for kinds outside the mask, and the genlock model, are left null; the panel is
    // built without them.
    const VideoInputPanelSources sources{nullptr, nullptr, screens.get(), nullptr,
                                         bit(CaptureSource_DVI) | bit(CaptureSource_SCREEN)};
    VideoInputConfigWidget panel(model.get(), sources);
    panel.show();
    auto *viewport = panel.findChild<VideoViewportWidget *>();
    auto *scaling = panel.findChild<VideoScalingWidget *>();
    auto *offset = panel.findChild<VideoOffsetWidget *>();
    ASSERT_TRUE(viewport && scaling && offset);
    // The stored areas fit at the start, so the explanation must appear only through the changes
    // below.
    EXPECT_FALSE(viewport->fitLabel()->isVisible());

    changeWorkingVideo([](VideoCaptureProperties &v) {
        v.inputArea = QRect(40, 30, 1920, 1080);
        v.activeArea = QRect(QPoint(-3000, 5000), QSize(1920, 1080));
    });
    model->onCapturePresetChanged();
    model->onInputSizeChanged(QSize(1280, 720));
    EXPECT_EQ(viewport->leftBox()->value(), 40);
    EXPECT_EQ(viewport->topBox()->value(), 30);
    // A margin is the distance from the area's far edge to the input's: 40 + 1920 = 1960 lies 680
    // beyond a width of 1280, and 30 + 1080 = 1110 lies 390 beyond a height of 720. The boxes show
    // -680 and -390 instead of clamping them to 0.
    EXPECT_EQ(viewport->rightBox()->value(), 1280 - 1960);
    EXPECT_EQ(viewport->bottomBox()->value(), 720 - 1110);
    EXPECT_EQ(viewport->resultLabel()->text(), QStringLiteral("1920 x 1080"));
    EXPECT_EQ(scaling->widthBox()->value(), 1920);
    EXPECT_EQ(scaling->heightBox()->value(), 1080);
    EXPECT_EQ(offset->xBox()->value(), -3000);
    EXPECT_EQ(offset->yBox()->value(), 5000);
    EXPECT_TRUE(viewport->fitLabel()->isVisible());
    EXPECT_EQ(viewport->fitLabel()->text(),
              QStringLiteral("The viewport (1920 x 1080 at 40, 30) does not fit the input (1280 x 720): nothing is "
                             "captured. Reset Viewport captures the whole input."));

    // The scaled size alone beyond its viewport names the other reset.
    model->setValue(Model::Viewport, QRect(0, 0, 1280, 720));
    // The viewport is only 1280 wide now, but the stored scaled width of 1920 still holds the
    // maximum up, so that the box can show it.
    EXPECT_EQ(scaling->widthBox()->maximum(), 1920);
    EXPECT_TRUE(viewport->fitLabel()->text().startsWith(
        QStringLiteral("The scaled size (1920 x 1080) is larger than the viewport (1280 x 720)")))
        << qPrintable(viewport->fitLabel()->text());

    // Resetting the viewport also brings the scaled size down to 1280x720, so one action clears
    // both complaints.
    model->action(Model::ResetViewportAction)->trigger();
    EXPECT_FALSE(viewport->fitLabel()->isVisible()) << qPrintable(viewport->fitLabel()->text());
    for (QSpinBox *box : {viewport->rightBox(), viewport->bottomBox()}) {
        EXPECT_EQ(box->value(), 0);
        EXPECT_EQ(box->minimum(), 0) << "the stored value no longer widens the range";
    }
    EXPECT_EQ(scaling->widthBox()->value(), 1280);
    EXPECT_EQ(scaling->widthBox()->maximum(), 1280);
    EXPECT_EQ(scaling->heightBox()->value(), 720);
}

TEST_F(PanelTest, ScalingRangesAndAspectChoice)
{
    VideoScalingWidget widget(model.get());
    widget.show();
    // The smallest width is an eighth of the viewport's: 1920 / 8 = 240. The largest is the
    // viewport itself.
    EXPECT_EQ(widget.widthBox()->minimum(), 240);
    EXPECT_EQ(widget.widthBox()->maximum(), 1920);
    EXPECT_TRUE(widget.fullAspectCombo()->isVisible());

    model->setValue(Model::Viewport, QRect(0, 0, 100, 50));
    model->setValue(Model::ScaledSize, QSize(100, 50));
    // The eighth is rounded up: 100 / 8 = 12.5 gives 13, and 50 / 8 = 6.25 gives 7 for the height
    // below.
    EXPECT_EQ(widget.widthBox()->minimum(), 13);
    EXPECT_EQ(widget.widthBox()->maximum(), 100);
    EXPECT_EQ(widget.heightBox()->minimum(), 7);
    EXPECT_EQ(widget.heightBox()->maximum(), 50);

    changeWorkingVideo([](VideoCaptureProperties &v) {
        v.setDviSource(0, QSize(1440, 1080));
        v.inputArea = QRect(0, 0, 1440, 1080);
        v.activeArea = QRect(0, 0, 1440, 810);
        v.scalerAspect = Content16x9;
    });
    model->onCapturePresetChanged();
    // The aspect limits the height as well: 16:9 content across the full 1440 pixels is 1440 * 9 /
    // 16 = 810 high. The box allows one more than that, well short of the viewport's 1080.
    EXPECT_EQ(widget.heightBox()->maximum(), 811);

    widget.fullAspectCombo()->setCurrentIndex(1);
    EXPECT_EQ(model->value(Model::ScalerAspectId).toInt(), LockedToViewport);

    // The 4:3 choice is made while the source still offers it; the switch to a screen then swaps
    // in the shorter combo, which lacks it.
    model->setValue(Model::ScalerAspectId, Content4x3);
    model->setValue(Model::Source, CaptureSource_SCREEN);
    EXPECT_TRUE(widget.reducedAspectCombo()->isVisible());
    EXPECT_FALSE(widget.fullAspectCombo()->isVisible());
    EXPECT_EQ(widget.reducedAspectCombo()->count(), 2);
    EXPECT_EQ(widget.reducedAspectCombo()->currentIndex(), -1) << "4:3 is not offered for a screen";
}

TEST_F(PanelTest, OffsetMayLeaveTheWorkspaceByThePicturesSize)
{
    // The canvas size is global state. It is set only while the widget is built and put back at
    // once, so that it does not reach other tests.
    ShowValues::setCurrentCanvasSize(QSize(3840, 2160));
    VideoOffsetWidget widget(model.get());
    ShowValues::reset();
    model->setValue(Model::ScaledSize, QSize(1280, 720));
    // The lower limits are minus the scaled size, so the picture can slide out completely past the
    // left and top edges, but no further.
    EXPECT_EQ(widget.xBox()->minimum(), -1280);
    EXPECT_EQ(widget.yBox()->minimum(), -720);
    model->setValue(Model::Offset, QPoint(12, 34));
    EXPECT_EQ(widget.xBox()->value(), 12);
    EXPECT_EQ(widget.yBox()->value(), 34);
}

TEST_F(PanelTest, GenlockRowsRatesAndChoice)
{
    GenlockModel genlock;
    genlock.onCapturePresetChanged();
    GenlockWidget widget(&genlock);
    widget.show();
    QStringList names;
    for (QAbstractButton *button : widget.buttons()->buttons())
        names << button->text();
    // The names are in button order, which the button ids below follow: 1 is DVI and 3 is SDI A.
    EXPECT_EQ(names, (QStringList{"Internal", "DVI", "Ref In", "SDI A", "SDI B"}));
    EXPECT_TRUE(widget.buttons()->button(1)->isChecked()) << "the preset's default locks to DVI";
    EXPECT_FALSE(widget.rateLabel(VideoInputKey{0, 0}));

    float rate = 59.94f;
    // The query captures `rate` by reference, so changing the variable and polling again is enough
    // to feed the labels a new measurement.
    genlock.setRateQuery([&](const VideoInputKey &) { return rate; });
    genlock.poll();
    EXPECT_EQ(widget.rateLabel(VideoInputKey{2, 0})->text(), QStringLiteral("59.94 Hz"));
    // A measured rate of 0 means there is no signal to lock to, and is shown in words instead of
    // as "0.00 Hz".
    rate = 0.0f;
    genlock.poll();
    EXPECT_EQ(widget.rateLabel(VideoInputKey{2, 0})->text(), QStringLiteral("Not locked"));

    QTest::mouseClick(widget.buttons()->button(3), Qt::LeftButton);
    // SDI A is stored as {2, 0}, the same key its rate label was looked up with above.
    EXPECT_EQ(workingVideo().genlock, (GenlockSource{2, 0}));
    widget.rateCombo()->setCurrentIndex(6);
    EXPECT_EQ(workingVideo().frameRate.nominal, 59.94);
    // A rate not in the list selects the first item and writes nothing back.
    changeWorkingVideo([](VideoCaptureProperties &v) { v.frameRate = {48.0, false}; });
    genlock.onCapturePresetChanged();
    // Showing the first item is only a fallback for the display. If it were written back, merely
    // opening the panel would change the stored 48 Hz.
    EXPECT_EQ(widget.rateCombo()->currentIndex(), 0);
    EXPECT_EQ(workingVideo().frameRate.nominal, 48.0);
}

TEST_F(PanelTest, ConfigPanelSectionsAndInputExplanations)
{
    GenlockModel genlock;
    // Every list model is supplied here, unlike in the tests with null sources, because the NDI
    // and Screen cases below depend on them.
    VideoInputPanelSources sources{rudar.get(), ndi.get(), screens.get(), &genlock, bit(0) | bit(5) | bit(8)};
    VideoInputConfigWidget panel(model.get(), sources);
    panel.show();
    QStringList titles;
    for (int i = 0; i < 6; ++i)
        titles << panel.section(i)->title();
    EXPECT_EQ(titles, (QStringList{"Video Input", "Genlock", "Image", "Video Viewport", "Video Scaling", "Video Offset"}));
    // The tool tip belongs to the model's action, and the text appears there once the panel has
    // been built.
    EXPECT_EQ(model->action(Model::ResetViewportAction)->toolTip(), QStringLiteral("Reset Viewport"));

    struct Case
    {
        int source;
        int status;
        float capture;
        QString title;
    };
    // Only two of the four cases have something to explain. A missing NDI source is named whatever
    // the rate, while a missing DVI input stays silent. For a connected screen the capture rate
    // decides: 10 brings the warning, 600 does not.
    const Case cases[] = {
        {CaptureSource_NDI, SourceMissing, 60.0f, QStringLiteral("NDI Input Missing")},
        {CaptureSource_DVI, SourceMissing, 10.0f, QString()},
        {CaptureSource_SCREEN, SourceConnected, 10.0f, QStringLiteral("Refresh Rate Warning")},
        {CaptureSource_SCREEN, SourceConnected, 600.0f, QString()},
    };
    for (const Case &c : cases) {
        // The rate is set before the source, so that it is already in place when the model and the
        // panel react to the new source.
        m_captureRate = c.capture;
        model->setValue(Model::Source, c.source);
        // An empty size reports that no input is received. That makes DVI count as missing, but
        // not the screen, whose status does not depend on a received signal.
        model->onInputSizeChanged(QSize());
        ASSERT_EQ(model->value(Model::SourceStatusId).toInt(), c.status) << c.source;
        // The script must exist before explainInput opens its message box, because that call
        // returns only when the box is answered. A button press is queued only where a message is
        // expected.
        KelTest::ScriptedPrompts prompts;
        if (!c.title.isEmpty())
            prompts.press(QMessageBox::Ok);
        panel.explainInput();
        ASSERT_EQ(prompts.messages().size(), c.title.isEmpty() ? 0u : 1u) << c.source;
        if (!c.title.isEmpty())
            EXPECT_EQ(prompts.messages()[0].title, c.title);
    }

    // The last case left the source at Screen, so the actions start out enabled, and the change to
    // DVI must disable both.
    ScreenInputSelector *selector = panel.screenSelector();
    EXPECT_TRUE(selector->showAction()->isEnabled());
    model->setValue(Model::Source, CaptureSource_DVI);
    EXPECT_FALSE(selector->showAction()->isEnabled());
    EXPECT_FALSE(selector->lockAction()->isEnabled());
}

TEST_F(PanelTest, ScreenViewportOverlayFollowsTheSourceAndItsOwnClose)
{
    ScreenInputSelector selector(model.get(), screens.get());
    QAction *show = selector.showAction();
    EXPECT_FALSE(show->isEnabled()) << "a DVI source has no screen to show";
    model->setValue(Model::Source, CaptureSource_SCREEN);
    model->setValue(Model::Viewport, QRect(100, 50, 400, 300));
    ASSERT_TRUE(show->isEnabled());
    show->setChecked(true);
    ASSERT_TRUE(selector.overlay());
    const QRectF shown = selector.overlay()->selectedArea();
    // The overlay lies in desktop coordinates, so the viewport's rectangle is moved by the
    // screen's origin. Comparing it directly relies on one logical pixel being one device pixel.
    EXPECT_EQ(shown.toRect(), QRect(100, 50, 400, 300).translated(qGuiApp->screens().first()->geometry().topLeft()));

    // Moving the overlay writes the viewport back, at device pixels.
    selector.overlay()->setSelectedArea(shown.translated(20, 10));
    // The shift of (20, 10) turns (100, 50) into (120, 60), and the size survives the trip through
    // both conversions.
    EXPECT_EQ(model->value(Model::Viewport).toRect(), QRect(120, 60, 400, 300));
    selector.lockAction()->setChecked(true);
    // The lock reaches an overlay that is already open, not only the next one to be created.
    EXPECT_TRUE(selector.overlay()->locked);

    // Escape closes it; checking again within 200 ms does nothing, later it opens again.
    QTest::keyClick(selector.overlay(), Qt::Key_Escape);
    EXPECT_FALSE(show->isChecked());
    EXPECT_FALSE(selector.overlay());
    // This check falls inside the guard time: the action accepts it and then takes it back, so it
    // ends unchecked with no overlay.
    show->setChecked(true);
    EXPECT_FALSE(show->isChecked());
    EXPECT_FALSE(selector.overlay());
    // The guard's end is judged by its effect: a wait of fixed length may end before a
    // stalled machine delivers the guard's timer.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // A refused check is undone by the selector, so every round makes a fresh toggle. Once the
        // guard has ended, the check stays and the wait is over.
        show->setChecked(true);
        return show->isChecked();
    }, KelTest::kHangDeadlineMs)) << "later it opens again";
    EXPECT_TRUE(selector.overlay());

    model->setValue(Model::Source, CaptureSource_DVI);
    EXPECT_FALSE(selector.overlay()) << "another source closes the overlay";
    EXPECT_FALSE(show->isEnabled());
}

// The overlay asks to close from inside its own key handling and its watch on the focus; the
// handling runs on after the request, so the overlay must outlive it: it is hidden at once and
// deleted only once the event loop is back (valgrind showed the key handler reading it freed).
TEST_F(PanelTest, ScreenViewportOverlayOutlivesTheHandlingThatClosesIt)
{
    // Never shown: the focus event is sent to it directly, so the case does not depend on a window
    // manager handing over the focus.
    QWidget elsewhere;
    const struct {
        const char *how;
        std::function<void(DesktopAreaSelector *)> close;
    } cases[] = {
        {"Escape on the overlay", [](DesktopAreaSelector *overlay) { QTest::keyClick(overlay, Qt::Key_Escape); }},
        {"the focus moving to another widget",
         [&elsewhere](DesktopAreaSelector *) {
             QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
             QCoreApplication::sendEvent(&elsewhere, &focusIn);
         }},
    };
    model->setValue(Model::Source, CaptureSource_SCREEN);
    model->setValue(Model::Viewport, QRect(100, 50, 400, 300));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Each case gets a new selector, since the reopen guard started by the first close would
        // otherwise refuse the second case's check.
        ScreenInputSelector selector(model.get(), screens.get());
        QAction *show = selector.showAction();
        show->setChecked(true);
        ASSERT_TRUE(selector.overlay());
        // A QPointer turns null when the object is destroyed, so it can tell a hidden overlay from
        // a deleted one after the selector has let go of it.
        const QPointer<DesktopAreaSelector> overlay = selector.overlay();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));

        c.close(overlay.data());
        EXPECT_FALSE(show->isChecked());
        EXPECT_FALSE(selector.overlay());
        ASSERT_TRUE(overlay) << "deleted while its own handling still ran";
        EXPECT_FALSE(overlay->isVisible());
        // deleteLater only posts an event, and the test never returns to an event loop here, so
        // the deletion is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(overlay) << "gone once the event loop is back";
    }
}

} // namespace
