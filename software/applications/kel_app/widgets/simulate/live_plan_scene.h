#pragma once

#include "plan_colour_scheme.h"
#include "plan_view_scene_adaptor.h"

#include "pylon_core/archive/object_ptr.h"

#include <QPixmap>

// The Live page's plan, in video pixels of the workspace: the captured frame where the
// active area puts it, the fixtures in the colours the video engine computed for them, a
// background image of the venue, or a mix of these by the show's live display mode. The
// operator may drag the active area; the scene reports the offset. Everything is painted
// in the background pass; the scene holds no items.
class LivePlanScene : public PlanViewSceneAdaptor
{
    Q_OBJECT

public:
    enum DisplayMode : uint8_t {
        WholeFrame = 0,
        FrameWithFixturesLive = 1,
        FrameWithFixturesOffline = 2,
        FixturesOnlyLive = 3,
        FixturesOnlyOffline = 4,
        FixturesOnBackgroundLive = 5,
        FixturesOnBackgroundOffline = 6,
    };

    explicit LivePlanScene(const PlanColourScheme &scheme, QObject *parent = nullptr);
    ~LivePlanScene() override;

    QRectF workspaceRect() const override;
    unsigned gridSpacing() const override { return 0; }
    unsigned gridSubdivisions() const override { return 0; }

    void setActiveAreaDraggable(bool on) { m_activeAreaDraggable = on; }
    bool isActiveAreaDraggable() const { return m_activeAreaDraggable; }
    bool isLiveDisplayMode() const;
    // Every change of the show's project properties (old and new object).
    void onCaptureSettingsChanged(const Archive::ObjectPtr &oldProperties, const Archive::ObjectPtr &newProperties);
    void setColourScheme(const PlanColourScheme &scheme);

    uint8_t displayMode() const { return m_displayMode; }
    bool isDragging() const { return m_dragging; }
    QPointF dragOffset() const { return m_dragOffset; }
    QRect backgroundRect() const { return m_backgroundRect; }
    const QPixmap &background() const { return m_background; }
    double backgroundOpacity() const { return m_backgroundOpacity; }

signals:
    void activeAreaDragged(const QPoint &delta, bool final);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    void loadBackground(const QByteArray &bytes);
    void applyBackgroundScale(double scale);
    void drawFixtures(QPainter *painter);
    QRect activeArea() const;
    QSize captureSize() const;

    PlanColourScheme m_scheme;
    uint8_t m_displayMode = WholeFrame;
    bool m_activeAreaDraggable = false;
    bool m_dragging = false;
    QPointF m_dragOffset;
    QPointF m_lastScenePos;
    uint8_t m_savedDisplayMode = WholeFrame;
    QPixmap m_background;
    bool m_hasScaledBackground = false;
    QRect m_backgroundRect;
    double m_backgroundOpacity = 1.0;
};
