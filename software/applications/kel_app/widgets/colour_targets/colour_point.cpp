/*
 * Draws the marker around the item's origin, so the item's position is the marked point.
 */
#include "colour_point.h"

#include <QPainter>
#include <QPen>

ColourPoint::ColourPoint(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    setFlags(ItemIsSelectable);
}

QRectF ColourPoint::boundingRect() const { return QRectF(-12, -12, 24, 24); }

void ColourPoint::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_colour, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->drawEllipse(QRectF(-9, -9, 18, 18));
    // Black covers radii 7 to 9, leaving the colour visible from 9 to 11.
    painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->drawEllipse(QRectF(-8, -8, 16, 16));
}
