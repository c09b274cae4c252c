// The chrominance diagram in its view: dragging primaries, zoom limits, panning and what the
// background shows.

#include "colour_target_test_support.h"

#include "chrominance_scene.h"
#include "chrominance_widget.h"
#include "colour_point.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace ColourTargetTest;

namespace {

class ChrominanceSceneTest : public ColourShowTest
{
protected:
    void SetUp() override
    {
        ColourShowTest::SetUp();
        view.setScene(&scene);
        view.resize(700, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.zoomToFit();
    }

    void select(const Video::ColourProfileMap &profiles)
    {
        scene.updateGamut(profiles, profiles.begin()->first);
        scene.setWhitePoint(6500, 0.3127, 0.329);
    }

    QPoint viewPoint(double x, double y) const { return view.mapFromScene(scene.toScene(x, y)); }

    // A left-button drag in the view's viewport with intermediate steps.
    void drag(const QPoint &from, const QPoint &to)
    {
        QWidget *port = view.viewport();
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 8; ++step) {
            const QPoint p = from + (to - from) * step / 8;
            QMouseEvent move(QEvent::MouseMove, p, port->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
        }
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    }

    ChrominanceScene scene;
    ChrominanceWidget view;
};

} // namespace

TEST_F(ChrominanceSceneTest, GeometryOfTheDiagram)
{
    EXPECT_EQ(scene.sceneRect(), QRectF(0, 0, 1368, 1528));
    EXPECT_EQ(scene.plotArea(), QRectF(88, 0, 1280, 1440));
    EXPECT_EQ(scene.toScene(0, 0), QPointF(88.5, 1440.5));
    EXPECT_EQ(scene.toChromaticity(QPointF(88 + 800, 1440 - 480)), QPointF(0.5, 0.3));
    EXPECT_FALSE(scene.whitePoint()->isVisible());
    EXPECT_EQ(scene.redPoint()->flags(), QGraphicsItem::ItemIsSelectable);
}

TEST_F(ChrominanceSceneTest, RedDraggedPastTheGamutLandsOnItsBoundary)
{
    select({{kKeyA, {wideGamut(), srgbGamut()}}});
    QSignalSpy red(&scene, &ChrominanceScene::redPointChanged);
    // From the sRGB red target out past the wide gamut's red corner.
    drag(viewPoint(0.64, 0.33), viewPoint(0.76, 0.22));
    ASSERT_GE(red.count(), 1);
    const QPointF landed = scene.redTarget();
    EXPECT_NEAR(landed.x(), 0.70, 1e-9) << "the nearest gamut point is the red corner";
    EXPECT_NEAR(landed.y(), 0.29, 1e-9);
    EXPECT_EQ(red.last().at(0).toDouble(), landed.x());
    EXPECT_EQ(scene.redPoint()->pos(), scene.toScene(landed.x(), landed.y()));

    // Inward it follows the pointer (within a pixel's worth of chromaticity).
    drag(viewPoint(0.70, 0.29), viewPoint(0.55, 0.33));
    EXPECT_NEAR(scene.redTarget().x(), 0.55, 0.003);
    EXPECT_NEAR(scene.redTarget().y(), 0.33, 0.003);
}

TEST_F(ChrominanceSceneTest, WhiteAndShortDragsMoveNothing)
{
    select({{kKeyA, {wideGamut(), srgbGamut()}}});
    QSignalSpy red(&scene, &ChrominanceScene::redPointChanged);
    const QPointF white = scene.whitePoint()->pos();
    drag(viewPoint(0.3127, 0.329), viewPoint(0.40, 0.35));
    EXPECT_EQ(scene.whitePoint()->pos(), white);

    // Less than the start-drag distance from the press, in scene units.
    QWidget *port = view.viewport();
    const QPoint from = viewPoint(0.64, 0.33);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    const QPoint near = from + QPoint(1, 0);
    ASSERT_LT((view.mapToScene(near) - view.mapToScene(from)).manhattanLength(), QApplication::startDragDistance());
    QMouseEvent move(QEvent::MouseMove, near, port->mapToGlobal(near), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, near);
    EXPECT_EQ(red.count(), 0);
    EXPECT_EQ(scene.redTarget(), QPointF(0.64, 0.33));
}

TEST_F(ChrominanceSceneTest, ZoomStopsAt30And400Percent)
{
    QSignalSpy zoom(&view, &ChrominanceWidget::zoomChange);
    for (int i = 0; i < 40; ++i)
        view.zoomIn();
    EXPECT_EQ(zoom.last().at(0).toInt(), 400);
    EXPECT_NEAR(view.transform().m11(), 4.0, 1e-9);
    EXPECT_FALSE(view.zoomInAction()->isEnabled());
    EXPECT_TRUE(view.zoomOutAction()->isEnabled());
    for (int i = 0; i < 40; ++i)
        view.zoomOutAction()->trigger();
    EXPECT_EQ(zoom.last().at(0).toInt(), 30);
    EXPECT_NEAR(view.transform().m11(), 0.3, 1e-9);
    EXPECT_FALSE(view.zoomOutAction()->isEnabled());

    // Fitting into a small view can go below the minimum; the next step clamps.
    view.resize(200, 200);
    view.zoomToFit();
    EXPECT_LT(view.zoom(), 30);
    EXPECT_FALSE(view.zoomOutAction()->isEnabled());
    EXPECT_TRUE(view.zoomInAction()->isEnabled());
}

TEST_F(ChrominanceSceneTest, SpacePanMovesTheViewAndSelectsNothing)
{
    select({{kKeyA, {srgbGamut(), srgbGamut()}}});
    for (int i = 0; i < 6; ++i)
        view.zoomIn();
    view.centreOn(scene.toScene(0.4, 0.4));
    const QPointF before = view.mapToScene(view.viewport()->rect().center());
    QTest::keyPress(&view, Qt::Key_Space);
    drag(viewPoint(0.64, 0.33), viewPoint(0.64, 0.33) + QPoint(-120, -80));
    QTest::keyRelease(&view, Qt::Key_Space);
    EXPECT_TRUE(scene.selectedItems().isEmpty());
    EXPECT_EQ(scene.redTarget(), QPointF(0.64, 0.33));
    const QPointF after = view.mapToScene(view.viewport()->rect().center());
    EXPECT_GT(after.x() - before.x(), 50) << "dragging left shows what lies to the right";
}

TEST_F(ChrominanceSceneTest, BackgroundDarkensOutsideTheGamutAndDashesTheTargets)
{
    select({{kKeyA, {srgbGamut(), gamut(1000, {0.3127, 0.329}, {0.55, 0.33}, {0.30, 0.55}, {0.18, 0.10})}}});
    QImage image(scene.sceneRect().size().toSize(), QImage::Format_ARGB32);
    auto render = [&] {
        image.fill(Qt::magenta);
        QPainter painter(&image);
        scene.render(&painter, QRectF(), scene.sceneRect());
    };
    render();
    auto pixel = [&](double x, double y) { return image.pixelColor(scene.toScene(x, y).toPoint()); };
    // The same hue inside and outside the gamut: green at (0.25, 0.62) is outside sRGB.
    const QColor inside = pixel(0.3, 0.5);
    const QColor outside = pixel(0.2, 0.7);
    EXPECT_GT(inside.value(), 150);
    EXPECT_LT(outside.value(), inside.value() * 0.65) << "the area outside the gamut is darkened";
    // Outside the spectral locus nothing is darkened and no spectrum shows.
    EXPECT_EQ(pixel(0.7, 0.7), pixel(0.75, 0.75));
    // Along the dashed target edge from red to green some pixels are black, some not.
    int black = 0;
    int other = 0;
    for (int i = 1; i < 100; ++i) {
        const double t = i / 100.0;
        const QColor c = pixel(0.55 + t * (0.30 - 0.55), 0.33 + t * (0.55 - 0.33));
        (c.value() < 40 ? black : other)++;
    }
    EXPECT_GT(black, 10);
    EXPECT_GT(other, 10);
}

// What the operator sees is the view, not the scene on its own: the diagram's spectrum and
// locus show with nothing selected, and the gamut and targets once a profile is.
TEST_F(ChrominanceSceneTest, TheViewShowsTheDiagram)
{
    auto shown = [&] { return view.viewport()->grab().toImage(); };
    auto pixel = [&](const QImage &image, double x, double y) { return image.pixelColor(viewPoint(x, y)); };

    QImage image = shown();
    const QColor spectrum = pixel(image, 0.3, 0.5);
    const QColor outsideLocus = pixel(image, 0.75, 0.75);
    EXPECT_GT(spectrum.value(), 150) << "the spectrum inside the locus";
    EXPECT_NE(spectrum, outsideLocus);
    EXPECT_EQ(outsideLocus, pixel(image, 0.7, 0.7)) << "nothing drawn outside the locus";

    select({{kKeyA, {srgbGamut(), srgbGamut()}}});
    image = shown();
    EXPECT_LT(pixel(image, 0.2, 0.7).value(), spectrum.value() * 0.65) << "outside the gamut is darkened";
    EXPECT_GT(pixel(image, 0.3, 0.5).value(), 150) << "inside the gamut is not";
}
