#pragma once

#include <QGraphicsScene>

// What a plan view needs of any scene it shows: the workspace to fit, the content to
// centre on when zooming in, and the grid to report. Holds no data.
class PlanViewSceneAdaptor : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit PlanViewSceneAdaptor(QObject *parent = nullptr);

    virtual QRectF workspaceRect() const;
    virtual QRectF contentRect();
    virtual unsigned gridSpacing() const;
    virtual unsigned gridSubdivisions() const;

signals:
    void gridSpacingChanged(uint spacing);
    void gridSubdivisionsChanged(uint subdivisions);
};
