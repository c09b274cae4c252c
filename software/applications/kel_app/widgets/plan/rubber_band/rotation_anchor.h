#pragma once

#include <QString>

namespace Kel {

// The nine reference points of a rectangle a group turns about.
enum RotationAnchor : int {
    Bottom = 0,
    BottomLeft = 1,
    BottomRight = 2,
    Center = 3,
    Left = 4,
    Right = 5,
    Top = 6,
    TopLeft = 7,
    TopRight = 8,
};

// Translated name (context "RotationAnchor"); empty outside the nine values.
QString rotationAnchorName(int anchor);

} // namespace Kel
