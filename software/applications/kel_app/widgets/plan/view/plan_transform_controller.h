#pragma once

#include <QObject>
#include <QPointF>

class QAction;

// The zoom in whole percent, its range and step, the visible centre in view-independent
// units, and the view actions that drive them. Shared by the plan views of one window.
class PlanTransformController : public QObject
{
    Q_OBJECT

public:
    enum ZoomOperation : int { SetOperation = 0, WheelOperation = 1, ZoomInOperation = 2, ZoomOutOperation = 3,
                               ResetOperation = 4 };
    Q_ENUM(ZoomOperation)

    explicit PlanTransformController(QObject *parent = nullptr);

    void setZoom(uint percent, ZoomOperation operation = SetOperation);
    void setZoomRange(uint minZoom, uint maxZoom);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void wheelZoom(int notches);
    void setCenter(const QPointF &center);

    uint zoom() const { return m_zoom; }
    uint minZoom() const { return m_minZoom; }
    uint maxZoom() const { return m_maxZoom; }
    QPointF center() const { return m_center; }
    QAction *zoomInAction() const { return m_zoomInAction; }
    QAction *zoomOutAction() const { return m_zoomOutAction; }
    QAction *resetZoomAction() const { return m_resetZoomAction; }
    QAction *scrollDragAction() const { return m_scrollDragAction; }

    // Percent per wheel notch and per Zoom In / Zoom Out; the owner writes it directly.
    uint zoomStep = 3;

signals:
    void zoomLevelChanged(uint percent);
    void zoomLevelChanged(uint percent, PlanTransformController::ZoomOperation operation);
    void centerChanged(const QPointF &center);

private:
    uint m_zoom = 100;
    uint m_minZoom = 20;
    uint m_maxZoom = 400;
    QPointF m_center;
    QAction *m_zoomInAction;
    QAction *m_zoomOutAction;
    QAction *m_resetZoomAction;
    QAction *m_scrollDragAction;
};
