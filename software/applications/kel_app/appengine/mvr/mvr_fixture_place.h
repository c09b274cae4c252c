#pragma once
// The one rule that ties an MVR fixture's plan position to where the plan draws its layers,
// used by the export and by both kinds of import (new fixtures and updates), so that a show
// exported and imported again keeps every layer where it was.
//
// A fixture's layers share one offset and one rotation and turn together about their shared
// origin. Its plan position is the centre of a box of the type's largest layer size laid from
// layer 0's corner, turned with the fixture; for a type of one layer it is the centre of the
// drawn layer.

#include "show_objects/fixture_library/exact_fixture_type.h"

#include <QPointF>
#include <QRectF>

namespace MvrPlace {

// The pixel size a layer of the type is made with, as placing the type from the library makes
// it: the type's size where it has one, else the template's own (free-pixel layers).
QSize layerPixelSize(const ExactFixtureType &type, int layer);
// The offset every layer of a fixture at that plan position, turned by `rotation` degrees,
// takes.
QPointF fixtureOffset(const ExactFixtureType &type, const QPointF &position, double rotation);
// The plan position of a fixture turned by `rotation` degrees in all whose layer the plan draws
// centred on `centre`; the inverse of the above.
QPointF positionOfLayer(const ExactFixtureType &type, int layer, const QPointF &centre, double rotation);
// Where the plan draws a layer of the type placed at that offset and rotation (unscaled, in no
// group). Null for a layer the type lacks.
QRectF layerRect(const ExactFixtureType &type, int layer, const QPointF &offset, double rotation);

} // namespace MvrPlace
