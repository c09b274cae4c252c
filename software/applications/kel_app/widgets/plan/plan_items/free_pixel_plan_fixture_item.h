#pragma once

#include "plan_fixture_item.h"

#include <QPainterPath>
#include <QVector>

// A free-pixel layer: the template's pixel positions, drawn as cells inside an optional
// round or rectangular outline, mirrored and scaled as the layer is.
class FreePixelPlanFixtureItem : public PlanFixtureItem
{
public:
    explicit FreePixelPlanFixtureItem(FixtureRenderSettings *settings, QGraphicsItem *parent = nullptr);

    int type() const override { return FreePixelType; }
    // The outline and every pixel cell, which may lie beyond it.
    QRectF boundingRect() const override;
    // The outline.
    QRectF layerRect() const override;
    QPainterPath shape() const override { return m_outlinePath; }

    void applyTemplate(const FixtureTemplate &fixtureTemplate, const QSize &pixels) override;
    void applyFixture(const ShowObjects::Fixture &fixture) override;
    void applyCachedGeometry(GeometryCache &cache) override;
    void paintWith(FixtureRenderSettings &settings, QPainter *painter) override;
    bool showsNumberByDefault() const override { return m_showsNumber; }

    const QVector<FlexiPixel> &positions() const { return m_positions; }
    QSizeF pixelSize() const { return m_pixelSize; }
    QSizeF outlineSize() const { return m_outlineSize; }
    uint16_t outlineShape() const { return m_outlineShape; }
    const QPainterPath &outlinePath() const { return m_outlinePath; }
    uint16_t markedPixel() const { return m_markedPixel; }
    bool isMirrored() const { return m_mirrored; }
    double scaleFactor() const { return m_scaleFactor; }

private:
    void updateBounds();

    bool m_showsNumber = true;
    QVector<FlexiPixel> m_positions;
    QSizeF m_pixelSize;
    QSizeF m_outlineSize;
    uint16_t m_outlineShape = 0;
    QPainterPath m_outlinePath;
    uint16_t m_markedPixel = 0xFFFF;
    bool m_mirrored = false;
    double m_scaleFactor = 1.0;
    QRectF m_bounds;
};

// The pixel grid and outline of a free-pixel layer of a template, shared with the magnified copy.
struct FreePixelGeometry
{
    bool showsNumber = true;
    QVector<FlexiPixel> positions;
    QSizeF pixelSize;
    QSizeF outlineSize;
    uint16_t outlineShape = 0;
    QPainterPath outlinePath;
    uint16_t markedPixel = 0xFFFF;
};
FreePixelGeometry freePixelGeometry(const FixtureTemplate &fixtureTemplate, int layer);
QPainterPath freePixelOutlinePath(uint16_t shape, const QSizeF &size);
// Pixel cells of a free-pixel layer in item coordinates (scale factor -1: none).
QVector<QRectF> freePixelCells(const QVector<FlexiPixel> &positions, const QSizeF &pixelSize, bool mirrored,
                               double scaleFactor);
