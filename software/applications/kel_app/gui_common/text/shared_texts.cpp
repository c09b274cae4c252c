/*
 * Turns colour channels and rotation anchors into translated names, and converts between an anchor
 * and its point on a rectangle. The search from point to anchor computes each anchor's point in
 * turn and compares it with a small tolerance, so both directions share one set of formulas.
 */
#include "text/shared_texts.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

QString colourChannelName(ColourChannel channel)
{
    switch (int(channel)) {
    case 0: return QCoreApplication::translate("ColourChannel", "Red");
    case 1: return QCoreApplication::translate("ColourChannel", "Green");
    default: return QCoreApplication::translate("ColourChannel", "Blue");
    }
}

namespace Kel {

// The table is in enum value order, so the value is the index: 7 gives "Top-Left". Values above 8
// give a null string. Translation happens on each call, so a language change takes effect at once.
QString rotationAnchorName(RotationAnchor anchor)
{
    static const char *const names[] = {"Bottom", "Bottom-Left", "Bottom-Right", "Center", "Left",
                                        "Right",  "Top",         "Top-Left",     "Top-Right"};
    const int value = int(anchor);
    return value <= 8 ? QCoreApplication::translate("RotationAnchor", names[value]) : QString();
}

// y grows downwards. For x 10, y 20, width 100, height 50, Center is (60, 45) and BottomRight is
// (110, 70).
QPointF rotationAnchorPoint(RotationAnchor anchor, const QRectF &rect)
{
    const double left = rect.x(), right = rect.x() + rect.width();
    const double top = rect.y(), bottom = rect.y() + rect.height();
    const double cx = rect.x() + rect.width() / 2, cy = rect.y() + rect.height() / 2;
    switch (anchor) {
    case RotationAnchor::BottomLeft: return {left, bottom};
    case RotationAnchor::BottomRight: return {right, bottom};
    case RotationAnchor::Center: return {cx, cy};
    case RotationAnchor::Left: return {left, cy};
    case RotationAnchor::Right: return {right, cy};
    case RotationAnchor::Top: return {cx, top};
    case RotationAnchor::TopLeft: return {left, top};
    case RotationAnchor::TopRight: return {right, top};
    default: return {cx, bottom};
    }
}

namespace {

bool same(double a, double b)
{
    // The absolute limit is needed around zero, where the relative one shrinks to nothing. At 1000
    // the relative limit allows 1e-9.
    const double d = std::abs(a - b);
    return d <= 1e-12 || d <= std::max(std::abs(a), std::abs(b)) * 1e-12;
}

} // namespace

std::optional<RotationAnchor> findRotationAnchor(const QPointF &point, const QRectF &rect)
{
    // On a rectangle without width or height several anchors coincide and the lowest value wins:
    // with zero width, the bottom left corner is reported as Bottom.
    for (int value = 0; value <= 8; ++value) {
        const QPointF p = rotationAnchorPoint(RotationAnchor(value), rect);
        if (same(p.x(), point.x()) && same(p.y(), point.y()))
            return RotationAnchor(value);
    }
    return std::nullopt;
}

} // namespace Kel
