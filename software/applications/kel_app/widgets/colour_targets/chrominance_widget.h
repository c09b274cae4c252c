/*
 * Declares a view whose zoom methods report through one signal and whose actions are handed out
 * for use in menus or toolbars. The centre and the pan state persist between events, since both
 * wheel and drag work by offsets.
 */
#pragma once

#include <QGraphicsView>

#include <optional>

class QAction;

// The view of the chrominance diagram: zoom by wheel and actions between 30 and 400 percent,
// pan with the space bar held or through the scroll-drag action.
class ChrominanceWidget : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr int kMinimumZoom = 30;
    static constexpr int kMaximumZoom = 400;

    explicit ChrominanceWidget(QWidget *parent = nullptr);

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void centreOn(const QPointF &point);
    int zoom() const;

    QAction *zoomInAction() const { return m_zoomIn; }
    QAction *zoomOutAction() const { return m_zoomOut; }
    QAction *zoomToFitAction() const { return m_zoomToFit; }
    QAction *scrollDragAction() const { return m_scrollDrag; }

signals:
    // Carries the zoom as a whole percentage, cut off rather than rounded.
    void zoomChange(int percent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onZoomChange(int percent);
    void onScrollDragToggled(bool checked);
    double currentZoom() const;
    QRectF visibleSceneRect() const;

    QAction *m_zoomIn;
    QAction *m_zoomOut;
    QAction *m_zoomToFit;
    QAction *m_scrollDrag;
    // Last centre set by centreOn(), in scene coordinates.
    QPointF m_centre;
    // Last mouse position of a running pan in viewport pixels; empty when no pan is under way.
    std::optional<QPoint> m_panPosition;
    // Factor of one step; zooming out divides by it.
    double m_zoomStep = 1.15;
    bool m_panning = false;
};
