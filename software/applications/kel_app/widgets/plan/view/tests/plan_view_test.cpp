/*
 * Tests the zoom controller alone, then a view joined to a controller and a scene, and last the
 * auto scrolling. The view tests show a real window, because zoom to fit, scroll ranges and
 * mapping depend on the size the viewport gets. Input is sent to the view or its viewport as Qt
 * would deliver it, and the outcome is read from the controller's zoom, the view's transform and
 * the scroll bars. The zoom is a whole percentage kept in the controller, and the view's scale
 * follows from it and from the scale unit.
 */
#include "plan_scene.h"
#include "plan_transform_controller.h"
#include "plan_view.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Each row runs one operation from a start value and checks the clamped result together with the
// two actions: the one that would leave the range must be disabled at its end.
TEST(PlanTransformController, ZoomStepsStopAtTheRangeAndSwitchTheActions)
{
    struct Case
    {
        const char *name;
        uint minZoom, maxZoom, step, start;
        void (PlanTransformController::*operation)();
        uint expected;
        bool zoomInEnabled, zoomOutEnabled;
    };
    // Examples of the clamping: 399 + 3 = 402 stops at 400, and 21 - 3 = 18 stops at 20. A reset
    // aims at 100 but ends on the nearest allowed value. In the last row 2 - 3 would be negative,
    // which the unsigned zoom cannot hold, so it must end at 1.
    const Case cases[] = {
        {"in to the top", 20, 400, 3, 399, &PlanTransformController::zoomIn, 400, false, true},
        {"out to the bottom", 20, 400, 3, 21, &PlanTransformController::zoomOut, 20, true, false},
        {"reset above 100", 150, 400, 3, 300, &PlanTransformController::resetZoom, 150, true, false},
        {"reset below 100", 20, 80, 3, 30, &PlanTransformController::resetZoom, 80, false, true},
        {"out below one step", 1, 400, 3, 2, &PlanTransformController::zoomOut, 1, true, false},
    };
    for (const Case &c : cases) {
        PlanTransformController controller;
        controller.setZoomRange(c.minZoom, c.maxZoom);
        controller.zoomStep = c.step;
        controller.setZoom(c.start);
        (controller.*c.operation)();
        EXPECT_EQ(controller.zoom(), c.expected) << c.name;
        EXPECT_EQ(controller.zoomInAction()->isEnabled(), c.zoomInEnabled) << c.name;
        EXPECT_EQ(controller.zoomOutAction()->isEnabled(), c.zoomOutEnabled) << c.name;
    }
}

TEST(PlanTransformController, MainWindowSettingsAndTheWheelAtTheBottom)
{
    PlanTransformController controller;
    controller.setZoomRange(20, 5000);
    controller.zoomStep = 10;
    // The signal is overloaded, so the variant that also carries the operation has to be picked by
    // its parameter types.
    QSignalSpy spy(&controller, qOverload<uint, PlanTransformController::ZoomOperation>(
                                    &PlanTransformController::zoomLevelChanged));
    // Ten steps of 10 from the initial 100 end at 200.
    for (int i = 0; i < 10; ++i)
        controller.zoomInAction()->trigger();
    EXPECT_EQ(controller.zoom(), 200u);
    EXPECT_EQ(spy.last().at(1).value<PlanTransformController::ZoomOperation>(),
              PlanTransformController::ZoomInOperation);
    controller.resetZoomAction()->trigger();
    EXPECT_EQ(controller.zoom(), 100u);

    controller.setZoom(20);
    // Forgets the signal caused by setZoom(), so that only the wheel calls are counted. At the
    // lower end they must change nothing and also announce nothing, even with a large negative
    // value.
    spy.clear();
    controller.wheelZoom(-1);
    controller.wheelZoom(-50);
    EXPECT_EQ(controller.zoom(), 20u);
    EXPECT_EQ(spy.count(), 0);
}

class ViewFixture : public ::testing::Test
{
protected:
    // The view gets its size but is not shown yet, so a test can ask for a zoom before the view
    // appears.
    ViewFixture()
    {
        scene.setSceneRect(0, 0, 4000, 3000);
        controller.setZoomRange(20, 400);
        view.setTransformController(&controller);
        view.setPlanScene(&scene);
        view.resize(400, 300);
    }

