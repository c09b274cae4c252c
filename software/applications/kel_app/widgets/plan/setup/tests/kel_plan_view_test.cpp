/*
 * Checks the setup view in a real, shown window: first its settings, then how it scrolls to a
 * rectangle under a direction hint. The fixture builds one scene and one view per test, and
 * visible() maps the viewport back into scene coordinates, so expectations can be written as scene
 * positions. The scrolling cases are a table run by one loop.
 */
#include "kel_plan_view.h"

#include "plan_view_scene_adaptor.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A shown view over a large scene, scrolled to its top-left corner.
class KelPlanViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene.setSceneRect(-2000, -2000, 8000, 8000);
        view.setPlanScene(&scene);
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // With no transform left, one scene unit is one pixel, so a view of 400 x 300 can't hold a
        // side of 2000.
        view.resetTransform();
        view.centerOn(0, 0);
    }

    QRectF visible() const { return view.mapToScene(view.viewport()->rect()).boundingRect(); }

    // Declared before the view, so it is destroyed after the view that points to it.
    PlanViewSceneAdaptor scene;
    KelPlanView view;
};

TEST_F(KelPlanViewTest, SettingsOfTheSetupView)
{
    EXPECT_DOUBLE_EQ(view.scaleUnit(), 1.0 / 5.21);
    EXPECT_EQ(view.resizeAnchor(), QGraphicsView::NoAnchor);
    EXPECT_TRUE(view.zoomInCentresOnContent);
    EXPECT_EQ(view.backgroundRole(), QPalette::Dark);
    EXPECT_TRUE(view.autoFillBackground());
}

TEST_F(KelPlanViewTest, ScrollsTheLeadingEdgeOfWhatDoesNotFitIntoView)
{
    struct Case
    {
        const char *name;
        QRect rect;
        int hint;
        std::function<bool(const QRectF &)> inView;
    };
    const Case cases[] = {
        {"small rectangle whole", QRect(3000, 3000, 100, 80), 0,
         [](const QRectF &v) { return v.contains(QRectF(2990, 2990, 120, 100)); }},
        {"tall moving up keeps top minus 10", QRect(3000, 1000, 100, 2000), 1,
         [](const QRectF &v) { return v.top() <= 990 && v.bottom() < 3000; }},
        {"tall moving down keeps bottom", QRect(3000, 1000, 100, 2000), 4,
         [](const QRectF &v) { return v.bottom() >= 3000 && v.top() > 1000; }},
        {"wide moving right keeps left", QRect(1000, 3000, 2000, 100), 2,
         [](const QRectF &v) { return v.left() <= 1000 && v.right() < 3000; }},
        {"wide moving left keeps right", QRect(1000, 3000, 2000, 100), 8,
         [](const QRectF &v) { return v.right() >= 3000 && v.left() > 1000; }},
    };
    for (const Case &c : cases) {
        // Back to the start, so that the scroll position left by one case can't satisfy the next.
        view.centerOn(0, 0);
        view.ensureRectVisible(c.rect, c.hint);
        EXPECT_TRUE(c.inView(visible())) << c.name << ": visible " << visible().x() << "," << visible().y() << " "
                                         << visible().width() << "x" << visible().height();
    }
}

} // namespace
