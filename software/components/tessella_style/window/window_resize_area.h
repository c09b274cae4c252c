#pragma once

#include "window/window_control.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

namespace Tessella {

// The edges under a point of a band with the given margins around the rectangle; each margin
// is limited to half the rectangle's width or height.
Qt::Edges hitEdges(const QRect &rect, const QMargins &margins, const QPoint &point);

// Covers the whole window; only a band along its edges is visible and takes clicks. A drag on
// the band asks for the resize of the edges under the press.
class WindowResizeArea : public QWidget
{
    Q_OBJECT
public:
    explicit WindowResizeArea(QWidget *parent = nullptr);

    QMargins margins() const { return m_margins; }
    void setMargins(const QMargins &margins);

    // The operation a press at the point would ask for, taking the window's fixed sizes into
    // account.
    std::optional<WindowOperation> operationAt(const QPoint &point) const;

signals:
    void operationRequested(Tessella::WindowOperation operation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PendingPress {
        WindowOperation operation;
        QPoint position;
    };
    QMargins clampedMargins() const;
    void updateMask();
    void updateCursor(const QPoint &point);

    QMargins m_margins;
    std::optional<PendingPress> m_pending;
    std::optional<Qt::CursorShape> m_cursor;
};

} // namespace Tessella
