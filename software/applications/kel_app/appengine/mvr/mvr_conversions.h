#pragma once
// Conversions between the program's values (QUuid, degrees, Qt paths) and those of the
// MVR and GDTF library (four-word UUIDs, 4x3 transforms of doubles, narrow paths).

#include "mvr_gdtf/interfaces/value_types.h"

#include <QString>
#include <QUuid>
#include <QVector3D>

#include <string>

namespace Mvr {

// Euler angles in degrees read back from a transform in Z-Y-X form, with the other
// solution where there is one.
struct RotationAngles
{
    QVector3D primary;
    QVector3D secondary;
    bool hasSecondary = false;
};

// UTF-8; "/" stays "/" so that every Linux file name reaches the disk as itself.
std::string toStdPath(const QString &path);
// -180 (within 1e-5) becomes +180, values within 1e-5 of 0 become 0; NaN passes through.
float normaliseAngle(float a);
MvrGdtf::UuidValue toMvrUuid(const QUuid &uuid);
QUuid fromMvrUuid(const MvrGdtf::UuidValue &value);
// Rx(a) Ry(b) Rz(c) of the negated, normalised angles; the offset row is the position.
MvrGdtf::TransformMatrixValue toMvrMatrix(const QVector3D &position, const QVector3D &rotation);
// The offset row narrowed to floats; a value past the float's range becomes an infinity.
QVector3D positionFromMatrix(const MvrGdtf::TransformMatrixValue &matrix);
// The inverse of toMvrMatrix's rotation; finite for every finite matrix.
QVector3D toEulerDegrees(const MvrGdtf::TransformMatrixValue &matrix);
RotationAngles rotationFromAngles(const QVector3D &angles);
// The place of an object whose own transform is `own` inside a container placed by
// `container`: points go through `own`, then `container` (rows u, v, w, offset o).
MvrGdtf::TransformMatrixValue placedIn(const MvrGdtf::TransformMatrixValue &own,
                                       const MvrGdtf::TransformMatrixValue &container);
// True when all twelve values are finite.
bool isFinite(const MvrGdtf::TransformMatrixValue &matrix);

} // namespace Mvr
