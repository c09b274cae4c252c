#pragma once

// Steps the zoom of a view through a table of factors around a base level, tells the zoom
// buttons whether a further step is possible, and carries zoom and scroll position over
// when the view is replaced.

#include <QObject>
#include <QPointF>
#include <QVector>

class ZoomScrollController;

class ZoomScrollObject
{
public:
    virtual ~ZoomScrollObject() = default;
    virtual void resetZoom() = 0;
    virtual void zoomBy(double factor, const QPointF &anchor) = 0;
    virtual void scrollPosition(int &horizontal, int &vertical) const = 0;
    virtual void setScrollPosition(int horizontal, int vertical) = 0;

    ZoomScrollController *zoomController = nullptr;
};

class ZoomScrollController : public QObject
{
    Q_OBJECT
public:
    ZoomScrollController(int stepCount, int baseLevel, QObject *parent = nullptr);

    void setView(ZoomScrollObject *view);
    ZoomScrollObject *view() const { return m_view; }
    void zoomIn(const QPointF &anchor);
    void zoomOut(const QPointF &anchor);
    int level() const { return m_base + m_step; }
    int step() const { return m_step; }

signals:
    void canZoomIn(bool possible);
    void canZoomOut(bool possible);

private:
    ZoomScrollObject *m_view = nullptr;
    QVector<double> m_factors;
    int m_base;
    int m_step = 0;
};
