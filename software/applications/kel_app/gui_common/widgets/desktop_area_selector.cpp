/*
 * Shows a movable, resizable frame over the desktop and reports the area it encloses. The area is
 * kept in global coordinates with fractions, while the window around it has whole coordinates and
 * a margin; the stored offset between the two lets the area follow when the window moves. A press
 * decides between resizing and moving, and each mouse move is then worked out from the state saved
 * at that press. An application-wide event filter watches the focus and asks for closing when it
 * goes elsewhere.
 */
#include "widgets/desktop_area_selector.h"

#include "fonts/fonts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

#include <cmath>

DesktopAreaSelector::DesktopAreaSelector(QWidget *owner, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
    , m_owner(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events arrive only while a button is held and the hover cursors would
    // never show.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    qApp->installEventFilter(this);
    m_filtering = true;
    resize(200, 200);
}

DesktopAreaSelector::~DesktopAreaSelector()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

QRectF DesktopAreaSelector::frameRect() const
{
    const QRectF local(m_area.topLeft() - QPointF(x(), y()), m_area.size());
    // The two-wide pen is centred on this rectangle. Growing it by one puts the whole line just
    // outside the area.
    return local.adjusted(-1, -1, 1, 1);
}

void DesktopAreaSelector::setSelectedArea(const QRectF &area)
{
    m_area = area;
    const QRect window = area.toAlignedRect().adjusted(-Margin, -Margin, Margin, Margin);
    setGeometry(window);
    // toAlignedRect() rounds outwards, so the offset keeps the lost fraction: an area starting at
    // x 10.5 gets a window at x 6 and an offset of 4.5.
    m_offset = area.topLeft() - QPointF(window.topLeft());
    emit selectedAreaChanged(area);
}

void DesktopAreaSelector::setScreenRect(const QRect &screen)
{
    // The bounds are for the window and so include its margin: a 1920 x 1080 screen at the origin
    // gives 1928 x 1088 from (-4, -4), which lets the area itself reach the screen edges.
    m_bounds = screen.adjusted(-Margin, -Margin, Margin, Margin);
    if (!m_bounds.contains(geometry()))
        updateFrame(geometry().intersected(m_bounds));
}

void DesktopAreaSelector::setAreaSize(const QSize &size)
{
    // The size given here changes only the text that paintEvent() writes, not the frame. Once set,
    // it replaces the size of the area in that text.
    if (!m_areaSizeSet || size != m_areaSize) {
        m_areaSize = size;
        m_areaSizeSet = true;
    }
    update();
}

void DesktopAreaSelector::updateFrame(const QRect &windowRect)
{
    const QRectF inner = QRectF(windowRect).adjusted(Margin, Margin, -Margin, -Margin);
    // windowHandle() is null until the native window exists; the widget's own ratio serves until
    // then.
    const qreal ratio = windowHandle() ? windowHandle()->devicePixelRatio() : devicePixelRatioF();
    // Rounds inwards to whole device pixels, so the area never takes in a partial one. At ratio
    // 1.5 a window at x 1 has its inner edge at 5 * 1.5 = 7.5, which becomes 8, and the area
    // starts at 8 / 1.5 = 5.33.
    const double left = std::ceil(inner.left() * ratio);
    const double top = std::ceil(inner.top() * ratio);
    const double right = std::floor(inner.right() * ratio);
    const double bottom = std::floor(inner.bottom() * ratio);
    m_area = QRectF(left / ratio, top / ratio, (right - left) / ratio, (bottom - top) / ratio);
    m_offset = m_area.topLeft() - QPointF(windowRect.topLeft());
    setGeometry(windowRect);
    emit selectedAreaChanged(m_area);
}

int DesktopAreaSelector::hitTestEdges(const QPointF &p, const QRectF &r, double d)
{
    // Edges add up to corners: for a rectangle from 0 to 100 and a distance of 6, the point (97,
    // 3) gives Right | Top = 9. Where opposite edges are both within reach, Right wins over Left
    // and Bottom over Top.
    int edges = 0;
    const bool alongVertical = p.y() >= r.top() - d && p.y() <= r.bottom() + d;
    if (p.x() >= r.right() - d && p.x() <= r.right() + d && alongVertical)
        edges |= Right;
    else if (p.x() >= r.left() - d && p.x() <= r.left() + d && alongVertical)
        edges |= Left;
    const bool alongHorizontal = p.x() >= r.left() - d && p.x() <= r.right() + d;
    if (p.y() >= r.bottom() - d && p.y() <= r.bottom() + d && alongHorizontal)
        edges |= Bottom;
    else if (p.y() >= r.top() - d && p.y() <= r.top() + d && alongHorizontal)
        edges |= Top;
    return edges;
}

void DesktopAreaSelector::mousePressEvent(QMouseEvent *event)
{
    if (locked)
        return;
    m_resizing = hitTestEdges(event->localPos(), frameRect(), Grip);
    // Edges come first; the rest of the window moves it. The saved position and size stay fixed
    // for the whole drag, so rounding does not add up from event to event.
    m_moving = m_resizing == 0 && rect().contains(event->pos());
    if (m_resizing || m_moving) {
        m_pressGlobal = event->globalPos();
        m_pressWindowPos = pos();
        m_pressWindowSize = size();
    }
}

void DesktopAreaSelector::mouseMoveEvent(QMouseEvent *event)
{
    // Global coordinates are needed because the window moves under the pointer, which would shift
    // local ones.
    QPoint delta = event->globalPos() - m_pressGlobal;
    if (m_moving) {
        // Bounds are null until a screen is set, and the move is then unlimited. Otherwise the
        // overshoot is taken back: a left edge at -10 with bounds at -4 adds 6 to the delta.
        if (!m_bounds.isNull()) {
            const QRect moved(m_pressWindowPos + delta, m_pressWindowSize);
            if (moved.left() < m_bounds.left())
                delta.rx() += m_bounds.left() - moved.left();
            if (moved.top() < m_bounds.top())
                delta.ry() += m_bounds.top() - moved.top();
            if (moved.right() > m_bounds.right())
                delta.rx() -= moved.right() - m_bounds.right();
            if (moved.bottom() > m_bounds.bottom())
                delta.ry() -= moved.bottom() - m_bounds.bottom();
        }
        move(m_pressWindowPos + delta);
        // Moving keeps the size and the fractional offset, with no new rounding to device pixels.
        m_area.moveTopLeft(QPointF(pos()) + m_offset);
        emit selectedAreaChanged(m_area);
        return;
    }
    if (m_resizing) {
        // Works in the window's coordinates at the press. The opposite edge stays put and the
        // minimum includes the margin: at height 208, pulling the top down by 150 stops at 108,
        // leaving 100.
        QRect r(QPoint(0, 0), m_pressWindowSize);
        if (m_resizing & Top)
            r.setTop(qMin(delta.y(), r.height() - MinimumSize));
        else if (m_resizing & Bottom)
            r.setBottom(r.bottom() + qMax(delta.y(), MinimumSize - r.height()));
        if (m_resizing & Left)
            r.setLeft(qMin(delta.x(), r.width() - MinimumSize));
        else if (m_resizing & Right)
            r.setRight(r.right() + qMax(delta.x(), MinimumSize - r.width()));
        QRect window = r.translated(m_pressWindowPos);
        if (!m_bounds.isNull())
            window = window.intersected(m_bounds);
        updateFrame(window);
        return;
    }
    // Hover: show what a press would do.
    if (locked || !rect().contains(event->pos())) {
        unsetCursor();
        return;
    }
    const QRect moveZone = rect().adjusted(Grip, Grip, -Grip, -Grip);
    if (moveZone.contains(event->pos())) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    const int edges = hitTestEdges(event->localPos(), frameRect(), Grip);
    if (edges == (Top | Left) || edges == (Bottom | Right))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Top | Right) || edges == (Bottom | Left))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Top | Bottom))
        setCursor(Qt::SizeVerCursor);
    else if (edges & (Left | Right))
        setCursor(Qt::SizeHorCursor);
}

