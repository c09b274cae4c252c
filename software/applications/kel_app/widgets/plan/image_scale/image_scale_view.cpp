/*
 * Shows a picture whose top left corner is the scene's origin, so one scene unit is one picture
 * pixel, and turns a line dragged over it into a length in those pixels. Ctrl, held as a key or
 * with a mouse press, starts measuring through setMeasuring, which also picks the cursor and the
 * hint. The press stores the start, moves repaint the line and the release emits its length.
 * Letting Ctrl go, losing focus or being disabled ends measuring and drops an unfinished line.
 * After a resize or zoom, visibleRectChanged tells listeners to look at the viewport again.
 */
#include "image_scale_view.h"

#include "fonts/fonts.h"
#include "bounded_image.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
QPen markerPen(const QColor &colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(colour, width, style, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

ImageScaleView::ImageScaleView(QWidget *parent)
    : TranslatableWidget<QGraphicsView>(parent)
    , m_hint(new QLabel(this))
{
    setScene(new QGraphicsScene(this));
    setMouseTracking(true);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setCacheMode(QGraphicsView::CacheNone);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::NoAnchor);
    viewport()->setCursor(Qt::OpenHandCursor);

    // The hint is a child of the view, not of the viewport, and lies in the bottom margin that
    // placeHint keeps free for it.
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    // Disabled, so that it draws in the disabled text colour.
    m_hint->setEnabled(false);
    m_hint->setFont(Tessella::makeFont(2, 3));
    m_hint->setMargin(4);
    m_hint->raise();
}

void ImageScaleView::setImageData(const QByteArray &bytes)
{
    // Deletes the previous items, so each call replaces the picture, also when the new bytes give
    // none.
    scene()->clear();
    const QPixmap picture = boundedPixmapFromData(bytes);
    if (!picture.isNull()) {
        scene()->addPixmap(picture)->setPos(0, 0);
        scene()->setSceneRect(0, 0, picture.width(), picture.height());
    } else {
        // Without this the scene would keep the extent of the previous picture.
        scene()->setSceneRect(0, 0, 0, 0);
    }
}

void ImageScaleView::setLengthText(const QString &text)
{
    m_lengthText = text;
    if (m_measuring)
        updateHint();
}

QString ImageScaleView::hintText() const
{
    return m_hint->text();
}

void ImageScaleView::retranslate()
{
    m_idleHint = tr("Ctrl + click to set scale");
    m_lengthHint = tr("Press, drag and release the mouse to define a length equal to %1");
    m_plainHint = tr("Press, drag and release the mouse to define the scale");
    updateHint();
}

void ImageScaleView::updateHint()
{
    if (!m_measuring)
        m_hint->setText(m_idleHint);
    else if (!m_lengthText.isEmpty())
        m_hint->setText(m_lengthHint.arg(m_lengthText));
    else
        m_hint->setText(m_plainHint);
}

// Sole writer of m_measuring after construction. It keeps the rule that m_dragging is true only
// while measuring, since mousePressEvent calls it before starting a line.
void ImageScaleView::setMeasuring(bool measuring)
{
    if (measuring == m_measuring)
        return;
    m_measuring = measuring;
    // The unfinished line ends without a signal: the mouse release that follows finds m_dragging
    // false. The repaint wipes the line off the viewport.
    if (!measuring && m_dragging) {
        m_dragging = false;
        viewport()->update();
    }
    viewport()->setCursor(measuring ? Qt::CrossCursor : Qt::OpenHandCursor);
    updateHint();
}

// Reserves a bottom margin as high as the wrapped hint needs at the viewport's width. Changing the
// margin shrinks the viewport, so its geometry is read again before the hint is put right below
// it. An unchanged height skips the new layout.
void ImageScaleView::placeHint()
{
    const QRect port = viewport()->geometry();
    const int height = m_hint->heightForWidth(port.width());
    if (height != viewportMargins().bottom())
        setViewportMargins(0, 0, 0, height);
    const QRect moved = viewport()->geometry();
    m_hint->setGeometry(moved.x(), moved.y() + moved.height(), moved.width(), height);
}

// The base class goes first, because placeHint reads the viewport geometry that its layout
// produces. A LayoutRequest arrives when the hint wants another size, for instance after a longer
// text.
bool ImageScaleView::event(QEvent *event)
{
    const bool result = TranslatableWidget<QGraphicsView>::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeHint();
    return result;
}

void ImageScaleView::resizeEvent(QResizeEvent *event)
{
    emit visibleRectChanged();
    TranslatableWidget<QGraphicsView>::resizeEvent(event);
}

void ImageScaleView::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        setMeasuring(true);
        event->accept();
        return;
    }
    TranslatableWidget<QGraphicsView>::keyPressEvent(event);
}

