#pragma once

#include "plan_colour_scheme.h"

#include <QIcon>
#include <QSize>
#include <QSizeF>

class FlexiPlanFixtureItem;
class FreePixelPlanFixtureItem;
class MagnifiedFixtureItem;
class ModularPlanFixtureItem;
class PlanFixtureItem;
class QPainter;
class RectangularPlanFixtureItem;

// The painting object of one plan scene: the level of detail of the pass, the colour
// scheme, the two icons and the live-video switch, and the painter of every item kind.
class FixtureRenderSettings
{
public:
    explicit FixtureRenderSettings(const PlanColourScheme &scheme);

    void drawRectangular(RectangularPlanFixtureItem &item, QPainter *painter);
    void drawModular(ModularPlanFixtureItem &item, QPainter *painter);
    void drawFlexible(FlexiPlanFixtureItem &item, QPainter *painter);
    void drawFreePixel(FreePixelPlanFixtureItem &item, QPainter *painter);
    void drawMagnified(MagnifiedFixtureItem &item, QPainter *painter);

    bool drawPanel(RectangularPlanFixtureItem &item, QPainter *painter);
    void drawPanelBody(RectangularPlanFixtureItem &item, QPainter *painter, bool live);
    void drawPanelBody(PlanFixtureItem &item, const QRectF &rect, const QSize &pixels, double markerSize,
                       QPainter *painter);
    void drawNumberLabel(PlanFixtureItem &item, double markerSize, QPainter *painter);
    void drawNameLabel(RectangularPlanFixtureItem &item, QPainter *painter);
    void drawLockIcon(PlanFixtureItem &item, QPainter *painter);
    void drawModules(ModularPlanFixtureItem &item, QPainter *painter);
    void drawPixels(PlanFixtureItem &item, const QVector<QRectF> &cells, const QPainterPath &outline,
                    double scaleFactor, bool mirrored, int markedPixel, bool live, QPainter *painter);
    // Fills each cell with its pixel's colour from the engine; false when the engine has no
    // bytes for all the cells. The cells lie within a box of `bounds`.
    bool drawLivePixels(int fixtureId, int layer, const QVector<QRectF> &cells, const QSizeF &bounds,
                        QPainter *painter);

    QBrush fillBrush(const PlanFixtureItem &item) const;
    QColor labelColour(const PlanFixtureItem &item) const;

    const PlanColourScheme &scheme() const { return m_scheme; }
    void setScheme(const PlanColourScheme &scheme) { m_scheme = scheme; }
    double levelOfDetail() const { return m_levelOfDetail; }
    void setLiveVideo(bool on) { m_liveVideo = on; }

private:
    void takeLevelOfDetail(QPainter *painter);
    bool showsLive(const PlanFixtureItem &item) const;

    double m_levelOfDetail = 1.0;
    QIcon m_lockIcon;
    QIcon m_mirrorIcon;
    bool m_liveVideo = false;
    PlanColourScheme m_scheme;
};
