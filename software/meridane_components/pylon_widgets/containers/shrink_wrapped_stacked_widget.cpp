/*
 * Answers size queries from the current page and tells the parent layout to ask again whenever
 * that answer may have changed: on a page switch, a change of flags or a layout request. With a
 * flag set, the stock widget's hint, which covers all pages, replaces the page's in that
 * dimension.
 */
#include "containers/shrink_wrapped_stacked_widget.h"

#include "layout/layout_helpers.h"

#include <QEvent>

ShrinkWrappedStackedWidget::ShrinkWrappedStackedWidget(QWidget *parent)
    : QStackedWidget(parent)
{
    connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

void ShrinkWrappedStackedWidget::setShrinkFlags(int flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    updateGeometry();
}

QSize ShrinkWrappedStackedWidget::withFullDimensions(QSize size, const QSize &full) const
{
    // With FullWidth alone, a page of 100 x 50 and a full size of 300 x 200 give 300 x 50.
    if (m_flags & FullWidth)
        size.setWidth(full.width());
    if (m_flags & FullHeight)
        size.setHeight(full.height());
    return size;
}

QSize ShrinkWrappedStackedWidget::sizeHint() const
{
    const QWidget *page = currentWidget();
    // Without a page the hint is an empty but valid size, so the widget asks for no room.
    const QSize size = page ? page->sizeHint() : QSize(0, 0);
    return m_flags ? withFullDimensions(size, QStackedWidget::sizeHint()) : size;
}

QSize ShrinkWrappedStackedWidget::minimumSizeHint() const
{
    const QWidget *page = currentWidget();
    const QSize size = page ? Pylon::smartMinimumSize(page) : QSize(0, 0);
    return m_flags ? withFullDimensions(size, QStackedWidget::minimumSizeHint()) : size;
}

bool ShrinkWrappedStackedWidget::event(QEvent *event)
{
    // Posted when a page's needs change; the hints here depend on them, so the parent must measure
    // again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QStackedWidget::event(event);
}