void ImageScaleView::keyReleaseEvent(QKeyEvent *event)
{
    // Some platforms still report Control on the release of the Control key itself.
    const bool controlHeld = (event->modifiers() & Qt::ControlModifier) && event->key() != Qt::Key_Control;
    // Releasing some other key while Ctrl stays down keeps the view measuring.
    if (m_measuring && !controlHeld) {
        setMeasuring(false);
        event->accept();
        return;
    }
    TranslatableWidget<QGraphicsView>::keyReleaseEvent(event);
}

// The Ctrl state of the mouse event is enough, so measuring also works when the key press went to
// another widget. The base class does not get this press, which keeps the hand drag from starting.
void ImageScaleView::mousePressEvent(QMouseEvent *event)
{
    if (!m_measuring && !(event->modifiers() & Qt::ControlModifier)) {
        TranslatableWidget<QGraphicsView>::mousePressEvent(event);
        return;
    }
    setMeasuring(true);
    // The start is kept in scene coordinates, so it sticks to the same picture point if the view
    // zooms or scrolls during the drag. The moving end stays in viewport coordinates.
    m_start = mapToScene(event->localPos().toPoint());
    m_current = event->pos();
    m_dragging = true;
    event->accept();
}

void ImageScaleView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_current = event->pos();
        viewport()->update();
    }
    TranslatableWidget<QGraphicsView>::mouseMoveEvent(event);
}

void ImageScaleView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // Both ends are compared in the scene, so the zoom cancels out: 250 viewport pixels are
        // 250 picture pixels at scale 1 and 125 at scale 2. A zero length is not reported, as
        // receivers divide by it. Measuring itself stays on, so another line can follow while Ctrl
        // is held.
        const double distance = QLineF(m_start, mapToScene(event->pos())).length();
        if (distance != 0.0)
            emit scaleSpecified(distance);
        viewport()->update();
        m_dragging = false;
        event->accept();
        return;
    }
    m_start = mapToScene(event->pos());
    m_current = event->pos();
    viewport()->update();
    TranslatableWidget<QGraphicsView>::mouseReleaseEvent(event);
}

void ImageScaleView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms about the cursor and never scrolls.
    event->accept();
    if (!zoomController)
        return;
    const QPointF anchor = mapToScene(event->position().toPoint());
    // A delta of zero, as from a purely horizontal wheel, takes the zoom out branch.
    if (event->angleDelta().y() > 0)
        zoomController->zoomIn(anchor);
    else
        zoomController->zoomOut(anchor);
}

void ImageScaleView::focusOutEvent(QFocusEvent *event)
{
    setMeasuring(false);
    TranslatableWidget<QGraphicsView>::focusOutEvent(event);
}

void ImageScaleView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            setMeasuring(false);
        m_hint->setVisible(isEnabled());
    }
    TranslatableWidget<QGraphicsView>::changeEvent(event);
}

// The marker is drawn over the finished scene in viewport coordinates, so it keeps its size at
// every zoom.
void ImageScaleView::paintEvent(QPaintEvent *event)
{
    TranslatableWidget<QGraphicsView>::paintEvent(event);
    if (!m_dragging)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF p = mapFromScene(m_start);
    painter.setPen(markerPen(Qt::white, 1.0));
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(p, 22.0, 22.0);
    painter.setPen(markerPen(Qt::white, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(p.x(), p.y() - 15), QPointF(p.x(), p.y() + 15));
    painter.drawLine(QPointF(p.x() - 15, p.y()), QPointF(p.x() + 15, p.y()));
    painter.drawEllipse(p, 15.0, 15.0);
    painter.setPen(markerPen(Qt::white, 2.0, Qt::DashLine));
    painter.drawLine(p, QPointF(m_current));
}

void ImageScaleView::resetZoom()
{
    resetTransform();
    emit visibleRectChanged();
}

// With factor 2 and no scrolling, an anchor at viewport x 100 would move to 200. The drift of 100
// is added to the scroll bar, which brings it back to 100. Scroll bars clamp their value, so a
// picture that fits into the view may still shift.
void ImageScaleView::zoomBy(double factor, const QPointF &anchor)
{
    // The anchor (the scene point under the cursor) keeps its place in the viewport, also
    // when the view does not know where the mouse is.
    const QPoint before = mapFromScene(anchor);
    scale(factor, factor);
    const QPoint drift = mapFromScene(anchor) - before;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + drift.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + drift.y());
    emit visibleRectChanged();
}

void ImageScaleView::scrollPosition(int &horizontal, int &vertical) const
{
    horizontal = horizontalScrollBar()->value();
    vertical = verticalScrollBar()->value();
}

void ImageScaleView::setScrollPosition(int horizontal, int vertical)
{
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
}
