/*
 * Tests of what the Live plan scene paints and reports, run against a small show in the archive.
 * Before each test the fixture writes project properties, a capture preset and two overlapping
 * fixtures, one of them with an online counterpart, and installs a fake video source. A test then
 * builds its own scene, in most cases sends it new project properties through setMode, and paints
 * it at one unit per pixel, so that the image coordinates checked are workspace coordinates. Drags
 * are sent as scene mouse events and read back from the signal and the scene's getters.
 */
#include "live_plan_scene.h"
#include "plan_video_source.h"

#include "kel_app/main/show_values.h"
#include "show_support/show_database.h"
#include "show_support/test_templates.h"
#include "support/fill_counter.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/presets/video_capture_properties.h"
#include "show_objects/objects/project/project_properties.h"

#include <QBuffer>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using ShowObjectsTest::kOneLayerKey;

// Every fixture layer is solid red at video position (100, 100).
class RedModules : public PlanVideoSource
{
public:
    ModuleImage moduleImage(uint32_t, int) const override
    {
        ModuleImage image;
        image.width = 16;
        image.height = 8;
        // Three bytes per pixel, 384 in all, start at zero; the loop sets just the first of each
        // three, which leaves pure red.
        image.bytes = QByteArray(16 * 8 * 3, 0);
        for (int i = 0; i < 16 * 8; ++i)
            image.bytes[3 * i] = char(255);
        image.sourceX = 100;
        image.sourceY = 100;
        return image;
    }
    // The frame is a null image until a test assigns one, which stands for a missing video signal.
    QImage capturedFrame() const override { return frame; }
    QImage frame;
};

class LivePlanSceneTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        ShowValues::setCurrentCanvasSize(QSize(800, 600));
        ShowValues::setCurrentPixelPitch(10);
        Archive::ChangeContext context;
        auto properties = std::make_unique<ShowObjects::ProjectProperties>();
        properties->liveDisplayMode = 0;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId,
                           Archive::ObjectPtr(std::move(properties)));
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        ShowObjects::VideoCaptureProperties video;
        // The area takes the upper left 400 x 400 of the 800 x 600 canvas: the modules at (100,
        // 100) are inside it, (600, 500) is outside.
        video.activeArea = QRect(0, 0, 400, 400);
        video.inputArea = QRect(0, 0, 400, 400);
        preset->setVideoProperties(video);
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(kOneLayerKey);
        linked = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1,
                                    Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>(*t, QVector<QSize>(), QUuid::createUuid())));
        // The online object is stored under the fixture's own id, and that pairing is what makes
        // this fixture the linked one; the second fixture gets none.
        Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, linked,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::OnlineFixture>()));
        unlinked = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1,
                                      Archive::ObjectPtr(std::make_unique<ShowObjects::Fixture>(*t, QVector<QSize>(), QUuid::createUuid())));
        context.commit();
        setPlanVideoSource(&source);
    }
    void TearDown() override
    {
        // The source is a member of this object, so the global pointer must be cleared before the
        // object goes.
        setPlanVideoSource(nullptr);
        ShowValues::reset();
        ShowDatabaseTest::TearDown();
    }

    // Rewrites the project properties and hands the old and new objects to the scene directly.
    // Arguments left out are written too: a call with a mode alone clears the image and puts
    // opacity and scale back to their defaults.
    void setMode(LivePlanScene &scene, uint8_t mode, const QByteArray &image = {}, double opacity = 1.0,
                 ShowObjects::BackgroundImageScale scale = {})
    {
        // Fetched ahead of modifyObject, because the scene is to be given the properties as they
        // were before the change.
        const Archive::ObjectPtr old =
            Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId);
        Archive::ChangeContext context;
        auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
        properties->liveDisplayMode = mode;
        properties->backgroundImage = image;
        properties->backgroundImageOpacity = opacity;
        properties->backgroundImageScale = scale;
        context.commit();
        scene.onCaptureSettingsChanged(old, Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID,
                                                               ShowObjects::ProjectPropertiesId));
    }

    // The workspace at one scene unit per image pixel.
    QImage render(LivePlanScene &scene)
    {
        QImage image(800, 600, QImage::Format_RGB32);
        // Magenta marks whatever the scene leaves unpainted; a black fill would pass for the black
        // that some tests expect.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600));
        return image;
    }

    RedModules source;
    PlanColourScheme scheme = PlanColourScheme::dark();
    uint32_t linked = 0;
    uint32_t unlinked = 0;
};

