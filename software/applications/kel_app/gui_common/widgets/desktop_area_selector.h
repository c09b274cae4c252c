#pragma once

// A frameless, translucent, always-on-top window marking the part of a screen the screen
// capture grabs: dragged to move, dragged at its edges to resize, closed on Escape or when
// the focus moves elsewhere.

#include <QPointer>
#include <QRectF>
#include <QWidget>

class DesktopAreaSelector : public QWidget
{
    Q_OBJECT
public:
    enum Edge { Top = 1, Left = 2, Bottom = 4, Right = 8 };
    static constexpr int Margin = 4;
    static constexpr int Grip = 6;
    static constexpr int MinimumSize = 100;

    DesktopAreaSelector(QWidget *owner, QWidget *parent = nullptr);
    ~DesktopAreaSelector() override;

    void setSelectedArea(const QRectF &area);
    QRectF selectedArea() const { return m_area; }
    void setScreenRect(const QRect &screen);
    QRect bounds() const { return m_bounds; }
    void setAreaSize(const QSize &size);
    void updateFrame(const QRect &windowRect);

    static int hitTestEdges(const QPointF &point, const QRectF &rect, double margin);

    bool locked = false;

signals:
    void selectedAreaChanged(const QRectF &area);
    void closeRequest();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRectF frameRect() const;
    void requestClose();

    QPointer<QWidget> m_owner;
    int m_resizing = 0;
    bool m_moving = false;
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;
    QSize m_pressWindowSize;
    QRectF m_area;
    QPointF m_offset;
    QRect m_bounds;
    QSize m_areaSize;
    bool m_areaSizeSet = false;
    bool m_filtering = false;
};
