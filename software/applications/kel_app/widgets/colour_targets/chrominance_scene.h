/*
 * Declares the scene that couples a GamutState to four ColourPoint items. Luminance, temperature
 * and state queries are answered from m_state, while the primaries, the gamut bounds, the
 * temperature range and the luminance have signals to announce changes. Callers work in
 * chromaticity and the items sit in scene units, so positions have to pass through toScene() or
 * toChromaticity() on the way across.
 */
#pragma once
// The CIE 1931 xy diagram on which the colour targets of the selected profiles are set:
// spectrum, grid, black-body locus, the common gamut with the area outside it darkened, the
// dashed target triangle and the four target points.

#include "colour_targets/gamut_state.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainterPath>
#include <QPen>

#include <vector>

class ColourPoint;

class ChrominanceScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit ChrominanceScene(QObject *parent = nullptr);

    void updateGamut(const Video::ColourProfileMap &profiles, const ShowObjects::ColourTargetKey &firstKey);
    // Hides QGraphicsScene::clear(), which is not virtual. A call through a QGraphicsScene pointer
    // runs the base version, which deletes the items in the scene, so keep the static type in
    // mind.
    void clear();
    void hidePoints();
    bool movePoint(const QPointF &requested, QGraphicsItem *point);
    void setRedPoint(double x, double y);
    void setGreenPoint(double x, double y);
    void setBluePoint(double x, double y);
    void setWhitePoint(int temperature, double x, double y);

    QPointF redTarget() const;
    QPointF greenTarget() const;
    QPointF blueTarget() const;
    ShowObjects::ColourGamut targets() const;
    uint32_t maxAchievableLuminance() const { return m_state.maxAchievableLuminance(); }
    uint32_t maxTargetLuminance() const { return m_state.maxTargetLuminance(); }
    void updateColourTempRange();
    ColourTargets::TemperatureRange colourTempRange() const { return m_state.colourTempRange(); }
    // Returned by reference: it reflects later changes and must not outlive the scene.
    const ColourTargets::GamutState &state() const { return m_state; }

    void setBlackBodyCurvesVisible(bool visible);
    void setGamutOutlinesVisible(bool visible);

    ColourPoint *redPoint() const { return m_red; }
    ColourPoint *greenPoint() const { return m_green; }
    ColourPoint *bluePoint() const { return m_blue; }
    ColourPoint *whitePoint() const { return m_white; }

    // Chromaticity to scene position and back.
    QPointF toScene(double x, double y) const;
    QPointF toChromaticity(const QPointF &scenePosition) const;
    QRectF plotArea() const;
    int outlineCount() const { return int(m_outlines.size()); }

signals:
    // Red, green and blue have position signals; the white point has none, so a listener gets no
    // notice of its moves from here.
    void redPointChanged(double x, double y);
    void greenPointChanged(double x, double y);
    void bluePointChanged(double x, double y);
    void gamutBoundingBoxChanged(const QPointF &min, const QPointF &max);
    void colourTempRangeChanged(int min, int max);
    void maxAchievableLuminanceChanged(uint luminance);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    QPainterPath ringPath(const ColourTargets::Ring &ring) const;
    void placePoint(ColourPoint *point, const ColourTargets::XY &xy);
    void drawGrid(QPainter *painter);
    void drawBlackBody(QPainter *painter);
    const QImage &spectrum();

    ColourTargets::GamutState m_state;
    // The four pointers have no default value, so the constructor has to set them before an
    // accessor is used.
    ColourPoint *m_white;
    ColourPoint *m_red;
    ColourPoint *m_green;
    ColourPoint *m_blue;
    double m_w = 1600;
    double m_h = 1600;
    // The CIE 1931 spectral locus reaches about x 0.735 and y 0.834, so 0.8 and 0.9 leave room
    // around it.
    double m_xMax = 0.8;
    double m_yMax = 0.9;
    int m_margin = 0;
    int m_plotWidth = 0;
    int m_plotHeight = 0;
    QPainterPath m_locus;
    QPainterPath m_blackBody;
    QPainterPath m_darkening;
    QImage m_spectrum;
    // A pen is stored with its path, so outlines can differ in style.
    std::vector<std::pair<QPainterPath, QPen>> m_outlines;
    bool m_gridVisible = true;
    bool m_blackBodyVisible = false;
    bool m_outlinesVisible = false;
    QPointF m_pressPosition;
};