void DesktopAreaSelector::mouseReleaseEvent(QMouseEvent *)
{
    m_resizing = 0;
    m_moving = false;
}

void DesktopAreaSelector::requestClose()
{
    // The filter goes before the signal, so focus changes caused by the closing do not request it
    // again. The flag tells the destructor that nothing is left to remove.
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    emit closeRequest();
}

// The owner may take the overlay down on its close request: nothing of it is touched after.
void DesktopAreaSelector::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DesktopAreaSelector::eventFilter(QObject *watched, QEvent *event)
{
    // Focus events are also sent to window objects, which say nothing about which widget gets the
    // focus. Returning false lets the newly focused widget receive its event as usual, and no
    // member is used after the request.
    if (event->type() == QEvent::FocusIn && watched != this && watched != m_owner
        && !qobject_cast<QStyle *>(watched) && !qobject_cast<QWindow *>(watched)) {
        requestClose();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopAreaSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = frameRect();
    painter.setPen(QPen(QColor("#FFC000"), 2, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(0, 0, 0, 64));
    painter.drawRect(frame);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSizeF(Tessella::fontPointSize(2));
    painter.setFont(font);
    const QSize shown = m_areaSizeSet ? m_areaSize : m_area.size().toSize();
    painter.drawText(frame.adjusted(Grip, Grip, -Grip, -Grip), Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height()));
}
