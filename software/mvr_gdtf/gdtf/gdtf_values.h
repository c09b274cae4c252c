#pragma once
// Value records of the fixture type description come from the library foundation.

#include "mvr_gdtf/core/transform_matrix.h"
#include "mvr_gdtf/core/value_conversions.h"

namespace SceneData {

using TransformMatrix = MvrGdtf::Math::TransformMatrix;
using Point3D = MvrGdtf::Math::Point3D;

// The colour a new emitter gets while reading: white through the RGB conversion.
inline CieColor WhiteEmitterColor()
{
    CieColor c;
    c.FromRGB(MvrGdtf::CRGBColor(255, 255, 255));
    return c;
}

}  // namespace SceneData
