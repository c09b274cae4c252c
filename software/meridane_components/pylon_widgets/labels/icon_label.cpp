/*
 * Draws one icon centred in the contents rectangle of a frame. The size hint and the drawing
 * follow the same rule: the chosen size if it is valid, otherwise the style's small icon extent.
 * Painting runs through virtual steps, from drawIcon() to iconPixmap(), so a subclass can replace
 * one and keep the rest.
 */
#include "labels/icon_label.h"

#include <QPainter>
#include <QStyle>
#include <QWindow>

IconLabel::IconLabel(QWidget *parent)
    : IconLabel(QIcon(), parent)
{
}

IconLabel::IconLabel(const QIcon &icon, QWidget *parent)
    : QFrame(parent)
    , m_icon(icon)
{
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed, QSizePolicy::Label));
}

void IconLabel::setIcon(const QIcon &icon)
{
    const bool wasNull = m_icon.isNull();
    m_icon = icon;
    // The hint depends on whether there is an icon, not on which one, so swapping one icon for
    // another needs a repaint but no new layout.
    if (wasNull != icon.isNull())
        updateGeometry();
    if (!wasNull || !icon.isNull())
        update();
}

void IconLabel::setIconSize(const QSize &size)
{
    if (size == m_iconSize)
        return;
    m_iconSize = size;
    updateGeometry();
    update();
}

QSize IconLabel::sizeHint() const
{
    // The invalid size tells layouts that an empty label has no preferred size.
    if (m_icon.isNull())
        return QSize();
    return m_iconSize.isValid() ? m_iconSize : defaultIconSize();
}

QSize IconLabel::minimumSizeHint() const
{
    return sizeHint();
}

QSize IconLabel::defaultIconSize() const
{
    const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return QSize(extent, extent);
}

QIcon::Mode IconLabel::iconMode() const
{
    return isEnabled() ? QIcon::Normal : QIcon::Disabled;
}

QPixmap IconLabel::iconPixmap(const QIcon &icon, const QSize &size, QIcon::Mode mode, QIcon::State state) const
{
    // The native window decides the device pixel ratio of the pixmap.
    const QWidget *top = window();
    QWindow *handle = top ? top->windowHandle() : nullptr;
    // When the top-level widget has no window handle, the window of the nearest native ancestor is
    // tried.
    if (!handle) {
        if (const QWidget *native = nativeParentWidget())
            handle = native->window() ? native->window()->windowHandle() : nullptr;
    }
    return icon.pixmap(handle, size, mode, state);
}

void IconLabel::drawIcon(QPainter *painter, const QRect &rect)
{
    const QSize size = m_iconSize.isValid() ? m_iconSize : defaultIconSize();
    const QPixmap pixmap = iconPixmap(m_icon, size, iconMode(), m_state);
    style()->drawItemPixmap(painter, rect, Qt::AlignCenter, pixmap);
}

void IconLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    drawIcon(&painter, contentsRect());
}
