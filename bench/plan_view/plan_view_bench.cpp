// The plans at full scale (2000 fixtures, 520000 pixels, every layer kind), each against a
// baseline drawing the same rectangles in this executable, so that the reported "ratio"
// counters compare like with like (targets: live frame <= 1.3, drag step <= 2).
//   BM_LiveFrameRatio/1 and /3: one video frame of the Live plan in modes 1 and 3 against a
//   plain QPainter loop over the same module images and cells; "frame_share" is the frame's
//   time as a share of a 60 Hz frame.
//   BM_DragStepRatio: one drag step of all fixtures selected (snap, cache offset, items,
//   repaint) against as many QGraphicsRectItems moved by setPos and repainted.

#include "fixture_render_settings.h"
#include "flexi_plan_fixture_item.h"
#include "free_pixel_plan_fixture_item.h"
#include "live_plan_scene.h"
#include "modular_plan_fixture_item.h"
#include "plan_units.h"
#include "plan_video_source.h"
#include "rectangular_plan_fixture_item.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/show_values.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "icon_registry.h"
#include "theme/apply_theme.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace {

// Times the drawing of the Live plan and the dragging of plan items, each beside a plain Qt
// version that covers the same areas. openFullShow() builds the show, the geometry cache and the
// prepared video once per process, and the two fixture structs call it before they make their
// scenes. LiveFixture and DragFixture each hold the subject and its baseline and paint both into
// an image of the same size. The ratio cases run the two in turn and divide their times, while the
// other cases time one side alone. The pitch here converts plan positions to pixels: 521 / 5.21 =
// 100.
constexpr double kPitch = 5.21;

// Module images made once, handed out as the engine would: a copy per call.
class PreparedVideo : public PlanVideoSource
{
public:
    // Has to run after the show is filled, since it walks the fixtures in the archive and stores
    // one image for each fixture and layer.
    void prepare()
    {
        frame = QImage(1920, 1080, QImage::Format_RGB888);
        frame.fill(QColor(40, 90, 160));
        const FixtureLibrary &library = FixtureLibrary::instance();
        auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (it.next()) {
            const ShowObjects::Fixture &fixture = *it.current();
            const uint32_t id = uint32_t(fixture.objectId());
            const FixtureTemplate *t = library.findTemplate(fixture.fixTypeKey);
            // A fixture whose template is not found gets no images, as the loop condition tests t
            // first. moduleImage() then returns an empty image for it.
            for (int layer = 0; t && layer < fixture.layerCount(&library); ++layer) {
                const QVector<QPointF> custom = fixture.layerPixels(layer, &library);
                // A pixel size stored on the fixture wins over the template's size for the layer.
                const QSize size = layer < fixture.pixelSize.size() ? fixture.pixelSize[layer]
                                                                    : t->layerPixelSize(layer, std::nullopt);
                ModuleImage image;
                // Layers with their own pixel positions are stored as a single row with one pixel
                // per position, so pixel i of the row belongs to position i. A layer with 50
                // positions becomes a 50 x 1 image of 150 bytes.
                image.width = custom.isEmpty() ? size.width() : custom.size();
                image.height = custom.isEmpty() ? size.height() : 1;
                const int count = image.width * image.height;
                // Three bytes per pixel with no padding between rows. All bytes of an image are
                // equal, which gives a grey between 30 and 229: fixture 250 gets 250 % 200 + 30 =
                // 80.
                image.bytes = QByteArray(count * 3, char(id % 200 + 30));
                const QPointF at = fixture.presetLayerOffset(0, layer, true) / kPitch;
                image.sourceX = at.x();
                image.sourceY = at.y();
                modules[{id, layer}] = image;
            }
        }
    }

    bool isFixtureSlotActive(uint32_t) const override { return true; }
    QImage capturedFrame() const override { return frame; }
    ModuleImage moduleImage(uint32_t fixtureId, int layer) const override
    {
        const auto found = modules.find({fixtureId, layer});
        return found == modules.end() ? ModuleImage() : found->second;
    }

    QImage frame;
    std::map<std::pair<uint32_t, int>, ModuleImage> modules;
};

PreparedVideo &video()
{
    // Static, so the address given to setPlanVideoSource stays valid for all benchmarks. main()
    // withdraws it before the program ends.
    static PreparedVideo source;
    return source;
}

