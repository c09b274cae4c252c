#pragma once

#include "pylon_core/geometry/alignment.h"

#include <QString>

namespace Pylon {

// Translated name of a corner (context "Pylon::Corner"); any value past the third is
// "Bottom Right".
QString cornerName(int corner);

} // namespace Pylon
