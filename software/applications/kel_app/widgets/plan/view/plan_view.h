#pragma once

#include "auto_scroll_controller.h"
#include "plan_transform_controller.h"

#include <QGraphicsView>
#include <QPointer>

class PlanViewSceneAdaptor;
class QAction;
class QTimer;

// Shows a plan scene: zoom in whole percent through a shared controller, Ctrl+wheel zoom
// about the cursor, Shift+wheel horizontal scrolling, space-bar hand scrolling, zoom to fit
// and to a rectangle (deferred until the view shows with its size), enter and leave notices to
// the scene, and auto scrolling near the border while a button is held.
class PlanView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit PlanView(QWidget *parent = nullptr);
    ~PlanView() override;

    void setPlanScene(PlanViewSceneAdaptor *scene);
    PlanViewSceneAdaptor *planScene() const { return m_scene; }
    void setTransformController(PlanTransformController *controller);
    PlanTransformController *transformController() const { return m_controller; }
    void setScaleUnit(double unit);
    double scaleUnit() const { return m_scaleUnit; }
    void zoomToRect(const QRectF &rect);
    void zoomToFit();
    void setAutoScrollMargins(const QMarginsF &margins);
    QAction *zoomToFitAction() const { return m_zoomToFitAction; }
    AutoScrollController &autoScroll() { return m_autoScroll; }

    int fitMargin = 5;
    bool zoomInCentresOnContent = false;

signals:
    void scaleUnitChanged(double scaleUnit);
    void spaceBarPressed(bool checked);

protected:
    virtual void zoomApplied();
    virtual bool canWheelZoom() const;

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyZoom(int operation);
    void centreOnController();
    void pushCentre();
    void keepScenePointAt(const QPoint &viewportPos, const QPointF &scenePos);
    void followScrollDrag(bool checked);
    void onAutoScrolled(const QPoint &delta);
    bool zoomMustWait() const;
    void applyPendingZoomLater();
    bool mouseOverView() const;

    QPointer<PlanViewSceneAdaptor> m_scene;
    AutoScrollController m_autoScroll;
    QTimer *m_centerTimer;
    bool m_updatingCenter = false;
    bool m_suppressCenterUpdate = false;
    double m_scaleUnit = 1.0;
    bool m_zoomToFitPending = false;
    bool m_zoomToRectPending = false;
    bool m_pendingZoomQueued = false;
    QRectF m_pendingZoomRect;
    QAction *m_zoomToFitAction;
    QPointer<PlanTransformController> m_controller;
    QList<QMetaObject::Connection> m_controllerConnections;
};
