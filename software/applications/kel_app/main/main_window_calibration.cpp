// The Fixture Adjuster and Edge Compensation views: their panels in the Setup page's
// side-panel stack, the calibration bank strip over the plan, the selection handed to the calibration
// service and the edge compensation panel, the adjustment clipboard actions, and the store
// question and close refusal while the adjuster is in use.

#include "kel_app/main/main_window.h"

#include "appengine/calibration/service/calibration_tweaker.h"
#include "calibration_bank_overlay.h"
#include "calibration_bank_widget.h"
#include "calibration_view_actions.h"
#include "edge_compensation_widget.h"
#include "fixture_adjuster_widget.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "kel_selection_manager.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>

#include <memory>

namespace {

// Fetched anew at each use, so no pointer to the service is kept here. The callers in this file
// dereference the result without a test: the service must exist before a CalibrationViews is
// built.
Calibration::CalibrationTweaker *tweaker()
{
    return Calibration::CalibrationTweaker::instance();
}

bool isCalibrationView(MainWindow::View view)
{
    return view == MainWindow::CalibTweaker || view == MainWindow::EdgeCompensation;
}

// The selection arrays the calibration service reads: fixtures and modules.
Calibration::CalibrationTweaker::Selection calibrationArrays(const IdChangeSet &changes)
{
    Calibration::CalibrationTweaker::Selection out;
    for (const uint32_t array : {Calibration::CalibrationTweaker::kFixtureArray, Calibration::CalibrationTweaker::kModuleArray}) {
        // An array without changes stays out of the result instead of going in as an empty set: a
        // change of fixtures alone gives one entry, not two.
        if (const Pylon::bitvector *ids = changes.find(array))
            out[array] = *ids;
    }
    return out;
}

} // namespace