void openFullShow()
{
    static bool done = false;
    if (done)
        return;
    // The flag guards work that must happen once in the process. Every fixture struct calls this
    // function, and a second pass would create the database and fill the show again.
    done = true;
    ShowObjects::registerShowTypes();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    // Asks populateFullShow for the different layer kinds, so that the image, free-pixel and
    // flexible drawing paths all have work to do.
    counts.planLayerKinds = true;
    ShowObjectsTest::populateFullShow(counts);
    const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
    // Pitch and canvas size are set before the geometry cache is rebuilt and before any scene is
    // made, so whatever reads them from then on sees the values of this show.
    ShowValues::setCurrentPixelPitch(kPitch);
    ShowValues::setCurrentCanvasSize(properties ? properties->canvasSize : QSize(3840, 2160));
    GeometryCache::instance().rebuildAll();
    video().prepare();
    setPlanVideoSource(&video());
}

// Returns the total for all repetitions, not the mean. Callers that compare two results have to
// pass the same count for both, and those that want one frame have to divide.
double secondsFor(const std::function<void()> &work, int repetitions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ------------------------------------------------------------------------ live frame

struct LiveFixture
{
    // Declared before the scene that is constructed with it, so the scheme is ready first and
    // outlives the scene.
    PlanColourScheme scheme = PlanColourScheme::dark();
    std::unique_ptr<LivePlanScene> scene;
    QImage target{1920, 1080, QImage::Format_RGB32};
    uint8_t mode;

    explicit LiveFixture(uint8_t displayMode) : mode(displayMode)
    {
        openFullShow();
        scene = std::make_unique<LivePlanScene>(scheme);
        const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
            Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
        // The display mode is set on a copy that goes straight to the scene's handler. Nothing is
        // committed to the archive, so the stored properties keep their mode and the next
        // LiveFixture can choose another.
        ShowObjects::ProjectProperties wanted = *properties;
        wanted.liveDisplayMode = displayMode;
        scene->onCaptureSettingsChanged(Archive::ObjectPtr(),
                                        Archive::ObjectPtr(std::make_unique<ShowObjects::ProjectProperties>(wanted)));
    }

    QRectF workspace() const { return scene->workspaceRect(); }

    void paintScene()
    {
        QPainter painter(&target);
        // The whole workspace is stretched over the image, each axis by its own factor. The
        // baseline's transform uses the same two factors, so both fill the same number of target
        // pixels.
        scene->render(&painter, QRectF(target.rect()), workspace(), Qt::IgnoreAspectRatio);
    }

    // The same images and cells with nothing around them.
    void paintBaseline()
    {
        QPainter painter(&target);
        // For a workspace 3840 units wide the horizontal factor is 1920 / 3840 = 0.5. All drawing
        // below can then use workspace coordinates.
        painter.setWorldTransform(QTransform::fromScale(target.width() / workspace().width(),
                                                        target.height() / workspace().height()));
        painter.fillRect(workspace(), scheme.brush(PlanColourScheme::WorkspaceRole));
        // Only mode 1 has the captured frame behind the modules and the fixture outlines on top,
        // so mode 3 leaves out both this block and the path at the end. The opacity is reset at
        // once, or the modules would be drawn faint too.
        if (mode == 1) {
            painter.setOpacity(0.3);
            painter.drawImage(QRectF(480, 270, 1920, 1080), video().frame);
            painter.setOpacity(1);
        }
        const FixtureLibrary &library = FixtureLibrary::instance();
        auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (it.next()) {
            const ShowObjects::Fixture &fixture = *it.current();
            const uint32_t id = uint32_t(fixture.objectId());
            for (int layer = 0; layer < fixture.layerCount(&library); ++layer) {
                const PlanVideoSource::ModuleImage module = video().moduleImage(id, layer);
                // The translation holds for one layer. Without the restore below, the offsets of
                // all earlier layers would add up.
                painter.save();
                painter.translate(module.sourceX, module.sourceY);
                const QVector<QPointF> custom = fixture.layerPixels(layer, &library);
                if (custom.isEmpty()) {
                    // The row length is passed explicitly because the bytes are packed, while
                    // QImage would otherwise expect rows aligned to four bytes. The image does not
                    // copy the data, so module has to live until it is drawn.
                    const QImage image(reinterpret_cast<const uchar *>(module.bytes.constData()), module.width,
                                       module.height, module.width * 3, QImage::Format_RGB888);
                    painter.drawImage(QRectF(0, 0, module.width, module.height), image);
                } else {
                    const auto *bytes = reinterpret_cast<const uchar *>(module.bytes.constData());
                    // One unit cell per position, coloured from its three bytes: cell 2 reads
                    // bytes 6, 7 and 8. A position of (10.42, 5.21) lands on cell (2, 1) after
                    // division by the pitch.
                    for (int i = 0; i < custom.size(); ++i)
                        painter.fillRect(QRectF(custom[i] / kPitch, QSizeF(1, 1)),
                                         QColor(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]));
                }
                painter.restore();
            }
        }
        if (mode == 1)
            painter.drawPath(GeometryCache::instance().allFixturesPath());
    }
};

