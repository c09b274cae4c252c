#include "kel_app/appengine/mvr/mvr_fixture_place.h"

#include "kel_app/main/fixture_geometry.h"
#include "kel_app/main/show_values.h"

#include "show_objects/fixture_library/fixture_template.h"

#include <QTransform>

namespace MvrPlace {

namespace {

// The layer's outline in the frame the layers share, as the plan draws it.
QRectF frameRect(const ExactFixtureType &type, int layer)
{
    if (!type.fixtureTemplate || layer < 0 || layer >= type.fixtureTemplate->numLayers())
        return QRectF();
    return fixtureLayerRectFromTemplate(*type.fixtureTemplate, layer, layerPixelSize(type, layer), {});
}

// The fixture's position in that frame.
QPointF framePosition(const ExactFixtureType &type)
{
    const QSizeF largest = type.maximumPhysicalSize();
    return frameRect(type, 0).topLeft() + QPointF(largest.width() / 2, largest.height() / 2);
}

QPointF turned(const QPointF &point, double rotation)
{
    return QTransform().rotate(rotation).map(point);
}

} // namespace

QSize layerPixelSize(const ExactFixtureType &type, int layer)
{
    if (!type.fixtureTemplate)
        return QSize(1, 1);
    return placedLayerPixelSize(*type.fixtureTemplate, layer, type.layerPixelSize(layer).value_or(QSize()));
}

QPointF fixtureOffset(const ExactFixtureType &type, const QPointF &position, double rotation)
{
    // The plan turns the frame about its origin and puts that origin half a pitch on from the
    // offset.
    const double half = ShowValues::currentPixelPitch() / 2;
    return position - turned(framePosition(type), rotation) - QPointF(half, half);
}

QPointF positionOfLayer(const ExactFixtureType &type, int layer, const QPointF &centre, double rotation)
{
    return centre + turned(framePosition(type) - frameRect(type, layer).center(), rotation);
}

QRectF layerRect(const ExactFixtureType &type, int layer, const QPointF &offset, double rotation)
{
    if (!type.fixtureTemplate)
        return QRectF();
    return layerPlanRect(*type.fixtureTemplate, layer, layerPixelSize(type, layer), {}, offset, rotation, -1.0);
}

} // namespace MvrPlace
