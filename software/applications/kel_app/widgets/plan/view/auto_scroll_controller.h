#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>

class QAbstractScrollArea;

// Scrolls a view while a mouse button is held near its border: a coarse 50 ms timer steps
// the scroll bars, faster the farther the cursor is outside the viewport.
class AutoScrollController : public QObject
{
    Q_OBJECT

public:
    enum Direction : int { Horizontal = 1, Vertical = 2, Both = 3 };

    explicit AutoScrollController(QAbstractScrollArea *view, QObject *parent = nullptr);

    void start(int directions);
    void stop(int directions);
    bool isInMargin(const QPoint &viewportPos) const;
    void resetMargins();
    void setMargins(const QMargins &margins);
    QMargins margins() const { return QMargins(marginLeft, marginTop, marginRight, marginBottom); }
    int activeDirections() const { return m_activeDirections; }
    bool isRunning() const { return m_timerId != 0; }

    bool enabled = true;
    int marginLeft = 16;
    int marginTop = 16;
    int marginRight = 16;
    int marginBottom = 16;
    int rampDistance = 64;
    int minStep = 16;
    int maxStep = 64;

    // One tick at the given cursor position; the timer uses the global cursor.
    void step(const QPoint &viewportPos);

signals:
    void scrolled(const QPoint &delta);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int stepFor(int outside) const;

    int m_activeDirections = 0;
    int m_timerId = 0;
    QAbstractScrollArea *m_view;
};