// What the two views add to the pages of one show; it goes with the Setup page.
class CalibrationViews : public QObject
{
public:
    // Being a child of the panel stack, the object dies with it, and its connections go too. The
    // plan view and the scene may be null; the window and the stack may not.
    CalibrationViews(MainWindow *window, QStackedWidget *panels, KelPlanView *planView, KELPlanScene *scene)
        : QObject(panels), window(window), planView(planView), scene(scene)
    {
        setObjectName(QStringLiteral("calibrationViews"));
        adjuster = new FixtureAdjusterWidget(panels);
        panels->addWidget(adjuster);
        edge = new EdgeCompensationWidget(panels);
        edge->setMinimumHeight(240);
        panels->addWidget(edge);

        // Without a plan view the bank strip and its overlay stay null, and the later methods test
        // for that.
        if (planView) {
            banks = new CalibrationBankWidget(planView);
            banks->setObjectName(QStringLiteral("calibrationBanks"));
            banks->setAutoFillBackground(true);
            banks->setBackgroundRole(QPalette::Window);
            banks->hide();
            overlay = new CalibrationBankOverlay(planView, banks, this);
        }

        if (KELSelectionManager *manager = KELSelectionManager::instance())
            selection = manager->makeTransponder(
                [this](const IdChangeSet &deselected, const IdChangeSet &selected) { onSelectionChanged(deselected, selected); });
        // Whether Paste is offered depends on the clipboard and on the service being idle, so a
        // change of either works it out again.
        connect(tweaker(), &Calibration::CalibrationTweaker::networkOpChange, this, [this] { updatePasteEnabled(); });
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updatePasteEnabled(); });
        // The window makes both actions disabled and without a handler; this object supplies the
        // handler and the enabled state. The window's actions must therefore be built before the
        // views.
        copyAction = window->action(QStringLiteral("Copy Adjustment Data"));
        pasteAction = window->action(QStringLiteral("Paste Adjustment Data"));
        // With this object as the context the connection ends with the show's pages. Otherwise the
        // next show's views would add a second handler to the same action.
        if (copyAction)
            connect(copyAction, &QAction::triggered, this, [this] { this->window->editActions().copyAdjustmentData(); });
        if (pasteAction)
            connect(pasteAction, &QAction::triggered, this, [this] { pasteAdjustments(); });
        // No signal need arrive before the first use, so both states are set once by hand.
        updateCopyEnabled();
        updatePasteEnabled();
    }

    ~CalibrationViews() override
    {
        // The actions outlive the show's pages (unless the window itself goes).
        for (QAction *action : {copyAction.data(), pasteAction.data()}) {
            // When the window itself goes, an action may already be destroyed; its QPointer then
            // reads null.
            if (action)
                action->setEnabled(false);
        }
    }

    // The old view is left completely before the new one is entered, so the scene never has both
    // modes on. From the adjuster to Edge Compensation: store question, service deactivated,
    // adjuster mode off, selection cleared, edge mode on.
    void changeView(MainWindow::View from, MainWindow::View to)
    {
        if (from == MainWindow::CalibTweaker) {
            // The question must come before deactivate(), while the service is still active.
            // Leaving for Invalid asks nothing here; calibrationRefusesClose() puts the question
            // on its own.
            if (to != MainWindow::Invalid)
                CalibrationViewActions::askStoreAdjustments(window, *tweaker());
            tweaker()->deactivate();
            if (scene) {
                scene->setFixtureAdjusterMode(false);
                scene->setPageModeActive(false);
            }
        } else if (from == MainWindow::EdgeCompensation && scene) {
            scene->setPageModeActive(false);
            scene->setEdgeCompensationMode(false);
        }

        if (to == MainWindow::CalibTweaker) {
            // Still active when the view comes back from a screen lock, which keeps its work.
            if (!tweaker()->isActive()) {
                adjuster->clearCommsLog();
                tweaker()->activate();
                clearSelection();
            }
            if (scene) {
                scene->setFixtureAdjusterMode(true);
                scene->setPageModeActive(true);
            }
        } else if (to == MainWindow::EdgeCompensation) {
            clearSelection();
            // The panel is emptied directly, because a selection change reaches it only while the
            // window already reports Edge Compensation as its current view.
            edge->setFixtures(Pylon::bitvector());
            if (scene) {
                scene->setEdgeCompensationMode(true);
                scene->setPageModeActive(true);
            }
        }
        if (banks) {
            banks->setVisible(to == MainWindow::CalibTweaker);
            placeBanks();
        }
    }

    void placeBanks()
    {
        if (overlay)
            overlay->place();
    }

    // The plan view and its scene go with the pages: nothing may reach them from here once
    // their destruction has begun.
    void releasePlan()
    {
        // The overlay lets go while the plan view and the strip still exist; only then are the
        // pointers dropped. A later changeView() finds null and leaves the scene alone. The two
        // side panels stay, as they belong to the stack.
        if (overlay)
            overlay->release();
        overlay = nullptr;
        banks = nullptr;
        planView = nullptr;
        scene = nullptr;
    }

    MainWindow *window;
    KelPlanView *planView;
    KELPlanScene *scene;
    FixtureAdjusterWidget *adjuster = nullptr;
    EdgeCompensationWidget *edge = nullptr;
    // Null without a plan view and again after releasePlan().
    CalibrationBankWidget *banks = nullptr;
    CalibrationBankOverlay *overlay = nullptr;

    // Fixtures, or the fixtures of selected layers; nothing for any other selection.
    static Pylon::bitvector edgeFixtures()
    {
        const KELSelectionManager *manager = KELSelectionManager::instance();
        if (!manager)
            return Pylon::bitvector();
        switch (manager->kind()) {
        case KELSelectionManager::LayerKind:
        case KELSelectionManager::FixtureAndLayerKind:
            return manager->selectedFixturesIncludingLayers();
        case KELSelectionManager::FixtureKind:
            return manager->selectedFixtures();
        // A selection of groups or modules, for instance, ends here, and the panel is then given
        // an empty set.
        default:
            return Pylon::bitvector();
        }
    }

