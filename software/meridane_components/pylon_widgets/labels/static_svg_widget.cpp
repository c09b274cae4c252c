/*
 * Renders an SVG into a pixmap at device resolution and paints from that cache. A null pixmap
 * means stale: loading, a new view box or a resize that alters the pixel size drops it, and the
 * next paint event renders anew.
 */
#include "labels/static_svg_widget.h"

#include "pylon_core/geometry/alignment.h"

#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

// The tolerance is relative to the larger value, so a ratio differing by rounding alone causes no
// new rendering.
bool sameRatio(double a, double b)
{
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

} // namespace

StaticSvgWidget::StaticSvgWidget(QWidget *parent)
    : QWidget(parent)
    , m_renderer(new QSvgRenderer(this))
{
    m_renderer->setFramesPerSecond(0);
    m_renderer->setAspectRatioMode(Qt::KeepAspectRatio);
}

void StaticSvgWidget::load(const QString &fileName)
{
    m_renderer->load(fileName);
    // Read before refresh(), whose setViewBox() call replaces what the renderer reports.
    m_documentViewBox = m_renderer->viewBoxF();
    refresh();
}

void StaticSvgWidget::setViewBox(const QRectF &viewBox)
{
    if (viewBox == m_viewBox)
        return;
    m_viewBox = viewBox;
    m_renderer->setViewBox(effectiveViewBox());
    m_pixmap = QPixmap();
    update();
    updateGeometry();
}

void StaticSvgWidget::refresh()
{
    m_renderer->setAspectRatioMode(m_aspectRatioMode);
    m_renderer->setViewBox(effectiveViewBox()); // a null box stands for the document's own
    m_pixmap = QPixmap();
    update();
    updateGeometry();
}

QRectF StaticSvgWidget::effectiveViewBox() const
{
    return m_viewBox.isNull() ? m_documentViewBox : m_viewBox;
}

QSizeF StaticSvgWidget::renderSize(double devicePixelRatio) const
{
    const QSizeF box = effectiveViewBox().size();
    if (box.isEmpty())
        return QSizeF(); // QSizeF::scaled would hand back the whole widget size
    // A 100x50 box in a 300x300 widget scales to 300x150, which at a ratio of 2 gives 600x300
    // pixels.
    return box.scaled(QSizeF(size()), m_aspectRatioMode) * devicePixelRatio;
}

void StaticSvgWidget::paintEvent(QPaintEvent *)
{
    const double dpr = devicePixelRatioF();
    if (m_pixmap.isNull() || !sameRatio(m_pixmap.devicePixelRatioF(), dpr)) {
        const QSizeF target = renderSize(dpr);
        if (target.isEmpty()) {
            m_pixmap = QPixmap();
        } else {
            QPixmap pixmap(Pylon::ceilSize(target));
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            const QRectF bounds(QPointF(0, 0), QSizeF(pixmap.size()));
            m_renderer->render(&painter, Pylon::alignRectF(Qt::AlignCenter, target, bounds));
            painter.end();
            // Set after painting, because the target and bounds above are in raw pixels; a ratio
            // set earlier would scale them again.
            pixmap.setDevicePixelRatio(dpr);
            m_pixmap = pixmap;
        }
    }
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    style()->drawItemPixmap(&painter, rect(), Qt::AlignCenter, m_pixmap);
}

void StaticSvgWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_pixmap.isNull())
        return;
    // Space added beside the fitted picture keeps the cache: the 100x50 box still gives 300x150
    // when a 300x300 widget grows to 300x400.
    if (Pylon::ceilSize(renderSize(m_pixmap.devicePixelRatioF())) == m_pixmap.size())
        return;
    m_pixmap = QPixmap();
    update();
}

QSize StaticSvgWidget::sizeHint() const
{
    return Pylon::ceilSize(effectiveViewBox().size());
}
