#pragma once

#include <QColor>
#include <QGraphicsItem>

// A target point on the chrominance diagram: a ring of its colour around a black ring.
// Selectable, never movable by itself: the scene moves it under its constraints.
class ColourPoint : public QGraphicsItem
{
public:
    explicit ColourPoint(QGraphicsItem *parent = nullptr);

    void setColour(const QColor &colour) { m_colour = colour; }
    QColor colour() const { return m_colour; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QColor m_colour = Qt::white;
};
