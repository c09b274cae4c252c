// One mouse-drag step of all 2000 fixtures of a full-scale show on the Setup plan (snap,
// geometry-cache drag offset, item refresh and a 1920 x 1080 repaint of the view showing
// the whole workspace), against a baseline of 2000 plain rectangle items moved by setPos
// and repainted in the same kind of view. The step should stay within 2x of the baseline
// ("ratio"), timed in one run; "move_share" is the part of a plan step spent before painting.

#include "kel_plan_scene.h"
#include "kel_plan_view.h"

#include "kel_selection_manager.h"
#include "plan_fixture_item.h"
#include "plan_selection_service.h"

#include "main/geometry_cache.h"
#include "main/show_values.h"
#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace ShowObjects;

namespace {

constexpr int kFixtures = 2000;

// Repaints reach only a window the platform has exposed.
void waitExposed(QWidget &widget)
{
    for (int i = 0; i < 100 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

void makeShow()
{
    registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
    // A drag moves unlocked fixtures only; the generated show locks some, and groups some.
    Archive::ChangeContext context;
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    while (it.next()) {
        auto fixture = Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, uint32_t(it.current()->objectId())));
        fixture->locked = false;
    }
    auto groups = Archive::iterate(GROUP_ARRAY_ID);
    while (groups.next())
        Archive::removeObject(GROUP_ARRAY_ID, groups.current());
    context.commit();
    const auto properties = Archive::getObject<ProjectProperties>(0, ProjectPropertiesId);
    ShowValues::setCurrentPixelPitch(properties->dotPitch);
    ShowValues::setCurrentCanvasSize(properties->canvasSize.isValid() ? properties->canvasSize : QSize(4096, 2160));
}

// The Setup plan of the show in a 1920 x 1080 view showing the whole workspace, every
// fixture selected and a drag begun on one of them.
struct SetupDrag
{
    SetupDrag()
    {
        makeShow();
        PlanSelectionService::start();
        GeometryCache::instance().rebuildAll();
        scene = std::make_unique<KELPlanScene>(PlanColourScheme::dark());
        scene->applyWorkspace();
        view.setPlanScene(scene.get());
        view.resize(1920, 1080);
        view.show();
        waitExposed(view);
        view.fitInView(scene->workspaceRect());
        Pylon::bitvector all(kFixtures);
        for (uint32_t f = 0; f < uint32_t(kFixtures); ++f)
            if (scene->layerItem(f, 0))
                all.set(f);
        KELSelectionManager::instance()->selectFixtures(all, SelectionManager::ClearAndSelect);
        for (uint32_t f = 0; f < uint32_t(kFixtures) && !grabbed; ++f)
            if (PlanFixtureItem *item = scene->layerItem(f, 0)) {
                from = view.mapFromScene(item->sceneBoundingRect().center());
                grabbed = true;
            }
        QMouseEvent press(QEvent::MouseButtonPress, from, view.viewport()->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &press);
        move(QPoint(20, 0));
        // Let the drag's 250 ms commit happen once, as in any drag longer than that.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~SetupDrag()
    {
        scene.reset();
        PlanSelectionService::stop();
    }
    void move(const QPoint &by)
    {
        at += by;
        const QPoint to = from + at;
        QMouseEvent event(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    void step()
    {
        move(QPoint(flip ? 3 : -3, 0));
        flip = !flip;
        paint();
    }
    // Drawn into an image of the viewport's size: the same work as a repaint, whether or not
    // the platform shows the window.
    void paint()
    {
        QPainter painter(&frame);
        view.render(&painter, QRectF(frame.rect()), view.viewport()->rect());
    }

    std::unique_ptr<KELPlanScene> scene;
    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    KelPlanView view;
    QPoint from;
    QPoint at;
    bool grabbed = false;
    bool flip = true;
};

// The same number of plain rectangles in a view of the same size, over a plain background
// as the plan fills its workspace.
struct RectangleBaseline
{
    RectangleBaseline(const QRectF &workspace, const std::vector<QRectF> &rects)
    {
        scene.setSceneRect(workspace);
        scene.setBackgroundBrush(PlanColourScheme::dark().brush(PlanColourScheme::WorkspaceRole));
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        for (const QRectF &rect : rects) {
            auto *item = scene.addRect(QRectF(QPointF(), rect.size()), QPen(Qt::white), QBrush(Qt::darkGray));
            item->setPos(rect.topLeft());
            items.push_back(item);
        }
        view.setScene(&scene);
        view.resize(1920, 1080);
        view.move(1920, 0);
        view.show();
        waitExposed(view);
        view.fitInView(workspace);
    }
    void step()
    {
        const QPointF by(flip ? 3 : -3, 0);
        flip = !flip;
        for (QGraphicsRectItem *item : items)
            item->setPos(item->pos() + by);
        QPainter painter(&frame);
        view.render(&painter, QRectF(frame.rect()), view.viewport()->rect());
    }

    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    QGraphicsScene scene;
    QGraphicsView view;
    std::vector<QGraphicsRectItem *> items;
    bool flip = true;
};

std::vector<QRectF> fixtureRects(KELPlanScene &scene)
{
    std::vector<QRectF> rects;
    for (uint32_t f = 0; f < uint32_t(kFixtures); ++f)
        if (PlanFixtureItem *item = scene.layerItem(f, 0))
            rects.push_back(item->sceneBoundingRect());
    return rects;
}

void BM_SetupDragStep(benchmark::State &state)
{
    SetupDrag drag;
    if (drag.scene->mode() != PlanScene::MoveDrag)
        state.SkipWithError("the drag did not start");
    using Clock = std::chrono::steady_clock;
    Clock::duration moving{}, painting{};
    for (auto _ : state) {
        auto start = Clock::now();
        drag.move(QPoint(drag.flip ? 3 : -3, 0));
        drag.flip = !drag.flip;
        moving += Clock::now() - start;
        start = Clock::now();
        drag.paint();
        painting += Clock::now() - start;
    }
    state.counters["move_share"] = double(moving.count()) / double((moving + painting).count());
    state.counters["drag_started"] = drag.scene->mode() == PlanScene::MoveDrag;
}

void BM_RectangleBaseline(benchmark::State &state)
{
    SetupDrag drag;
    RectangleBaseline baseline(drag.scene->workspaceRect(), fixtureRects(*drag.scene));
    drag.view.hide();
    for (auto _ : state)
        baseline.step();
}

void BM_RatioToRectangles(benchmark::State &state)
{
    SetupDrag drag;
    RectangleBaseline baseline(drag.scene->workspaceRect(), fixtureRects(*drag.scene));
    using Clock = std::chrono::steady_clock;
    Clock::duration plan{}, rectangles{};
    for (auto _ : state) {
        auto start = Clock::now();
        drag.step();
        plan += Clock::now() - start;
        start = Clock::now();
        baseline.step();
        rectangles += Clock::now() - start;
    }
    state.counters["ratio"] = double(plan.count()) / double(rectangles.count());
}

BENCHMARK(BM_SetupDragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangleBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToRectangles)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
