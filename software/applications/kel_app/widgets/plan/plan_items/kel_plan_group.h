#pragma once

#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QIcon>
#include <QPen>

class QGraphicsSimpleTextItem;

namespace ShowObjects {
class Group;
}

class KELPlanGroupAnchor;

// A group's dashed outline in its colour, with a lock icon when locked and a rotation
// anchor handle shown while the group is selected.
class KELPlanGroup : public QGraphicsItem
{
public:
    explicit KELPlanGroup(QGraphicsItem *parent = nullptr);

    int type() const override { return UserType + 6; }
    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override { return m_outline; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void setGroup(uint32_t groupId, const ShowObjects::Group &group);
    void updateGeometry();

    int groupId() const { return m_groupId; }
    bool isLocked() const { return m_locked; }
    QColor colour() const { return m_pen.color(); }
    KELPlanGroupAnchor *anchor() const { return m_anchor; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    bool m_locked = false;
    int m_groupId = -1;
    QIcon m_lockIcon;
    QPen m_pen;
    QRectF m_bounds;
    QPainterPath m_outline;
    KELPlanGroupAnchor *m_anchor;
};

// The group's rotation anchor: a small circle of constant screen size, filled when locked,
// with a cross when the group can be rotated.
class KELPlanGroupAnchor : public QGraphicsItem
{
public:
    explicit KELPlanGroupAnchor(QGraphicsItem *parent = nullptr);

    int type() const override { return UserType + 7; }
    QRectF boundingRect() const override { return QRectF(-5, -5, 11, 11); }
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    int groupId = -1;
    QColor colour;
    bool locked = false;
};

// The plan's one tool tip: a box of constant screen size beside a corner of its position.
class KELPlanToolTip : public QGraphicsRectItem
{
public:
    explicit KELPlanToolTip(QGraphicsItem *parent = nullptr);

    int type() const override { return UserType + 8; }
    void setCorner(int corner);
    void setText(const QString &text);
    int corner() const { return m_corner; }
    QString text() const;

private:
    void layout();

    QGraphicsSimpleTextItem *m_text;
    int m_corner = 3;
};