    // Kept apart from the constructor because some tests act before showing, and because ASSERT
    // macros need a function that returns void.
    void show()
    {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The view is declared last and so destroyed first, while its scene and controller still
    // exist.
    PlanScene scene;
    PlanTransformController controller;
    PlanView view;
};

TEST_F(ViewFixture, ZoomToFitBeforeShowingWaitsForTheFirstResize)
{
    view.zoomToFit();
    EXPECT_EQ(controller.zoom(), 100u) << "nothing happens before the view has its size";
    show();
    // Viewport 400 x 300 less 5 on each side against a 4000 x 3000 workspace: 9.6 % clamps to 20.
    EXPECT_EQ(controller.zoom(), 20u);
    // The scale is zoom / 100 x scale unit, here 20 / 100 x 1 = 0.2.
    EXPECT_DOUBLE_EQ(view.transform().m11(), 0.2);
}

TEST_F(ViewFixture, ZoomToASmallRectangleNeverPassesTheMaximum)
{
    view.setScaleUnit(2.0);
    show();
    // Fitting one unit into 290 pixels of height with scale unit 2 would ask for 14500 %, so the
    // maximum of 400 has to take effect.
    view.zoomToRect(QRectF(100, 100, 1, 1));
    // At most 400 % x scale unit 2: 8 device pixels per scene unit.
    EXPECT_LE(view.transform().m11(), 8.0 + 1e-9);
    // The lower limit shows that the view really zoomed in: an untouched zoom of 100 would give a
    // scale of only 2.
    EXPECT_GT(view.transform().m11(), 7.5);
    EXPECT_LE(controller.zoom(), 400u);
    const QPointF centre = view.mapToScene(view.viewport()->rect().center());
    // At about 8 pixels per unit, half a unit is some 4 pixels, which leaves room for scroll bars
    // that hold whole pixels.
    EXPECT_NEAR(centre.x(), 100.5, 0.5);
    EXPECT_NEAR(centre.y(), 100.5, 0.5);
}

// A page of a stack that showed only for a moment before another page covered it, and whose
// window then took another size (a show that opens locked, then a maximised window): the fit
// asked of its plan waits until the page shows again and uses the size it shows with.
TEST(PlanViewFit, AFitOnACoveredPageUsesTheSizeThePageShowsWith)
{
    PlanScene scene;
    scene.setSceneRect(0, 0, 800, 600);
    PlanTransformController controller;
    controller.setZoomRange(20, 5000);
    QStackedWidget stack;
    auto *planPage = new QWidget;
    auto *layout = new QVBoxLayout(planPage);
    // No margins, so the view fills the page and its size follows that of the stack.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new PlanView(planPage);
    layout->addWidget(view);
    view->setTransformController(&controller);
    view->setPlanScene(&scene);
    auto *otherPage = new QWidget;
    // addWidget() makes the stack the parent of both pages, and it deletes them together with the
    // view before the controller and the scene go.
    stack.addWidget(planPage);
    stack.addWidget(otherPage);
    stack.setCurrentWidget(otherPage);
    stack.resize(400, 300);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));

    view->zoomToFit();
    stack.setCurrentWidget(planPage);
    // Covers the page again before the event loop runs, so work queued by the short show finds the
    // view hidden and has to leave the fit pending.
    stack.setCurrentWidget(otherPage);
    QTest::qWait(20);
    // Resized while the plan is covered. A fit made earlier would have used 400 x 300.
    stack.resize(1000, 750);
    QTest::qWait(20);
    EXPECT_EQ(controller.zoom(), 100u) << "the covered plan waits";

    stack.setCurrentWidget(planPage);
    QTest::qWait(20);
    ASSERT_EQ(view->viewport()->size(), QSize(1000, 750));
    // 990 x 740 inside the margins against 800 x 600: 123 %.
    EXPECT_EQ(controller.zoom(), 123u);
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    EXPECT_TRUE(shown.contains(scene.sceneRect()));
    // At 123 % the viewport shows about 813 units, of which the scene fills 800, so the limit of
    // 0.75 only rules out a view zoomed much too far out.
    EXPECT_GT(scene.sceneRect().width() / shown.width(), 0.75);
}

