#pragma once

#include "plan_fixture_item.h"

#include <QPainterPath>

// A rectangle or single-pixel layer: its rectangle, origin marker, number and name label.
// A fixture whose type is missing from the library gets the one-pixel placeholder square
// the geometry cache uses, so it can still be selected and deleted.
class RectangularPlanFixtureItem : public PlanFixtureItem
{
public:
    struct NameLabel
    {
        bool fits = false;
        int pixelSize = 0;
        QString name;
    };

    explicit RectangularPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);

    int type() const override { return RectangularType; }
    QRectF boundingRect() const override { return m_rect; }
    QPainterPath shape() const override { return m_shapePath; }

    void applyTemplate(const FixtureTemplate &fixtureTemplate, const QSize &pixels) override;
    void applyFixture(const ShowObjects::Fixture &fixture) override;
    void applyFixtureGeometry(const ShowObjects::Fixture &fixture) override;
    void paintWith(FixtureRenderSettings &settings, QPainter *painter) override;
    bool showsNumberByDefault() const override;
    bool isStrip() const override;

    QSize pixelSize() const { return m_pixels; }
    double markerSize() const { return m_markerSize; }
    const NameLabel &nameLabel() const { return m_nameLabel; }
    void setGeometryRect(const QRectF &rect);

protected:
    void applyRect(const QRectF &rect);
    virtual void geometryChanged() {}
    void layoutNameLabel(const QSizeF &size, double margin);

    QRectF m_rect;
    QPainterPath m_shapePath;
    QSize m_pixels;
    double m_markerSize = 0;
    NameLabel m_nameLabel;
};

// Placeholder of a fixture whose type is missing: one pixel of the current pitch where the
// cache puts its layer 0 (the layer frame's origin is half a pitch inside the square).
QRectF placeholderLayerRect();
