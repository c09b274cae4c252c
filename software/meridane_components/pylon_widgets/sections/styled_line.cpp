/*
 * Wraps a QFrame of line shape and reports its line width as its own thickness.
 */
#include "sections/styled_line.h"

StyledLine::StyledLine(Qt::Orientation orientation, QWidget *parent)
    : ProxyWidget<QFrame>(parent)
{
    child()->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
}

void StyledLine::setLineWidth(int width)
{
    child()->setLineWidth(width);
    updateGeometry();
}

QSize StyledLine::minimumSizeHint() const
{
    // The -1 leaves the length open: a horizontal line of width 2 hints QSize(-1, 2).
    const int width = child()->lineWidth();
    return child()->frameShape() == QFrame::HLine ? QSize(-1, width) : QSize(width, -1);
}

QSize StyledLine::sizeHint() const
{
    return minimumSizeHint();
}
