/*
 * Scrolls a single child along one axis by moving it inside the viewport. fitWidget sizes the
 * child, updateScrollBar derives the bar's range from that size, and positionWidget turns the
 * bar's value into the child's offset. Viewport resizes and layout requests enter at fitWidget, a
 * resize of the child at updateScrollBar, and scrolling at positionWidget. Focus changes move the
 * bar through ensureWidgetVisible.
 */
#include "containers/semi_scroll_area.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

SemiScrollArea::SemiScrollArea(Qt::Orientation orientation, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_orientation(orientation)
{
    setHorizontalScrollBarPolicy(vertical() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(vertical() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A field reached with Tab is scrolled into view, so that nothing is typed unseen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { followFocus(now); });
}

void SemiScrollArea::followFocus(QWidget *now)
{
    // The new focus widget is null when the application loses focus, and may lie outside this
    // area; both are ignored.
    if (now && m_widget && m_widget->isAncestorOf(now))
        ensureWidgetVisible(now);
}

void SemiScrollArea::ensureWidgetVisible(QWidget *child)
{
    if (!m_widget || !child || !m_widget->isAncestorOf(child))
        return;
    // Measured in the child's own coordinates, which do not move with scrolling and so compare
    // directly with the bar's value.
    const QRect area(child->mapTo(m_widget, QPoint(0, 0)), child->size());
    const int first = vertical() ? area.top() : area.left();
    const int last = vertical() ? area.bottom() : area.right();
    const int extent = vertical() ? viewport()->height() : viewport()->width();
    QScrollBar *bar = scrollBar();
    int value = bar->value();
    // last is the final pixel inside the field, hence the + 1. With a view of 100 at value 0, a
    // field from 120 to 139 gives 139 - 100 + 1 = 40, so the view covers 40 to 139.
    if (last >= value + extent)
        value = last - extent + 1;
    // The start wins where the field is longer than the view.
    if (first < value)
        value = first;
    if (value != bar->value()) {
        bar->setValue(std::max(bar->minimum(), std::min(bar->maximum(), value)));
        positionWidget();
    }
}

QScrollBar *SemiScrollArea::scrollBar() const
{
    return vertical() ? verticalScrollBar() : horizontalScrollBar();
}

void SemiScrollArea::setWidget(QWidget *widget)
{
    if (widget == m_widget)
        return;
    delete m_widget.data();
    m_widget = widget;
    if (!widget)
        return;
    // The viewport becomes the parent, so it owns the child and receives the layout requests the
    // child's size changes cause.
    widget->setParent(viewport());
    widget->move(0, 0);
    fitWidget();
    widget->installEventFilter(this);
    // setParent hides a widget, so it has to be shown again.
    widget->show();
}

void SemiScrollArea::fitWidget()
{
    if (!m_widget)
        return;
    const QSize available = viewport()->size();
    // Gives the size nearest the viewport's that the child's limits and height-for-width allow: in
    // a viewport 200 high, a child with a minimum height of 500 gets 500 and is scrolled.
    const QSize wanted = QLayout::closestAcceptableSize(m_widget, available);
    if (vertical())
        m_widget->resize(available.width(), wanted.height());
    else
        m_widget->resize(wanted.width(), available.height());
    // Called even if the child kept its size, because the viewport may have changed and the range
    // depends on both.
    updateScrollBar();
}

void SemiScrollArea::updateScrollBar()
{
    if (!m_widget)
        return;
    const int v = vertical() ? viewport()->height() : viewport()->width();
    const int c = vertical() ? m_widget->height() : m_widget->width();
    QScrollBar *bar = scrollBar();
    const int s = bar->value();
    // True while the view reaches past the end of the content. With a view of 200 at value 300,
    // content shrunk from 500 to 400 gives 300 + 200 - 400 = 100 of overhang, and the maximum
    // stays 300 instead of dropping to 200.
    m_overhang = s + v - c > 0;
    // The range never drops below the current value, so shrinking content does not jump.
    bar->setRange(0, std::max(c, v + s) - v);
    bar->setSingleStep(v / 10);
    bar->setPageStep(v);
    positionWidget();
}

void SemiScrollArea::positionWidget()
{
    if (!m_widget)
        return;
    // The child moves against the scroll direction: a value of 40 puts it at -40.
    const int offset = -std::max(scrollBar()->value(), 0);
    m_widget->move(vertical() ? QPoint(0, offset) : QPoint(offset, 0));
}

void SemiScrollArea::scrollContentsBy(int, int)
{
    positionWidget();
    // As the user scrolls back, the maximum follows the value down until the overhang is gone. The
    // new range still contains the value, so setting it does not scroll again.
    if (m_overhang)
        updateScrollBar();
}

void SemiScrollArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    fitWidget();
}

bool SemiScrollArea::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The child's size hint may have changed, so it is fitted anew, and the parent layout is
        // told because this area's own hint is built from the child's.
        fitWidget();
        updateGeometry();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool SemiScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // Catches resizes that did not come from fitWidget; the event still goes on to the child.
    if (watched == m_widget && event->type() == QEvent::Resize)
        updateScrollBar();
    return QAbstractScrollArea::eventFilter(watched, event);
}

QSize SemiScrollArea::minimumSizeHint() const
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frames = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    if (!m_widget)
        return QSize(extent + frames + 50, 100);
    const QSize child = m_widget->minimumSizeHint();
    // Across the scroll direction there is room for the child plus the bar, so a bar that appears
    // does not cut the child: 150 wide, a bar of 15 and frames of 2 give 167. Along it 100 will
    // do, as the rest can be scrolled to.
    if (vertical())
        return QSize(frames + child.width() + extent, 100);
    return QSize(100, frames + child.height() + extent);
}

QSize SemiScrollArea::sizeHint() const
{
    return minimumSizeHint();
}
