#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <QVector>

class PlanFixtureItem;
class QPainter;
class QStaticText;

// One label pass over an item: saves the painter's pen and transform, draws the number
// label (or module numbers) upright on screen, and puts the painter back at its end.
class FixtureDrawContext
{
public:
    FixtureDrawContext(QPainter *painter, const PlanFixtureItem &item, const QRectF &rect, double markerSize,
                       double levelOfDetail);
    ~FixtureDrawContext();
    FixtureDrawContext(const FixtureDrawContext &) = delete;
    FixtureDrawContext &operator=(const FixtureDrawContext &) = delete;

    void drawLabel(QStaticText &text, double value, int pixelSize, bool upright, bool visible);
    void drawLabels(const QVector<QRectF> &cells, QVector<QStaticText> &texts, int pixelSize,
                    const QVector<bool> &selectedModules, bool itemSelected);
    void drawTextCentred(QStaticText &text, const QRectF &rect);
    void rotateUpright(const QRectF &rect);
    void applyPenColour(const QColor &colour);
    void applyFont(const QFont &font);

    QColor textColour;
    QColor selectedTextColour;
    double textOffsetX = 0;

private:
    QPainter *m_painter;
    QPen m_savedPen;
    QTransform m_savedTransform;
    double m_rotation;
    QRectF m_rect;
    double m_markerSize;
    double m_levelOfDetail;
    bool m_painterChanged = false;
};
