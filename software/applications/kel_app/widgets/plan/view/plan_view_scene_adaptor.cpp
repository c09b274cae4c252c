/*
 * Gives the fallback answers for scenes that override nothing: the scene rectangle as workspace,
 * an empty content rectangle and zero grid values.
 */
#include "plan_view_scene_adaptor.h"

PlanViewSceneAdaptor::PlanViewSceneAdaptor(QObject *parent) : QGraphicsScene(parent) {}

QRectF PlanViewSceneAdaptor::workspaceRect() const
{
    return sceneRect();
}

QRectF PlanViewSceneAdaptor::contentRect()
{
    return QRectF();
}

unsigned PlanViewSceneAdaptor::gridSpacing() const
{
    return 0;
}

unsigned PlanViewSceneAdaptor::gridSubdivisions() const
{
    return 0;
}
