#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVector>
#include <cstdint>
#include <vector>

class FixtureLibrary;
class FixtureTemplate;

namespace ShowObjects {
class Fixture;
struct GroupTransformation;
}

namespace Pylon {
class bitvector;
}

// Plan geometry of placed fixtures: millimetres, x to the right, y downwards, angles in
// whole degrees (a positive angle turns clockwise on the plan). The layer frame of a
// Rectangle, Flexible or SinglePixel layer has its origin at the centre of its first
// pixel; that of a FreePixel layer at the centre of the layer. Presets are capture
// preset ids of array 5; callers pass preset 0, the working placement.
// Templates are looked up in FixtureLibrary::instance() unless a library is given.

double effectivePixelPitch(const ShowObjects::Fixture &fixture, uint32_t presetId, int layer,
                           const FixtureTemplate &fixtureTemplate, double pitch);

// Empty when the layer index is not below the template's layer count.
QSizeF fixtureLayerSize(const ShowObjects::Fixture &fixture, uint32_t presetId, int layer,
                        const FixtureTemplate &fixtureTemplate);

QPolygonF fixtureLayerPolygon(const ShowObjects::Fixture &fixture, int layer, uint32_t presetId,
                              const FixtureTemplate &fixtureTemplate, bool rotateLayers, bool rotateGroup,
                              bool local);

// Union of all layer polygons. A fixture whose type the library lacks gets the outline of
// one pixel of the current pitch at its layer-0 position, and a warning in the log.
QPolygonF fixturePolygon(const ShowObjects::Fixture &fixture, uint32_t presetId, bool rotateLayers, bool rotateGroup,
                         bool local, const FixtureLibrary *library = nullptr);

// The same for the fixture as the calling thread's change context sees it; empty when
// there is no such fixture.
QPolygonF fixtureIdPolygon(uint32_t fixtureId, uint32_t presetId, bool rotateLayers, bool rotateGroup, bool local,
                           const FixtureLibrary *library = nullptr);
QSizeF fixtureIdSize(uint32_t fixtureId, uint32_t presetId, const FixtureLibrary *library = nullptr);

// Bounding rectangle of all layers, taken layer by layer: uniting the polygons drops layers
// that share corners or edges, so the polygon's own bounding rectangle can miss a layer.
QRectF fixtureBoundingRect(const ShowObjects::Fixture &fixture, uint32_t presetId, bool rotateLayers,
                           bool rotateGroup, bool local, const FixtureLibrary *library = nullptr);
// Where the plan draws a layer of a type placed at `offset`, turned by `rotation` degrees and
// scaled by `scaleFactor` (-1 unscaled), before any group moves it: the rule below for a layer
// that is not in the show yet, such as that of a fixture being placed.
QRectF layerPlanRect(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels,
                     const QVector<QPointF> &positions, const QPointF &offset, double rotation, double scaleFactor);
// Where the plan draws a layer (plan coordinates): its rectangle scaled, turned, put at its
// offset plus half the show's pixel pitch (the plan and the video engine place a layer's first
// pixel half a pitch on from the stored offset), then moved and turned with its group. The
// positions an operator reads and types are these. Null when the library lacks the type or the
// layer.
QRectF fixtureLayerPlanRect(const ShowObjects::Fixture &fixture, int layer, uint32_t presetId,
                            const FixtureLibrary *library = nullptr);
// Where the plan draws the given layers of a fixture together (the union of their plan
// rectangles); its top-left corner is the position the operator reads for them wherever a
// position is shown. Null when none of them is drawn.
QRectF fixtureLayersPlanRect(const ShowObjects::Fixture &fixture, const std::vector<int> &layers, uint32_t presetId,
                             const FixtureLibrary *library = nullptr);

// Null when there is no such fixture.
QRectF fixtureIdBoundingRect(uint32_t fixtureId, uint32_t presetId, bool rotateLayers, bool rotateGroup, bool local,
                             const FixtureLibrary *library = nullptr);

// Unrotated rectangle of a layer in the layer frame.
QRectF fixtureLayerRectFromTemplate(const FixtureTemplate &fixtureTemplate, int layer, const QSize &pixels,
                                    const QVector<QPointF> &positions);
// Null when the library has no template for the fixture's type.
QRectF fixtureLayerRect(const ShowObjects::Fixture &fixture, int layer, const FixtureLibrary *library = nullptr);
// One pixel of a flexible layer (millimetres): its cell on the plan and in its outline.
QSizeF flexiblePixelCell(const FixtureTemplate &fixtureTemplate, int layer);
// Bounding rectangle of pixels of the given size centred on the positions; null for none.
QRectF flexiblePixelsRect(const QVector<QPointF> &positions, const QSizeF &pixelSize);

// The pixel size a layer of a new fixture is made with, wherever it is placed from: the size
// chosen for it, or the template's own without a choice (a free-pixel layer never has one).
QSize placedLayerPixelSize(const FixtureTemplate &fixtureTemplate, int layer, const QSize &chosen);
// The fixture's own pixel size of a layer, or the template's where it has none.
QSize fixtureLayerPixelSize(const ShowObjects::Fixture &fixture, int layer, const FixtureTemplate *fixtureTemplate);
// Positions (mm) of the pixels of a flexible fixture's layout.
QVector<QPointF> flexiblePixelPositions(const ShowObjects::Fixture &fixture);

// Logs once per fixture and type that the fixture's type is not in the library.
void warnMissingFixtureType(const ShowObjects::Fixture &fixture);

// A rotation into -179 .. 180 (above -180, at most 180).
int wrapRotation(int degrees);
// The delta corrected so that `rect` moved by it stays inside `workspace`; a rectangle wider
// than the workspace ends aligned right, a taller one aligned bottom.
QPointF clampToWorkspace(const QRectF &workspace, const QRectF &rect, QPointF delta);
// A plan delta as seen in the frame of a group turned by `groupRotation` whole degrees.
QPointF toGroupFrame(const QPointF &delta, int groupRotation);
// The offset a layer of a fixture in `group` takes for the plan to draw it where it draws the
// layer at `planOffset` in no group (its own turn less the group's): the group's move and its
// turn about its anchor taken out.
QPointF offsetInGroup(const QPointF &planOffset, const ShowObjects::GroupTransformation &group);

// Whether the committed fixture of the lowest set bit exists and belongs to a group.
bool firstFixtureIsGrouped(const Pylon::bitvector &fixtureIds);
