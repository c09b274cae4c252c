// The bank strip's place over the plan, and its teardown with the plan: the pages of a show
// go as one, and the strip and the viewport send events while the plan is destroyed. Run
// under the address and undefined-behaviour sanitizers.

#include "calibration_bank_overlay.h"

#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A plan view of its own class, as the program's is: calls through that class while it is
// destroyed are what the sanitizer must not see.
class PlanView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
};

struct Teardown {
    const char *name;
    bool panelsFirst;   // the panels (owning the overlay) are destroyed before the plan
    bool releaseFirst;  // the overlay is released before the page goes, as a show's close does
};

class CalibrationBankOverlayTest : public ::testing::TestWithParam<Teardown> {};

TEST_P(CalibrationBankOverlayTest, PlacesTheStripAndGoesWithThePage)
{
    const Teardown c = GetParam();
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QTabWidget *panels = c.panelsFirst ? new QTabWidget(page) : nullptr;
    auto *plan = new PlanView(page);
    if (!panels)
        panels = new QTabWidget(page);
    layout->addWidget(plan);
    layout->addWidget(panels);
    auto *strip = new QLabel(QStringLiteral("Bank 1  Bank 2  Bank 3"), plan);
    strip->setAutoFillBackground(true);
    QPointer<CalibrationBankOverlay> overlay = new CalibrationBankOverlay(plan, strip, panels);

    page->resize(640, 480);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    plan->viewport()->setFocus();
    overlay->place();
    const QRect viewport = plan->viewport()->geometry();
    EXPECT_EQ(strip->geometry().topRight(), viewport.topRight() + QPoint(-4, 4));
    EXPECT_EQ(strip->size(), strip->sizeHint());

    // A resized plan takes the strip along.
    page->resize(800, 600);
    QTest::qWait(20);
    EXPECT_EQ(strip->geometry().topRight(), plan->viewport()->geometry().topRight() + QPoint(-4, 4));

    if (c.releaseFirst)
        overlay->release();
    delete page;
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(overlay.isNull()) << "the overlay goes with the panels";
}

INSTANTIATE_TEST_SUITE_P(Close, CalibrationBankOverlayTest,
                         ::testing::Values(Teardown{"ReleasedPlanFirst", false, true},
                                           Teardown{"ReleasedPanelsFirst", true, true},
                                           Teardown{"WatchingPlanFirst", false, false},
                                           Teardown{"WatchingPanelsFirst", true, false}),
                         [](const ::testing::TestParamInfo<Teardown> &info) { return std::string(info.param.name); });

} // namespace
