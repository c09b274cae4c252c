// The Fixture Adjuster and Edge Compensation views of an open show: their panels among the
// Setup page's side panels, the bank strip over the plan, the selection they follow and the
// adjustment clipboard actions.

#include "kel_app/main/tests/main_window_fixture.h"

#include "appengine/calibration/service/calibration_tweaker.h"
#include "calibration_bank_widget.h"
#include "edge_compensation_widget.h"
#include "fixture_adjuster_widget.h"
#include "kel_plan_view.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTabWidget>

using namespace MainWindowTesting;

namespace {

QTabWidget *setupPanels()
{
    return window()->page(MainWindow::SetupPage)->findChild<QTabWidget *>(QStringLiteral("setupPanels"));
}

// Whether the tab of this text is offered.
bool tabShown(const QString &text)
{
    QTabWidget *panels = setupPanels();
    for (int i = 0; i < panels->count(); ++i) {
        if (panels->tabText(i) == text)
            return panels->isTabVisible(i);
    }
    ADD_FAILURE() << "no tab " << text.toStdString();
    return false;
}

} // namespace

TEST_F(MainWindowEditTest, CalibrationViewsShowTheirPanelInPlaceOfTheLibrary)
{
    MainWindow *w = window();
    auto *banks = w->page(MainWindow::SetupPage)->findChild<CalibrationBankWidget *>();
    auto *plan = w->page(MainWindow::SetupPage)->findChild<KelPlanView *>();
    ASSERT_TRUE(banks);
    ASSERT_TRUE(plan);
    const struct
    {
        MainWindow::View view;
        bool library;
        bool adjuster;
        bool edge;
        const char *current; // the side panel in front
    } rows[] = {
        {MainWindow::Setup, true, false, false, "Fixture Library"},
        {MainWindow::CalibTweaker, false, true, false, "Fixture Adjuster"},
        {MainWindow::EdgeCompensation, false, false, true, "Edge Compensation"},
        {MainWindow::CalibTweaker, false, true, false, "Fixture Adjuster"},
        {MainWindow::Setup, true, false, false, "Fixture Library"},
    };
    for (const auto &row : rows) {
        QAction *action = w->viewAction(row.view);
        ASSERT_TRUE(action->isEnabled()) << int(row.view);
        action->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(w->currentView(), row.view);
        EXPECT_EQ(w->pageStack()->currentWidget(), w->page(MainWindow::SetupPage));
        EXPECT_EQ(tabShown(QStringLiteral("Fixture Library")), row.library) << int(row.view);
        EXPECT_EQ(tabShown(QStringLiteral("Discovered Devices")), row.library) << int(row.view);
        EXPECT_TRUE(tabShown(QStringLiteral("Configured Devices"))) << "modules are chosen there";
        EXPECT_EQ(tabShown(QStringLiteral("Fixture Adjuster")), row.adjuster) << int(row.view);
        EXPECT_EQ(tabShown(QStringLiteral("Edge Compensation")), row.edge) << int(row.view);
        EXPECT_EQ(setupPanels()->tabText(setupPanels()->currentIndex()), QString::fromLatin1(row.current));
        EXPECT_EQ(banks->isVisible(), row.view == MainWindow::CalibTweaker) << int(row.view);
        EXPECT_EQ(Calibration::CalibrationTweaker::instance()->isActive(), row.view == MainWindow::CalibTweaker);
        if (row.view == MainWindow::CalibTweaker) {
            const QRect area = plan->viewport()->geometry();
            EXPECT_EQ(banks->geometry().topRight(), area.topRight() + QPoint(-4, 4)) << "top right of the plan";
        }
    }
}

TEST_F(MainWindowEditTest, EdgeCompensationFollowsTheSelectedFixtures)
{
    const uint32_t fixture = addFixture(1);
    MainWindow *w = window();
    select({fixture});
    w->viewAction(MainWindow::EdgeCompensation)->trigger();
    auto *edge = w->page(MainWindow::SetupPage)->findChild<EdgeCompensationWidget *>();
    ASSERT_TRUE(edge);
    EXPECT_TRUE(KELSelectionManager::instance()->selectedFixtures().count() == 0) << "entering clears the selection";
    const QLabel *left = edge->label(EdgeCompensationWidget::Slot::Left);
    EXPECT_EQ(left->toolTip(), QStringLiteral("No fixtures currently specified"));
    select({fixture});
    EXPECT_EQ(left->toolTip(), QStringLiteral("Unsupported for specified fixture type"))
        << "the panel edits the selected fixture (its type has no edge features)";
    KELSelectionManager::instance()->clearSelection(SelectionManager::allIds);
    EXPECT_EQ(left->toolTip(), QStringLiteral("No fixtures currently specified"));
    w->viewAction(MainWindow::Setup)->trigger();
}

TEST_F(MainWindowEditTest, AdjustmentDataIsCopiedForTheSelectionAndPastedOnlyWhenOffered)
{
    const uint32_t first = addFixture(1);
    const uint32_t second = addFixture(2, QPointF(200, 0));
    MainWindow *w = window();
    w->viewAction(MainWindow::CalibTweaker)->trigger();
    QAction *copy = w->action(QStringLiteral("Copy Adjustment Data"));
    QAction *paste = w->action(QStringLiteral("Paste Adjustment Data"));
    ASSERT_TRUE(copy && paste);
    EXPECT_FALSE(copy->isEnabled()) << "nothing selected";

    select({second, first});
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    QByteArray bytes = data->data(QStringLiteral("application/fixture-adjustment-data"));
    ASSERT_EQ(bytes.size(), 8);
    QDataStream in(bytes);
    int32_t array = 0;
    int32_t key = 0;
    in >> array >> key;
    EXPECT_EQ(array, 1);
    EXPECT_EQ(key, int32_t(std::min(first, second))) << "the lowest selected fixture";
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger(); // nothing of these fixtures is adjustable: must change nothing
    EXPECT_FALSE(Calibration::CalibrationTweaker::instance()->hasUnstoredAdjustments(true));

    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    EXPECT_FALSE(paste->isEnabled()) << "no adjustment record offered";
    w->viewAction(MainWindow::Setup)->trigger();
}