// The pixel delta stays empty, so only the angle counts, at 120 per wheel notch. The event goes to
// the viewport, where a scroll area receives its wheel input.
void sendWheel(QWidget *viewport, const QPoint &pos, const QPoint &angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(pos), QPointF(viewport->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

TEST_F(ViewFixture, CtrlWheelKeepsTheScenePointUnderTheCursor)
{
    show();
    controller.zoomStep = 10;
    // Centred so that the scroll bars have room in all directions. At an edge the view could not
    // scroll far enough to hold the point.
    view.centerOn(2000, 1500);
    // Away from the centre on purpose. Zooming about the centre (200, 150) instead would move the
    // point under the cursor by 100 - 100 / 1.2, about 17 units.
    const QPoint cursor(300, 80);
    const QPointF before = view.mapToScene(cursor);
    sendWheel(view.viewport(), cursor, QPoint(0, 240), Qt::ControlModifier);
    // An angle of 240 is two notches, so 100 + 2 x 10 = 120.
    EXPECT_EQ(controller.zoom(), 120u);
    const QPointF after = view.mapToScene(cursor);
    // Scroll bars move by whole pixels, and one pixel at 120 % is about 0.83 units, hence the
    // tolerance of 1.
    EXPECT_NEAR(after.x(), before.x(), 1.0);
    EXPECT_NEAR(after.y(), before.y(), 1.0);
}

TEST_F(ViewFixture, ShiftWheelScrollsHorizontally)
{
    show();
    view.centerOn(2000, 1500);
    const int x = view.horizontalScrollBar()->value();
    const int y = view.verticalScrollBar()->value();
    // A notch toward the user, which would normally scroll down. With Shift it must go to the
    // right and leave the vertical bar alone.
    sendWheel(view.viewport(), QPoint(200, 150), QPoint(0, -120), Qt::ShiftModifier);
    EXPECT_GT(view.horizontalScrollBar()->value(), x);
    EXPECT_EQ(view.verticalScrollBar()->value(), y);
}

// The space bar turns hand scrolling on through the controller's action, and the view's drag mode
// follows that action. Repeats of a held key have to be ignored, or the mode would flicker.
TEST_F(ViewFixture, HeldSpaceBarTogglesScrollDragOnce)
{
    show();
    QSignalSpy spy(&view, &PlanView::spaceBarPressed);
    QKeyEvent pressEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&view, &pressEvent);
    EXPECT_TRUE(controller.scrollDragAction()->isChecked());
    EXPECT_EQ(view.dragMode(), QGraphicsView::ScrollHandDrag);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
    QApplication::sendEvent(&view, &repeat);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
    QApplication::sendEvent(&view, &repeatRelease);
    EXPECT_TRUE(controller.scrollDragAction()->isChecked()) << "auto-repeat does not toggle";
    QKeyEvent releaseEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&view, &releaseEvent);
    EXPECT_FALSE(controller.scrollDragAction()->isChecked());
    EXPECT_EQ(view.dragMode(), QGraphicsView::NoDrag);
    // One signal for the real press and one for the real release, none for the repeated pair.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ViewFixture, AutoScrollStopsAtTheScrollBarEnds)
{
    show();
    // Puts the horizontal bar at 3000 - 200 = 2800 of at most 4000 - 400 = 3600, so there are 800
    // pixels left to scroll.
    view.centerOn(3000, 1500);
    AutoScrollController &autoScroll = view.autoScroll();
    const QPoint nearRight(view.viewport()->width() - 2, 150);
    ASSERT_TRUE(autoScroll.isInMargin(nearRight));
    EXPECT_FALSE(autoScroll.isInMargin(QPoint(200, 150)));
    autoScroll.start(AutoScrollController::Both);
    QSignalSpy spy(&autoScroll, &AutoScrollController::scrolled);
    // step() is called directly instead of waiting for a timer. The limit of 100 keeps the loop
    // finite, and it is enough if a step moves at least 8 pixels.
    for (int i = 0; i < 100 && autoScroll.isRunning(); ++i)
        autoScroll.step(nearRight);
    EXPECT_FALSE(autoScroll.isRunning());
    EXPECT_EQ(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->maximum());
    ASSERT_GE(spy.count(), 1);
    // Both directions are enabled, but the point is at mid height and far from the top and bottom
    // margins, so the vertical part has to be 0.
    EXPECT_EQ(spy.first().at(0).toPoint().y(), 0);
}

// Records the bands the scene is given, as the setup plan's selection would.
class BandScene : public PlanScene
{
public:
    QList<QRectF> bands;
    QList<bool> directions;

protected:
    void selectInRect(const QRectF &rect, bool rightToLeft, Qt::KeyboardModifiers) override
    {
        bands << rect;
        directions << rightToLeft;
    }
};

// Sends mouse input through the viewport, so the view's own handling and its mapping to scene
// coordinates are tested along with the scene.
TEST(PlanViewMouse, BandsThroughTheViewportSelectOrZoom)
{
    BandScene scene;
    scene.setSceneRect(0, 0, 4000, 3000);
    scene.liveBandSelect = true;
    PlanTransformController controller;
    controller.setZoomRange(20, 400);
    PlanView view;
    view.setTransformController(&controller);
    view.setPlanScene(&scene);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.centerOn(2000, 1500);
    QWidget *viewport = view.viewport();

    // A left band dragged to the left: the scene gets the band and its direction.
    const QPoint from(300, 200), to(100, 100);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand to state exactly which button is held during the move: no button changes, but
    // the left one is down.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_FALSE(scene.bands.isEmpty());
    // The drag goes up and to the left, so the corners have to be normalized before left and width
    // can be compared.
    const QRectF expected = QRectF(view.mapToScene(to), view.mapToScene(from)).normalized();
    EXPECT_NEAR(scene.bands.last().left(), expected.left(), 1.0);
    EXPECT_NEAR(scene.bands.last().width(), expected.width(), 1.0);
    EXPECT_TRUE(scene.directions.last());
    EXPECT_EQ(scene.mode(), PlanScene::Idle);

    // A middle band zooms the view the mouse is in onto it; the scene selects nothing.
    QEnterEvent enter(QPointF(150, 100), QPointF(150, 100), QPointF(viewport->mapToGlobal(QPoint(150, 100))));
    // The enter event makes this view the scene's current one, and the middle band needs that to
    // know which view to zoom.
    QApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(scene.currentView(), &view);
    scene.bands.clear();
    QTest::mousePress(viewport, Qt::MiddleButton, Qt::NoModifier, QPoint(150, 100));
    QMouseEvent middleMove(QEvent::MouseMove, QPoint(250, 175), viewport->mapToGlobal(QPoint(250, 175)), Qt::NoButton,
                           Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &middleMove);
    // Mapped before the release, because the release zooms and the same viewport points would then
    // mean other scene points.
    const QRectF band = QRectF(view.mapToScene(QPoint(150, 100)), view.mapToScene(QPoint(250, 175))).normalized();
    QTest::mouseRelease(viewport, Qt::MiddleButton, Qt::NoModifier, QPoint(250, 175));
    EXPECT_TRUE(scene.bands.isEmpty());
    // The band is 100 x 75 in a 400 x 300 view. Less the margins that gives 390 / 100 and 290 /
    // 75, so about 386 %, just under the maximum of 400.
    EXPECT_GT(controller.zoom(), 200u) << "a band a quarter of the view wide zooms in about four times";
    const QPointF centre = view.mapToScene(viewport->rect().center());
    EXPECT_NEAR(centre.x(), band.center().x(), 5.0);
    EXPECT_NEAR(centre.y(), band.center().y(), 5.0);
}

// The step rises in a straight line from 16 at the border to 64 at 64 pixels outside, and stays
// there: 32 outside gives 16 + 48 x 32 / 64 = 40, and 500 outside still gives 64.
TEST(AutoScrollController, StepGrowsWithTheDistanceOutsideTheViewport)
{
    PlanScene scene;
    // Wide enough that the four steps, 184 pixels together, never reach the end of the scroll bar,
    // which would shorten a step.
    scene.setSceneRect(0, 0, 100000, 100);
    PlanView view;
    view.setPlanScene(&scene);
    view.resize(400, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AutoScrollController &autoScroll = view.autoScroll();
    QSignalSpy spy(&autoScroll, &AutoScrollController::scrolled);
    // QRect::right() is the last pixel inside, width - 1, so an outside value of 0 is still on the
    // viewport.
    const int right = view.viewport()->rect().right();
    for (const auto &[outside, expected] : {std::pair{0, 16}, std::pair{32, 40}, std::pair{64, 64}, std::pair{500, 64}}) {
        autoScroll.start(AutoScrollController::Horizontal);
        autoScroll.step(QPoint(right + outside, 50));
        ASSERT_FALSE(spy.isEmpty());
        // takeLast() also removes the entry, so the next round has to produce a signal of its own
        // to pass the check above.
        EXPECT_EQ(spy.takeLast().at(0).toPoint().x(), expected) << outside << " outside";
    }
}

} // namespace