private:
    static void clearSelection()
    {
        if (KELSelectionManager *manager = KELSelectionManager::instance())
            manager->clearSelection(SelectionManager::allIds);
    }

    // Only the view on screen hears of the change. The adjuster's service takes the difference,
    // while the edge panel gets its whole set worked out again. Copy follows the selection in
    // every view.
    void onSelectionChanged(const IdChangeSet &deselected, const IdChangeSet &selected)
    {
        if (window->currentView() == MainWindow::CalibTweaker)
            tweaker()->onSelectionChanged(calibrationArrays(deselected), calibrationArrays(selected));
        else if (window->currentView() == MainWindow::EdgeCompensation)
            edge->setFixtures(edgeFixtures());
        updateCopyEnabled();
    }

    void updateCopyEnabled()
    {
        const KELSelectionManager *manager = KELSelectionManager::instance();
        const int kind = manager ? manager->kind() : 0;
        if (copyAction)
            copyAction->setEnabled(kind == KELSelectionManager::FixtureKind || kind == KELSelectionManager::ModuleKind ||
                             kind == KELSelectionManager::FixtureAndLayerKind);
    }

    void updatePasteEnabled()
    {
        // The clipboard may have no data at all. Only the format is looked at here, not whether
        // the record can be read.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        const bool offered = data && data->hasFormat(QStringLiteral("application/fixture-adjustment-data"));
        if (pasteAction)
            pasteAction->setEnabled(offered && !tweaker()->isBusy());
    }

    void pasteAdjustments()
    {
        // One snapshot supplies both the kind and the ids, so the two always belong to the same
        // selection.
        const PlanSelection target = window->editActions().snapshot();
        CalibrationViewActions::pasteAdjustmentData(*tweaker(), QGuiApplication::clipboard()->mimeData(), target.kind,
                                                    target.ids);
    }

    // The window owns the actions and this object only watches them, hence the guarded pointers.
    QPointer<QAction> copyAction;
    QPointer<QAction> pasteAction;
    std::unique_ptr<SelectionManager::Transponder> selection;
};

void MainWindow::fillCalibrationViews()
{
    QWidget *setupPage = page(SetupPage);
    if (!setupPage || !m_sidePanelStack)
        return;
    // Ownership lies with the panel stack, not with m_calibrationViews, which is tested before
    // each use.
    auto *views = new CalibrationViews(this, m_sidePanelStack, setupPage->findChild<KelPlanView *>(),
                                       setupPage->findChild<KELPlanScene *>());
    m_calibrationViews = views;
    // No other View may be chosen while a device request of the adjuster waits.
    connect(tweaker(), &Calibration::CalibrationTweaker::networkOpChange, views, [this] {
        if (m_view == CalibTweaker)
            updateViewSwitchEnabled();
    });
    // The views are offered only once their panels exist; the early return above leaves them as
    // they were.
    setViewAvailable(CalibTweaker, true);
    setViewAvailable(EdgeCompensation, true);
}

void MainWindow::releaseCalibrationPlan()
{
    // The cast relies on m_calibrationViews holding nothing but the object stored by
    // fillCalibrationViews().
    if (auto *views = static_cast<CalibrationViews *>(m_calibrationViews.data()))
        views->releasePlan();
}

void MainWindow::onCalibrationViewChange(View from, View to)
{
    // Without this test a change from the adjuster to itself would ask the store question and
    // deactivate the service.
    if (from == to)
        return;
    if (auto *views = static_cast<CalibrationViews *>(m_calibrationViews.data()))
        views->changeView(from, to);
}

QWidget *MainWindow::calibrationSidePanel(View view)
{
    auto *views = static_cast<CalibrationViews *>(m_calibrationViews.data());
    if (!views)
        return nullptr;
    if (view == CalibTweaker)
        return views->adjuster;
    if (view != EdgeCompensation)
        return nullptr;
    // Selections made in other views never reached the panel, so it is brought up to date before
    // it is handed out.
    views->edge->setFixtures(CalibrationViews::edgeFixtures());
    return views->edge;
}

bool MainWindow::calibrationBusyInView() const
{
    return m_view == CalibTweaker && tweaker()->isBusy();
}

// A transfer waiting for its device must finish before the service's data may go.
bool MainWindow::calibrationRefusesClose()
{
    // The busy test comes first: a refused close must not ask about storing as well.
    if (CalibrationViewActions::refuseCloseWhileBusy(this, *tweaker()))
        return true;
    // The answer does not hold up the close: the method returns false whatever was chosen.
    if (m_view == CalibTweaker)
        CalibrationViewActions::askStoreAdjustments(this, *tweaker());
    return false;
}
