#pragma once
// How the two-dimensional plan relates to MVR space: the axis mapping per mapping mode,
// the MVR rotation of an exported fixture, and the correction of a position for a GDTF
// head offset; the import applies the inverse of each.

#include "mvr_gdtf/interfaces/value_types.h"

#include <QPointF>
#include <QVector3D>

#include <cstdint>

namespace Mvr {
struct RotationAngles;
}

namespace MvrMapping {
// 0 Front, 1 Left, 2 Back, 3 Right, 4 Top, 5 Bottom.
enum Mode : uint8_t { Front = 0, Left = 1, Back = 2, Right = 3, Top = 4, Bottom = 5 };
// The fixture type's MVR rotation type.
enum RotationType : uint8_t { Vertical = 0, Horizontal = 1, YokeFixture = 2 };
// A stored mode past Bottom (only in a damaged show) maps as Front.
uint8_t effectiveMode(uint8_t mode);
} // namespace MvrMapping

namespace MvrExport {
QVector3D mapPosition(double planX, double planY, uint8_t mappingMode);
QVector3D mvrRotation(uint8_t rotationType, double planRotation, uint8_t mappingMode);
QVector3D compensateHeadOffset(const QVector3D &mapped, const QVector3D &headOffset, const QVector3D &fixtureEuler,
                               uint8_t mappingMode);
// Where the scene holds a fixture at that plan position and MVR rotation (with its head offset,
// when it has one), before the export lifts the whole scene onto the floor.
QVector3D scenePosition(const QPointF &plan, const QVector3D &fixtureEuler, const QVector3D *headOffset,
                        uint8_t mappingMode);
} // namespace MvrExport

namespace MvrImport {
struct PlanPlacement
{
    QPointF centre;
    int rotation = 0;
};
// The plan centre and whole-degree plan rotation of an MVR fixture; with a head offset
// the position is first moved back to where the export placed the fixture.
PlanPlacement mapPosition(const QVector3D &position, const Mvr::RotationAngles &rotation, uint8_t rotationType,
                          uint8_t mappingMode, const QVector3D *headOffset);
int planRotation(const Mvr::RotationAngles &rotation, uint8_t mappingMode, uint8_t rotationType);
QVector3D compensateHeadOffset(const QVector3D &position, const QVector3D &headOffset,
                               const Mvr::RotationAngles &rotation, uint8_t mappingMode);
} // namespace MvrImport