void BM_LivePlanFrame(benchmark::State &state)
{
    LiveFixture f(uint8_t(state.range(0)));
    for (auto _ : state)
        f.paintScene();
}
// The argument is the display mode handed to LiveFixture.
BENCHMARK(BM_LivePlanFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_LiveBaselineFrame(benchmark::State &state)
{
    LiveFixture f(uint8_t(state.range(0)));
    for (auto _ : state)
        f.paintBaseline();
}
BENCHMARK(BM_LiveBaselineFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_LiveFrameRatio(benchmark::State &state)
{
    LiveFixture f(uint8_t(state.range(0)));
    double subject = 0;
    double baseline = 0;
    int frames = 0;
    for (auto _ : state) {
        // Subject and baseline take turns in short runs of three frames, so a change in machine
        // speed during the run touches both. They are timed by their own clock because the time
        // that the framework reports for this case covers the two together.
        subject += secondsFor([&] { f.paintScene(); }, 3);
        baseline += secondsFor([&] { f.paintBaseline(); }, 3);
        frames += 3;
    }
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
    // Mean seconds per plan frame times 60: a frame of 5 ms gives 0.3 of a 60 Hz frame.
    state.counters["frame_share"] = frames > 0 ? (subject / frames) * 60.0 : 0;
}
BENCHMARK(BM_LiveFrameRatio)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);

// ------------------------------------------------------------------------- drag step

struct DragFixture
{
    // The plan items keep a pointer to these settings. They are declared before the scenes, so
    // they are destroyed after the scenes have deleted their items.
    FixtureRenderSettings settings{PlanColourScheme::dark()};
    QGraphicsScene planScene;
    QGraphicsScene baselineScene;
    // Both lists only point at items that the scenes own.
    QList<PlanFixtureItem *> items;
    QList<QGraphicsRectItem *> rects;
    QImage target{1920, 1080, QImage::Format_RGB32};
    QRectF workspace;
    double offset = 0;

    DragFixture()
    {
        openFullShow();
        workspace = QRectF(0, 0, workspaceWidthMm(), workspaceHeightMm());
        planScene.setSceneRect(workspace);
        baselineScene.setSceneRect(workspace);
        // Neither scene keeps a spatial index. Moving every item would otherwise add the cost of
        // updating it, and a repaint of the whole workspace needs all items anyway.
        planScene.setItemIndexMethod(QGraphicsScene::NoIndex);
        baselineScene.setItemIndexMethod(QGraphicsScene::NoIndex);
        const FixtureLibrary &library = FixtureLibrary::instance();
        // Indexed by the fixture's object id, so it marks every fixture in the show as part of the
        // drag.
        Pylon::bitvector all(2000);
        auto it = Archive::ArrayIterator<ShowObjects::Fixture>(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (it.next()) {
            const ShowObjects::Fixture &fixture = *it.current();
            const uint32_t id = uint32_t(fixture.objectId());
            all.set(id);
            const FixtureTemplate *t = library.findTemplate(fixture.fixTypeKey);
            for (int layer = 0; layer < fixture.layerCount(&library); ++layer) {
                PlanFixtureItem *item = nullptr;
                // A fixture without a template is handled as shape 0. The default branch then
                // tells modular from rectangular by the number of modules per panel, with two or
                // more being modular.
                switch (t ? t->layerShape(layer) : 0) {
                case FixtureTemplate::Shape_FLEXIBLE: item = new FlexiPlanFixtureItem(&settings); break;
                case FixtureTemplate::Shape_FREE_PIXEL: item = new FreePixelPlanFixtureItem(&settings); break;
                default:
                    item = fixture.modulesPerPanel(&library) >= 2
                               ? static_cast<PlanFixtureItem *>(new ModularPlanFixtureItem(&settings))
                               : new RectangularPlanFixtureItem(&settings);
                    break;
                }
                item->initFromFixture(id, fixture, layer);
                item->setSelected(true);
                planScene.addItem(item);
                items.append(item);
                auto *rect = new QGraphicsRectItem(item->boundingRect());
                // The initial placement sits in the transform and the position stays at zero.
                // stepBaseline() can therefore set the drag offset with setPos alone, and each
                // call replaces the last offset instead of adding to it.
                rect->setTransform(item->transform());
                rect->setBrush(settings.scheme().brush(PlanColourScheme::SelectedRole));
                // A pen of width 0 is cosmetic and stays one device pixel wide at any scale.
                rect->setPen(QPen(settings.scheme().brush(PlanColourScheme::OutlineRole), 0));
                baselineScene.addItem(rect);
                rects.append(rect);
            }
        }
        GeometryCache::instance().beginFixtureDrag(all, Pylon::bitvector(8000));
    }
    // The cache is shared by the process, so the drag begun in the constructor has to end here
    // before the next DragFixture begins its own.
    ~DragFixture() { GeometryCache::instance().endDrag(); }

    void stepPlan()
    {
        // The offset runs on from step to step, and y moves half as far as x: the first step snaps
        // (3.7, 1.85), the second (7.4, 3.7).
        offset += 3.7;
        const QPointF snapped = snapToPixelGrid(QPointF(offset, offset / 2), kPitch);
        GeometryCache &cache = GeometryCache::instance();
        // The offset goes into the cache before the loop, as the items take their transforms from
        // the cache and not from an argument.
        cache.setDragOffset(snapped);
        for (PlanFixtureItem *item : items)
            item->applyCachedTransform(cache);
        QPainter painter(&target);
        planScene.render(&painter, QRectF(target.rect()), workspace, Qt::IgnoreAspectRatio);
    }

    void stepBaseline()
    {
        // The same counter as in stepPlan(). In the ratio case the first three plan steps use 3.7
        // to 11.1 and the baseline goes on with 14.8 to 22.2.
        offset += 3.7;
        const QPointF snapped = snapToPixelGrid(QPointF(offset, offset / 2), kPitch);
        for (QGraphicsRectItem *rect : rects)
            rect->setPos(snapped);
        QPainter painter(&target);
        baselineScene.render(&painter, QRectF(target.rect()), workspace, Qt::IgnoreAspectRatio);
    }
};

void BM_DragStep(benchmark::State &state)
{
    DragFixture f;
    for (auto _ : state)
        f.stepPlan();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

void BM_DragStepBaseline(benchmark::State &state)
{
    DragFixture f;
    for (auto _ : state)
        f.stepBaseline();
}
BENCHMARK(BM_DragStepBaseline)->Unit(benchmark::kMillisecond);

void BM_DragStepRatio(benchmark::State &state)
{
    DragFixture f;
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        subject += secondsFor([&] { f.stepPlan(); }, 3);
        baseline += secondsFor([&] { f.stepBaseline(); }, 3);
    }
    // Both sums cover three steps per iteration, so the count cancels and the ratio is that of a
    // single step.
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}
BENCHMARK(BM_DragStepRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// A main of its own is needed because the scenes and items require a QApplication, which has to
// exist before the first benchmark runs.
int main(int argc, char **argv)
{
    // Set before the application is created, as Qt picks its platform plugin then. A platform
    // already chosen in the environment is kept; unset and empty both lead to offscreen, which
    // needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Tessella::registerResources();
    QApplication app(argc, argv);
    Icons::registerResources();
    // The icons' search paths, as the program has them.
    Tessella::applyTheme(Tessella::Theme::Dark);
    // QApplication has already removed the options it recognises from argc and argv, so the
    // benchmark library parses what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Withdraws the pointer while the video source still exists, since that static object is
    // destroyed after main returns.
    setPlanVideoSource(nullptr);
    return 0;
}
