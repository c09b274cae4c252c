/*
 * Paints a pixmap fitted and centred in the contents rectangle; setPixmap() only drops what was
 * derived from the old pixmap, and the next paint derives it anew.
 */
#include "sections/pixmap_widget.h"

#include <QPainter>
#include <QStyle>

#include <cmath>

PixmapWidget::PixmapWidget(QWidget *parent)
    : QWidget(parent)
{
}

void PixmapWidget::setPixmap(const QPixmap &pixmap)
{
    const bool resized = pixmap.size() != m_pixmap.size();
    m_pixmap = pixmap;
    m_image = QImage();
    m_scaled = QPixmap();
    if (resized)
        updateGeometry();
    update();
}

QSize PixmapWidget::sizeHint() const
{
    const QMargins m = contentsMargins();
    return m_pixmap.size() + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void PixmapWidget::paintEvent(QPaintEvent *)
{
    const QRect area = contentsRect();
    const qreal ratio = devicePixelRatioF();
    // The target is in device pixels: an area of 100x50 at ratio 2 gives 200x100. A square pixmap
    // then scales to 100x100 and, carrying the ratio, is drawn 50x50 in widget units.
    const QSize target(int(std::lround(area.width() * ratio)), int(std::lround(area.height() * ratio)));
    if (m_scaled.isNull() || m_scaled.size() != target) {
        if (m_image.isNull())
            m_image = m_pixmap.toImage();
        if (m_image.isNull() || target.isEmpty())
            m_scaled = QPixmap();
        else {
            m_scaled = QPixmap::fromImage(m_image.scaled(target, Qt::KeepAspectRatio, m_mode));
            m_scaled.setDevicePixelRatio(ratio);
        }
    }
    if (m_scaled.isNull())
        return;
    QPainter painter(this);
    style()->drawItemPixmap(&painter, area, int(m_alignment), m_scaled);
}