// The scene stays in its initial WholeFrame mode. The points are picked around the grid: (30, 30)
// lies between lines, x = 50 is on a minor line and y = 200 on a major one, sampled at x = 30 to
// stay left of the text.
TEST_F(LivePlanSceneTest, WithoutAFrameTheActiveAreaShowsBlackTheGridAndNoSignal)
{
    LivePlanScene scene(scheme);
    const QImage image = render(scene);
    EXPECT_EQ(image.pixelColor(30, 30).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixelColor(50, 30).rgb(), scheme.colour(PlanColourScheme::MinorGridRole).rgb());
    EXPECT_EQ(image.pixelColor(30, 200).rgb(), scheme.colour(PlanColourScheme::MajorGridRole).rgb());
    EXPECT_EQ(image.pixelColor(600, 500).rgb(), scheme.colour(PlanColourScheme::WorkspaceRole).rgb())
        << "the workspace outside the active area";
    // Row 200 is the middle of the 400 high area. A single pure white pixel is enough, so smoothed
    // letter edges do not matter.
    int text = 0;
    for (int x = 100; x < 300; ++x)
        text += image.pixelColor(x, 200).rgb() == QColor(Qt::white).rgb();
    EXPECT_GT(text, 0) << "\"No Signal\" across the middle of the area";
}

// With both modules on the same spot, the pixel shows the fixture drawn last. In the Live modes
// that is the unlinked one in black, covering the linked one; in the Offline modes both are red.
TEST_F(LivePlanSceneTest, LiveModeShowsUnlinkedFixturesBlackAndOfflineModeInTheirColours)
{
    // Both fixtures sit at (100, 100) in the frame; the unlinked one is drawn last (higher id).
    LivePlanScene scene(scheme);
    struct Case
    {
        uint8_t mode;
        QRgb expected;
    };
    for (const Case &c : {Case{LivePlanScene::FrameWithFixturesLive, qRgb(0, 0, 0)},
                          Case{LivePlanScene::FrameWithFixturesOffline, qRgb(255, 0, 0)},
                          Case{LivePlanScene::FixturesOnlyLive, qRgb(0, 0, 0)},
                          Case{LivePlanScene::FixturesOnlyOffline, qRgb(255, 0, 0)}}) {
        setMode(scene, c.mode);
        const QImage image = render(scene);
        // 16 x 8 pixels at pitch 10 over pitch 10: 16 x 8 video pixels from (100, 100).
        EXPECT_EQ(image.pixel(108, 104), c.expected) << int(c.mode);
    }
    // The engine's own buffer is never touched: the next fetch is still red.
    EXPECT_EQ(uint8_t(source.moduleImage(unlinked, 0).bytes[0]), 255);
}

TEST_F(LivePlanSceneTest, ShortModuleBytesAreNotDrawn)
{
    class ShortModules : public RedModules
    {
    public:
        ModuleImage moduleImage(uint32_t id, int layer) const override
        {
            ModuleImage image = RedModules::moduleImage(id, layer);
            // Width and height still claim 16 x 8 pixels, which need 384 bytes, but ten are left.
            // Drawing them regardless would read past the end of the array.
            image.bytes.truncate(10);
            return image;
        }
    } shortSource;
    setPlanVideoSource(&shortSource);
    LivePlanScene scene(scheme);
    setMode(scene, LivePlanScene::FixturesOnlyOffline);
    // Nothing but the workspace colour lies behind the fixtures in this mode, so seeing it means
    // the module was skipped.
    EXPECT_EQ(render(scene).pixel(108, 104), scheme.colour(PlanColourScheme::WorkspaceRole).rgb());
}

// A flexible fixture's pixels stacked on one another, viewed from inside them: the view is
// filled once, in the colour of the topmost, not once per pixel.
TEST_F(LivePlanSceneTest, StackedPixelsLargerThanTheViewFillItOnce)
{
    constexpr int kPixels = 100; // the module bytes hold 128
    const FixtureTypeKey flexibleKey{0x7002, 3, 1, 0};
    FixtureTemplate flexible = ShowObjectsTest::panelTemplate(flexibleKey, "Flexi", {{1, 1}});
    flexible.layers[0].shape = FixtureTemplate::Shape_FLEXIBLE;
    FixtureLibrary::instance().addShowTemplate(flexible, ShowObjects::CURRENT_SHOW_VERSION);
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<ShowObjects::Fixture>(*FixtureLibrary::instance().findTemplate(flexibleKey),
                                                              QVector<QSize>(), QUuid::createUuid());
        // Steps of 0.01 put the last pixel at 0.99, close enough for the view chosen below to lie
        // inside all hundred.
        for (int i = 0; i < kPixels; ++i)
            fixture->flexiFixInfo.pixels.push_back(ShowObjects::PixelData{i * 0.01, 0, true});
        Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        context.commit();
    }
    LivePlanScene scene(scheme);
    setMode(scene, LivePlanScene::FixturesOnlyOffline);
    // A hundredth of a video pixel inside all of them, drawn 100 x 100.
    const QRectF inside(100.5, 100.5, 0.01, 0.01);
    // A full fill for each of the stacked pixels would go far past the bound of 4 checked below.
    KelTest::FillCounter counter(QSize(100, 100));
    {
        QPainter painter(&counter);
        scene.render(&painter, QRectF(0, 0, 100, 100), inside, Qt::IgnoreAspectRatio);
    }
    // The outside and the workspace are filled too.
    EXPECT_LE(counter.coverage(), 4.0) << counter.rects() << " rectangles filled";
    // A low fill count would also come from drawing nothing, so a second rendering checks that the
    // red is there.
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 100, 100), inside, Qt::IgnoreAspectRatio);
    }
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 0, 0));
}

