/*
 * Hosts one widget at a time, passing on its size hints and stretching it to the host's size.
 * Ownership stays outside, so a widget is released before the host dies.
 */
#include "window/non_owning_proxy_widget.h"

#include <QResizeEvent>

namespace Tessella {

NonOwningProxyWidget::NonOwningProxyWidget(QWidget *parent)
    : QWidget(parent)
{
}

NonOwningProxyWidget::~NonOwningProxyWidget()
{
    // Must run before the QWidget destructor, which deletes any children still attached.
    setWidget(nullptr);
}

void NonOwningProxyWidget::setWidget(QWidget *widget)
{
    if (widget == m_widget)
        return;
    if (m_widget) {
        m_widget->hide();
        m_widget->setParent(nullptr);
    }
    m_widget = widget;
    if (!widget)
        return;
    widget->setParent(this);
    // setParent hides a widget, so it has to be shown again.
    widget->show();
    if (isVisible())
        widget->resize(size());
}

QSize NonOwningProxyWidget::sizeHint() const
{
    return m_widget ? m_widget->sizeHint() : QSize();
}

QSize NonOwningProxyWidget::minimumSizeHint() const
{
    return m_widget ? m_widget->minimumSizeHint() : QSize();
}

void NonOwningProxyWidget::resizeEvent(QResizeEvent *event)
{
    if (m_widget)
        m_widget->resize(event->size());
    QWidget::resizeEvent(event);
}

} // namespace Tessella
