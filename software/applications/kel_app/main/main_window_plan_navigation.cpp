// The plans of the open show: the one zoom both plans share and the tool bar's zoom actions
// that drive it, the Setup plan's fit when a show opens, its scrolling to what the keys, the
// drags and the fixture properties move, its free places for a paste, and the colours of both
// plans when the theme changes.

#include "kel_app/main/main_window.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "live_plan_scene.h"
#include "models/proxy_action.h"
#include "plan_colour_scheme.h"
#include "plan_fixture_item.h"
#include "plan_transform_controller.h"
#include "plan_view.h"

#include <QAction>
#include <QCursor>
#include <QPointer>

#include <algorithm>

namespace {

// Zoom in whole percent, and the step of a wheel notch and of Zoom In or Zoom Out.
constexpr uint kMinZoom = 20;
constexpr uint kMaxZoom = 5000;
constexpr uint kZoomStep = 10;
// The margin around the workspace when a show opens, in pixel pitches.
constexpr double kFitMarginPitches = 20;

bool isPlacedFixtureItem(const QGraphicsItem *item)
{
    const int type = item->type();
    if (type < PlanFixtureItem::RectangularType || type > PlanFixtureItem::FreePixelType)
        return false;
    // Previews of fixtures being placed carry no fixture.
    return static_cast<const PlanFixtureItem *>(item)->fixtureId() >= 0 && item->isVisible();
}

PlanView *livePlanView(QWidget *livePage)
{
    if (!livePage)
        return nullptr;
    for (PlanView *view : livePage->findChildren<PlanView *>()) {
        if (qobject_cast<LivePlanScene *>(view->planScene()))
            return view;
    }
    return nullptr;
}

} // namespace

// Created once with the window: the zoom and centre outlive the shows, so both plans of every
// show keep one zoom.
PlanTransformController *MainWindow::planTransform()
{
    if (!m_planTransform) {
        m_planTransform = new PlanTransformController(this);
        m_planTransform->setZoomRange(kMinZoom, kMaxZoom);
        m_planTransform->zoomStep = kZoomStep;
    }
    return m_planTransform;
}

void MainWindow::wireSetupPlan(KELPlanScene *scene, KelPlanView *view)
{
    connect(scene, &KELPlanScene::ensureVisibleRect, view, &KelPlanView::ensureRectVisible);
    connect(scene, &KELPlanScene::autoScrollMarginsChanged, view, &PlanView::setAutoScrollMargins);
    // The types read again: the cache has its new geometry by then.
    connect(m_application, &KelApplication::fixtureTypesChanged, scene, &KELPlanScene::onFixtureTypesChanged);
    if (QWidget *setup = page(SetupPage)) {
        if (auto *properties = setup->findChild<FixturePropertiesWidget *>())
            connect(properties, &FixturePropertiesWidget::ensureFixturesVisible, view, &KelPlanView::ensureRectVisible);
    }

    // A paste without a place of its own lands where no fixture of the plan lies.
    const QPointer<KELPlanScene> plan(scene);
    setPlanAreaQuery([plan](const QRectF &area) {
        if (!plan)
            return true;
        const QList<QGraphicsItem *> covering = plan->items(area, Qt::IntersectsItemShape);
        return std::none_of(covering.begin(), covering.end(), isPlacedFixtureItem);
    });

    // The whole workspace in sight, once the view has its size.
    const double margin = kFitMarginPitches * ShowValues::currentPixelPitch();
    view->zoomToRect(scene->workspaceRect().adjusted(-margin, -margin, margin, margin));
}

// The tool bar's zoom actions drive the plan of the page shown; the colour page sets its own.
void MainWindow::updatePlanZoomTargets()
{
    if (m_zoomActions.size() < 5)
        return;
    PlanView *view = nullptr;
    switch (m_view) {
    case Setup:
    case CalibTweaker:
    case EdgeCompensation:
        if (QWidget *setup = page(SetupPage))
            view = setup->findChild<KelPlanView *>();
        break;
    case VideoInput:
    case Live:
        view = livePlanView(page(LivePage));
        break;
    default:
        break;
    }
    PlanTransformController *zoom = view ? view->transformController() : nullptr;
    m_zoomActions[0]->setTarget(zoom ? zoom->scrollDragAction() : nullptr);
    m_zoomActions[1]->setTarget(zoom ? zoom->zoomInAction() : nullptr);
    m_zoomActions[2]->setTarget(zoom ? zoom->zoomOutAction() : nullptr);
    m_zoomActions[3]->setTarget(zoom ? view->zoomToFitAction() : nullptr);
    m_zoomActions[4]->setTarget(zoom ? zoom->resetZoomAction() : nullptr);
}

void MainWindow::applyPlanTheme(Tessella::Theme theme)
{
    const PlanColourScheme scheme = PlanColourScheme::forTheme(theme);
    if (QWidget *setup = page(SetupPage)) {
        if (auto *scene = setup->findChild<KELPlanScene *>())
            scene->setColourScheme(scheme);
    }
    if (QWidget *live = page(LivePage)) {
        if (auto *scene = live->findChild<LivePlanScene *>())
            scene->setColourScheme(scheme);
    }
}

// With "paste under mouse" on, Ctrl+V over the Setup plan pastes at the cursor.
std::optional<QPointF> MainWindow::pastePositionUnderMouse() const
{
    if (!PreferencesManager::instance()->value(PreferencesManager::PasteUnderMouse).toBool())
        return std::nullopt;
    QWidget *setup = page(SetupPage);
    KelPlanView *view = setup ? setup->findChild<KelPlanView *>() : nullptr;
    if (!view || !view->isVisible())
        return std::nullopt;
    const QPoint cursor = view->viewport()->mapFromGlobal(QCursor::pos());
    if (!view->viewport()->rect().contains(cursor))
        return std::nullopt;
    return view->mapToScene(cursor);
}