// Sends press, move and release straight to the scene, without a view. sendEvent returns after the
// handlers have run, so signals and state can be checked at once. With release false the drag
// stays open and the caller has to end it.
void drag(LivePlanScene &scene, QPointF from, QPointF to, bool release = true)
{
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(from);
    press.setButton(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &press);
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(to);
    move.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &move);
    if (release) {
        QGraphicsSceneMouseEvent up(QEvent::GraphicsSceneMouseRelease);
        up.setScenePos(to);
        up.setButton(Qt::LeftButton);
        QCoreApplication::sendEvent(&scene, &up);
    }
}

TEST_F(LivePlanSceneTest, ActiveAreaDragsStayWithinReachAndShowTheFrameMeanwhile)
{
    LivePlanScene scene(scheme);
    QSignalSpy spy(&scene, &LivePlanScene::activeAreaDragged);
    drag(scene, {10, 10}, {-500, 0});
    EXPECT_EQ(spy.count(), 0) << "not draggable";

    scene.setActiveAreaDraggable(true);
    struct Case
    {
        QPointF to;
        QPoint offset;
    };
    // The area is 400 x 400 at (0, 0) in an 800 x 600 workspace.
    for (const Case &c : {Case{{-1000, 10}, {-400, 0}}, Case{{2000, 10}, {800, 0}}, Case{{60, 5000}, {50, 600}},
                          Case{{-90, -40}, {-100, -50}}}) {
        spy.clear();
        drag(scene, {10, 10}, c.to);
        // The move gives one signal that is not final, the release a final one with the same
        // offset. An ASSERT, because the lines below index both entries.
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(0).at(0).toPoint(), c.offset);
        EXPECT_FALSE(spy.at(0).at(1).toBool());
        EXPECT_EQ(spy.at(1).at(0).toPoint(), c.offset);
        EXPECT_TRUE(spy.at(1).at(1).toBool());
        EXPECT_EQ(scene.dragOffset(), QPointF());
    }

    setMode(scene, LivePlanScene::FixturesOnlyLive);
    drag(scene, {10, 10}, {20, 10}, false);
    EXPECT_EQ(scene.displayMode(), LivePlanScene::FrameWithFixturesLive) << "the frame shows while dragging";
    // A release with neither position nor button set still ends the drag and brings the chosen
    // mode back.
    QGraphicsSceneMouseEvent up(QEvent::GraphicsSceneMouseRelease);
    QCoreApplication::sendEvent(&scene, &up);
    EXPECT_EQ(scene.displayMode(), LivePlanScene::FixturesOnlyLive);
}

// The format is named because a buffer has no file extension to tell it. PNG is lossless, so the
// green comes back exact.
QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(LivePlanSceneTest, BackgroundImageScaleAndTheNullScale)
{
    LivePlanScene scene(scheme);
    // 50 mm per image pixel at 10 mm per video pixel: a 20 x 10 image covers 100 x 50.
    setMode(scene, LivePlanScene::FixturesOnBackgroundOffline, pngBytes({20, 10}), 1.0, {50, 1});
    EXPECT_EQ(scene.backgroundRect(), QRect(0, 0, 100, 50));
    // The answer is true although the mode is one of the Offline ones.
    EXPECT_TRUE(scene.isLiveDisplayMode());
    // (90, 40) is inside the scaled 100 x 50 image but outside its unscaled 20 x 10, and left of
    // the modules, which start at x = 100.
    EXPECT_EQ(render(scene).pixel(90, 40), qRgb(0, 255, 0));
    // The same scene is used again, so the rectangle of the earlier scale must not survive the
    // change.
    setMode(scene, LivePlanScene::FixturesOnBackgroundOffline, pngBytes({20, 10}), 1.0, {0, 1});
    EXPECT_EQ(scene.backgroundRect(), QRect(0, 0, 20, 10)) << "a null scale draws the image at its own size";
}

} // namespace
