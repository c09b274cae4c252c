/*
 * Declares a graphics scene that turns mouse, key and timer events into modes, bands and drags,
 * and hands their meaning to virtual hooks. A view reaches it through PlanViewSceneAdaptor:
 * PlanView reads workspaceRect() and contentRect() to place itself, and sends enter, leave and
 * auto-scroll events that arrive in event(). The current mode is one int shared by the base and
 * its subclass. Drag state is private; a subclass sees parts of it through getters and hook
 * arguments.
 */
#pragma once

#include "plan_view_scene_adaptor.h"

#include <QBrush>
#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>

class QGraphicsRectItem;
class QGraphicsView;

// The interactive base of the setup plan: background, grid and background image, the
// mouse state machine (band selection, zoom band, move and copy drags, and modes of the
// subclass), click counting, keys, drags applied every 250 ms, and snapping. Everything
// that touches the show goes through the hooks; the base never changes show data.
class PlanScene : public PlanViewSceneAdaptor
{
    Q_OBJECT

public:
    // Modes travel as int so that a subclass can add its own from FirstSubclassMode up without a
    // cast; 5 to 127 are unused here.
    enum Mode : int { Idle = 0, BandSelect = 1, ZoomBand = 2, MoveDrag = 3, CopyDrag = 4, FirstSubclassMode = 128 };
    enum GridType : int { NoGrid = 0, LineGrid = 1, DotGrid = 2 };

    explicit PlanScene(QObject *parent = nullptr);
    // Not defined inline, because the unique_ptr below cannot delete a QGraphicsRectItem that is
    // only forward-declared.
    ~PlanScene() override;

    // PlanView::zoomToFit() scales to and centres on this rectangle, and leaves the zoom alone if
    // its width or height is not above zero.
    QRectF workspaceRect() const override;
    QRectF contentRect() override;
    unsigned gridSpacing() const override { return m_gridSpacing; }
    unsigned gridSubdivisions() const override { return m_gridSubdivisions; }

    virtual QRectF currentDragRect() const { return m_dragRect; }

    int mode() const { return m_mode; }
    void setMode(int mode);
    void beginDrag(QGraphicsSceneMouseEvent *event);
    QPointF limitDragStep(QPointF &delta) const;
    // delta is a non-const reference here and in the two neighbouring methods, so the caller's
    // value can change; keep a copy if the raw movement is still needed.
    void snapToGrid(const QPointF &origin, QPointF &delta, double step) const;
    void snapToItems(const QRectF &movingRect, QPointF &delta, bool &snappedX, bool &snappedY,
                     const std::function<bool(QGraphicsItem *)> &accept) const;
    void drawBackgroundImage(QPainter *painter);
    void drawGrid(QPainter *painter, const QRectF &rect);
    double viewScale() const;

    void setGridSpacing(unsigned spacing);
    void setGridType(int type);
    void setGridColour(const QColor &colour);
    void setGridUnit(double unit);
    void setRubberBandColour(const QColor &colour);
    void setBackgroundImage(const QByteArray &data);
    void setBackgroundRect(const QRect &rect);
    void setCursorOverride(const QCursor &cursor);
    void clearCursorOverride();

    int gridType() const { return m_gridType; }
    double gridUnit() const { return m_gridUnit; }
    QColor gridColour() const { return m_gridColour; }
    QRect backgroundRect() const { return m_backgroundRect; }
    const QPixmap &backgroundPixmap() const { return m_backgroundPixmap; }
    bool isMouseInside() const { return m_mouseInside; }
    QGraphicsView *currentView() const { return m_currentView; }
    bool isDragStarted() const { return m_dragStarted; }
    int dragSequence() const { return m_dragSequence; }
    // The scene keeps ownership, and the pointer is null while no band item exists, so callers
    // must check it and must not delete it.
    QGraphicsRectItem *rubberBandItem() const { return m_rubberBandItem.get(); }
    QRectF bandRect() const { return m_bandRect; }

    // The clock behind click counting (milliseconds); tests move it by hand.
    void setClock(std::function<uint64_t()> clock);

