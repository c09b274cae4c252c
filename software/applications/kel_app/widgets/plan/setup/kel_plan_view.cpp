/*
 * Shows the plan at the show's pixel pitch and scrolls it to a given rectangle, first cutting down
 * one larger than the viewport.
 */
#include "kel_plan_view.h"

#include "setup_plan_geometry.h"

#include "kel_app/main/show_values.h"

KelPlanView::KelPlanView(QWidget *parent)
    : PlanView(parent)
{
    setScaleUnit(1.0 / ShowValues::currentPixelPitch());
    setResizeAnchor(QGraphicsView::NoAnchor);
    zoomInCentresOnContent = true;
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

void KelPlanView::ensureRectVisible(const QRect &rect, int edgeHint)
{
    // The viewport is measured in scene units, as the target is.
    const QRect visible = mapToScene(viewport()->visibleRegion().boundingRect()).boundingRect().toRect();
    const QRectF target = SetupPlan::visibleTarget(visible, QRectF(rect), edgeHint);
    ensureVisible(target, 10, 10);
}
