#include "auto_scroll_controller.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>

namespace {
constexpr int kTickMs = 50;
}

AutoScrollController::AutoScrollController(QAbstractScrollArea *view, QObject *parent)
    : QObject(parent), m_view(view)
{
}

void AutoScrollController::start(int directions)
{
    if (!enabled)
        return;
    if (m_timerId == 0)
        m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
    m_activeDirections = directions;
}

void AutoScrollController::stop(int directions)
{
    m_activeDirections &= ~directions;
    if (m_activeDirections == 0 && m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

bool AutoScrollController::isInMargin(const QPoint &p) const
{
    if (!enabled)
        return false;
    const QRect r = m_view->viewport()->rect();
    return p.x() < r.left() + marginLeft || p.x() >= r.right() - marginRight || p.y() < r.top() + marginTop ||
           p.y() >= r.bottom() - marginBottom;
}

void AutoScrollController::resetMargins()
{
    marginLeft = marginTop = marginRight = marginBottom = 16;
}

void AutoScrollController::setMargins(const QMargins &margins)
{
    marginLeft = margins.left();
    marginTop = margins.top();
    marginRight = margins.right();
    marginBottom = margins.bottom();
}

int AutoScrollController::stepFor(int outside) const
{
    if (rampDistance == 0)
        return minStep;
    const double ratio = std::min(1.0, double(std::max(0, outside)) / rampDistance);
    return int(ratio * (maxStep - minStep) + minStep);
}

void AutoScrollController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    step(m_view->viewport()->mapFromGlobal(QCursor::pos()));
}

void AutoScrollController::step(const QPoint &p)
{
    const QRect r = m_view->viewport()->rect();
    QScrollBar *bars[2] = {m_view->horizontalScrollBar(), m_view->verticalScrollBar()};
    const int before[2] = {bars[0]->value(), bars[1]->value()};

    if (m_activeDirections & Horizontal) {
        if (p.x() < r.left() + marginLeft)
            bars[0]->setValue(bars[0]->value() - stepFor(r.left() - p.x()));
        else if (p.x() >= r.right() - marginRight)
            bars[0]->setValue(bars[0]->value() + stepFor(p.x() - r.right()));
    }
    if (m_activeDirections & Vertical) {
        if (p.y() < r.top() + marginTop)
            bars[1]->setValue(bars[1]->value() - stepFor(r.top() - p.y()));
        else if (p.y() >= r.bottom() - marginBottom)
            bars[1]->setValue(bars[1]->value() + stepFor(p.y() - r.bottom()));
    }

    const QPoint delta(bars[0]->value() - before[0], bars[1]->value() - before[1]);
    int stuck = 0;
    if (delta.x() == 0)
        stuck |= Horizontal;
    if (delta.y() == 0)
        stuck |= Vertical;
    stop(stuck);
    if (!delta.isNull())
        emit scrolled(delta);
}
