#pragma once

// Texts and geometry several panels share: colour channel names and the nine rotation
// anchors of a rectangle.

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

enum class ColourChannel : uint8_t { Red = 0, Green = 1, Blue = 2 };

// Translated (context "ColourChannel"); every value past Green is "Blue".
QString colourChannelName(ColourChannel channel);

namespace Kel {

enum class RotationAnchor : uint8_t {
    Bottom = 0, BottomLeft = 1, BottomRight = 2, Center = 3, Left = 4, Right = 5, Top = 6,
    TopLeft = 7, TopRight = 8
};

// Translated (context "RotationAnchor").
QString rotationAnchorName(RotationAnchor anchor);
// Values outside 1..8 give the Bottom point.
QPointF rotationAnchorPoint(RotationAnchor anchor, const QRectF &rect);
// The first anchor, in value order, whose point equals `point` within 1e-12 (absolute or
// relative).
std::optional<RotationAnchor> findRotationAnchor(const QPointF &point, const QRectF &rect);

} // namespace Kel

Q_DECLARE_METATYPE(ColourChannel)
Q_DECLARE_METATYPE(Kel::RotationAnchor)
