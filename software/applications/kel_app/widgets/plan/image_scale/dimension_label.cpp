/*
 * Shows caption, number and unit as one centred line that can be turned to read upwards. text()
 * feeds both the size hint and the painting, so the two agree on what is measured and drawn.
 * Changing the caption, unit or orientation also renews the layout.
 */
#include "dimension_label.h"

#include <QPainter>
#include <cmath>

DimensionLabel::DimensionLabel(QWidget *parent)
    : QWidget(parent)
{
}

void DimensionLabel::setOrientation(Qt::Orientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    // The label may grow along its reading direction and stays fixed across it.
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed, QSizePolicy::Label));
    else
        setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding, QSizePolicy::Label));
    updateGeometry();
    update();
}

void DimensionLabel::setText(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    updateGeometry();
    update();
}

void DimensionLabel::setUnit(const QString &unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    updateGeometry();
    update();
}

void DimensionLabel::setValue(double value)
{
    // NaN != NaN, so a NaN is always taken; the width of the text follows at the next layout.
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QString DimensionLabel::text() const
{
    return m_caption + QString::number(m_value, 'f', 2) + m_unit;
}

QSize DimensionLabel::minimumSizeHint() const
{
    const QSize size = fontMetrics().boundingRect(text()).size();
    // Text measuring 80 by 15 needs a widget 15 wide and 80 high when upright.
    return m_orientation == Qt::Horizontal ? size : size.transposed();
}

QSize DimensionLabel::sizeHint() const
{
    return minimumSizeHint();
}

void DimensionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect area = rect();
    if (m_orientation == Qt::Vertical) {
        // The rotation turns about the top left corner and would put the text outside the widget;
        // the shift brings it back. A point (x, y) then lands on (y, height - x), so the text
        // starts at the bottom.
        painter.rotate(-90);
        painter.translate(-height(), 0);
        area.setSize(area.size().transposed());
    }
    painter.drawText(area, Qt::AlignCenter, text());
}