    // Flags the subclass sets directly.
    int minorLineAlpha = 128;
    // These are plain members: assigning one runs no code, so a changed drawing flag shows only at
    // the next repaint.
    int minorLineMinPixels = 5;
    bool keyStepByGrid = false;
    bool keyStepModifierInverted = false;
    Qt::KeyboardModifiers keyStepModifiers = Qt::ShiftModifier;
    bool snapToGridSpacing = false;
    bool clipDotsToScene = true;
    bool rubberBandEnabled = true;
    bool liveBandSelect = false;
    int bandSelectionMode = 0;

protected:
    virtual void modeChanged(int oldMode, int newMode);
    virtual void pressHook(QGraphicsSceneMouseEvent *event, int clickCount);
    virtual void moveHook(QGraphicsSceneMouseEvent *event);
    virtual void releaseHook(QGraphicsSceneMouseEvent *event);
    virtual bool interceptContextMenu(QGraphicsSceneContextMenuEvent *event);
    virtual void contextMenuHook(QGraphicsSceneContextMenuEvent *event);
    virtual void selectInRect(const QRectF &rect, bool rightToLeft, Qt::KeyboardModifiers modifiers);
    virtual void selectItems(const QList<QGraphicsItem *> &items, Qt::KeyboardModifiers modifiers);
    virtual void selectAll();
    virtual bool keyMove(const QPointF &delta);
    virtual void deletePressed(Qt::KeyboardModifiers modifiers);
    virtual bool canCopyDrag(Qt::KeyboardModifiers modifiers);
    virtual QRectF dragRect();
    virtual bool dragMove(QPointF &delta, Qt::KeyboardModifiers modifiers);
    virtual QRectF dragBounds() const;
    virtual bool applyDrag(const QPointF &delta, int sequence, bool final);
    virtual void endDrag();

    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    // Qt delivers the second press of a quick pair here instead of to mousePressEvent(), so click
    // counting has to take in both.
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    void changeMode(int mode);
    void startBand(const QPointF &scenePos, int mode);
    void endBand();
    void applyPendingDrag(bool final);
    QPointF boundedDelta(QPointF delta) const;
    void handlePress(QGraphicsSceneMouseEvent *event);
    void drawDotGrid(QPainter *painter, QRectF rect);
    void drawLineGrid(QPainter *painter, const QRectF &rect);

    int m_mode = Idle;
    QBrush m_outsideBrush;
    QPixmap m_backgroundPixmap;
    bool m_customBackgroundRect = false;
    QRect m_backgroundRect;
    double m_gridUnit = 1.0;
    int m_gridType = NoGrid;
    unsigned m_gridSpacing = 10;
    unsigned m_gridSubdivisions = 1;
    QColor m_gridColour = Qt::black;
    QRectF m_bandRect;
    bool m_bandRightToLeft = false;
    // Destroyed before the QGraphicsScene base. A deleted item takes itself out of its scene, so
    // the base does not delete it again.
    std::unique_ptr<QGraphicsRectItem> m_rubberBandItem;
    QPoint m_lastPressScreenPos;
    int m_lastPressButton = 0;
    int m_clickCount = 0;
    uint64_t m_lastPressTime = 0;
    int m_pressedButton = 0;
    bool m_dragStarted = false;
    int m_dragButton = 0;
    QPointF m_anchorPos;
    QPointF m_lastDragPos;
    QRectF m_dragRect;
    // Zero is not a valid QObject timer id, so it can stand for no running timer.
    int m_dragTimerId = 0;
    int m_dragSequence = 0;
    bool m_mouseInside = false;
    // QPointer turns null when the view is destroyed, so currentView() can return null.
    QPointer<QGraphicsView> m_currentView;
    QCursor m_overrideCursor;
    // Needed because a default QCursor is a real arrow cursor and cannot stand for "no override".
    bool m_cursorOverridden = false;
    // Calling an empty std::function throws, so this must hold a callable before its first use.
    std::function<uint64_t()> m_clock;
};
