#pragma once

#include "plan_fixture_item.h"

#include <QPainterPath>
#include <QVector>

// A flexible layer: pixels the operator places one by one. A pixel can be picked, dragged
// or nudged with the arrow keys; each stays within the fixture's maximum spacing of its
// neighbours, may snap to the pixel grid, and may drag the following pixels along. Pixel 0
// sits at the fixture position: moving it moves the fixture. Results are stored through
// undoable commands, all steps of one drag under one sequence number.
class FlexiPlanFixtureItem : public PlanFixtureItem
{
public:
    explicit FlexiPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);

    int type() const override { return FlexiType; }
    QRectF boundingRect() const override { return m_rect; }
    QPainterPath shape() const override { return m_shapePath; }

    bool handleMousePress(QGraphicsSceneMouseEvent *event) override;
    void handleMouseMove(QGraphicsSceneMouseEvent *event) override;
    void handleMouseRelease(QGraphicsSceneMouseEvent *event) override;
    void applyTemplate(const FixtureTemplate &fixtureTemplate, const QSize &pixels) override;
    void applyFixture(const ShowObjects::Fixture &fixture) override;
    void applyFixtureGeometry(const ShowObjects::Fixture &fixture) override;
    void paintWith(FixtureRenderSettings &settings, QPainter *painter) override;
    bool showsNumberByDefault() const override { return false; }

    int pixelAt(const QPointF &point) const;
    bool hasPixelAt(const QPointF &point) const { return pixelAt(point) >= 0; }
    void setCurrentPixel(int index);
    int currentPixel() const { return m_currentPixel; }
    void stepCurrentPixel(bool forward);
    void nudgeCurrentPixel(int key);
    QPointF currentPixelPosition() const;
    QVector<QRectF> pixelCells() const;
    bool isPixelEnabled(int index) const;
    void setPixelEditing(bool on);
    bool pixelEditing() const { return m_pixelEditing; }

    const QVector<FlexiPixel> &pixels() const { return m_pixels; }
    QSizeF pixelSize() const { return m_pixelSize; }
    double maxSpacing() const { return m_maxSpacing; }
    int sequence() const { return m_sequence; }

    // The placement rules, public for the plan's own checks: null (0, 0) when no place is allowed.
    QPointF constrainPixel(const QPointF &target) const;

private:
    void applyRect(const QRectF &rect);
    QRectF pixelsRect() const;
    void refreshNeighbours();
    void selectCurrentPixel();
    bool editingBlocked() const;
    void moveFollowing(int from, const QPointF &delta);
    void commitPixels();
    void movePixelZero(const QPointF &offset, bool keepOthersOnPlan);
    QPointF limitToOneNeighbour(const QPointF &neighbour, const QPointF &target) const;
    QPointF limitToTwoNeighbours(const QPointF &previous, const QPointF &next, const QPointF &target) const;
    QPointF nearestPixelCorner(const QPointF &neighbour, const QPointF &target) const;
    bool withinSpacing(const QPointF &a, const QPointF &b) const;

    QRectF m_rect;
    QPainterPath m_shapePath;
    QVector<FlexiPixel> m_pixels;
    QSizeF m_pixelSize;
    double m_maxSpacing;
    int m_currentPixel = -1;
    QPointF m_previousPixel;
    QPointF m_nextPixel;
    QPointF m_dragOffset;
    int m_mouseButtons = 0;
    bool m_moved = false;
    bool m_snap = false;
    bool m_follow = true;
    int m_sequence = 0;
    bool m_pixelEditing = true;
};
