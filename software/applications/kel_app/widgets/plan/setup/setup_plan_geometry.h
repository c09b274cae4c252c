#pragma once

#include "kel_app/main/fixture_geometry.h"

#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <functional>

// The arithmetic of the Setup plan, kept apart from the scene so that it can be checked by
// itself: rotation wrapping, workspace clamping, group frames, the view's visible target,
// coordinate texts and the row layout of devices dropped on the plan.
namespace SetupPlan {

// Shared with the other places that turn and place fixtures on the plan.
using ::clampToWorkspace;
using ::toGroupFrame;
using ::wrapRotation;

// Into 0 .. 359 for the rotation of a fixture being placed (one wrap: above 359 loses 360).
int wrapPlacementRotation(int degrees);

// A key's step corrected as clampToWorkspace corrects a drag, but never longer than the step
// nor against it: a selection already past an edge stays where it is rather than jumping.
QPointF clampKeyStep(const QRectF &workspace, const QRectF &rect, const QPointF &delta);

// Edge hint of a keyboard move: 1 up, 4 down, 2 right, 8 left (as the content moves).
enum Edge : int { EdgeTop = 1, EdgeRight = 2, EdgeBottom = 4, EdgeLeft = 8 };
int edgeHint(const QPointF &delta);

// The part of `rect` to scroll into a view whose visible scene area is `visible`: the whole
// rectangle when it fits with 10 units to spare on each side, else a rectangle of what fits,
// kept on the edge the hint says the content moves towards.
QRectF visibleTarget(const QRect &visible, const QRectF &rect, int edges);

// Margins from a press point to the edges of the dragged rectangle, for auto scrolling.
QMargins dragMargins(const QPointF &press, const QRectF &rect);

// One coordinate as the plan shows it: two decimals, or none in pixel units when integral.
QString formatCoordinate(double value, bool pixelUnits);

// How far a layer's origin moves when the layer turns about the centre of its preview: zero
// for a free-pixel layer, else c - rotate(c) with c the centre of `previewRect` measured from
// the first pixel's centre (`pitch` the layer's pixel pitch).
QPointF layerRotationOffset(const QRectF &previewRect, const QSizeF &pitch, double rotation, bool freePixel);

// Row layout of devices dropped on the plan. Each device lists its layer rectangles' sizes
// in the order they are laid (last layer first); a layer too large for the platform
// (`fits` false) or too tall for the rest of the workspace is skipped, a layer that passes
// the right edge starts a new row, and one that then passes the bottom drops the rest of
// its device.
struct PlacedLayer
{
    int device = 0;
    int layer = 0; // index into that device's list
    QPointF position;
};
QVector<PlacedLayer> layOutDevices(const QVector<QVector<QSizeF>> &devices, const QSizeF &workspace,
                                   const std::function<bool(const QSizeF &)> &fits);

} // namespace SetupPlan
