/*
 * Pure calculations on rectangles, angles and texts: each function works from its arguments and
 * keeps no state. Lengths are in whatever unit the caller passes, so the arguments of one call
 * must share it.
 */
#include "setup_plan_geometry.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace SetupPlan {

int wrapPlacementRotation(int degrees)
{
    // Two turns of 270 make 540, which becomes 180. Sums up to 719 end in range.
    return degrees > 359 ? degrees - 360 : degrees;
}

QPointF clampKeyStep(const QRectF &workspace, const QRectF &rect, const QPointF &delta)
{
    const QPointF clamped = clampToWorkspace(workspace, rect, delta);
    const auto withinStep = [](double value, double step) {
        // With a step of 10, a correction to 4 gives 4 and a correction to -15 gives 0. The bounds
        // swap for a negative step because std::clamp needs the lower one first.
        return step >= 0 ? std::clamp(value, 0.0, step) : std::clamp(value, step, 0.0);
    };
    return {withinStep(clamped.x(), delta.x()), withinStep(clamped.y(), delta.y())};
}

int edgeHint(const QPointF &delta)
{
    // A move by (10, -5) gives 1 + 2 = 3, up and right; no movement gives 0.
    int edges = 0;
    if (delta.y() > 0)
        edges = EdgeBottom;
    else if (delta.y() < 0)
        edges = EdgeTop;
    if (delta.x() > 0)
        edges += EdgeRight;
    else if (delta.x() < 0)
        edges += EdgeLeft;
    return edges;
}

QRectF visibleTarget(const QRect &visible, const QRectF &rect, int edges)
{
    const QSizeF size(std::min(visible.width() - 20.0, rect.width()), std::min(visible.height() - 20.0, rect.height()));
    if (size == rect.size())
        return rect;
    QRectF target(QPointF(), size);
    // Centring comes first, so an axis without a hint stays centred.
    target.moveCenter(rect.center());
    if (size.height() != rect.height()) {
        // The top edge alone gets 10 units more room.
        if (edges & EdgeTop)
            target.moveTop(rect.top() - 10);
        else if (edges & EdgeBottom)
            target.moveBottom(rect.bottom());
    }
    if (size.width() != rect.width()) {
        if (edges & EdgeRight)
            target.moveLeft(rect.left());
        else if (edges & EdgeLeft)
            target.moveRight(rect.right());
    }
    return target;
}

QMargins dragMargins(const QPointF &press, const QRectF &rect)
{
    const int left = int(press.x() - rect.left());
    const int top = int(press.y() - rect.top());
    // Right and bottom are taken from the truncated values: a press 30.7 into a width of 160 gives
    // 30 and 130.
    return QMargins(left, top, int(rect.width() - left), int(rect.height() - top));
}

QString formatCoordinate(double value, bool pixelUnits)
{
    if (pixelUnits) {
        const double rounded = std::round(value);
        // The tolerance grows with the value and absorbs the noise of unit conversion:
        // 12.0000000000001 shows as 12, while 3.5 shows as 3.50.
        const double tolerance = 1e-12 * std::max({1.0, std::fabs(value), std::fabs(rounded)});
        if (std::fabs(value - rounded) <= tolerance)
            return QString::number(rounded, 'f', 0);
    }
    return QString::number(value, 'f', 2);
}

QPointF layerRotationOffset(const QRectF &previewRect, const QSizeF &pitch, double rotation, bool freePixel)
{
    if (freePixel)
        return {};
    // A 160 x 80 preview with pitch 10 has c = (75, 35). Turned by 90 that becomes (-35, 75), so
    // the origin moves by (110, -40).
    const QPointF c((previewRect.width() - pitch.width()) / 2.0, (previewRect.height() - pitch.height()) / 2.0);
    return c - QTransform().rotate(rotation).map(c);
}

QVector<PlacedLayer> layOutDevices(const QVector<QVector<QSizeF>> &devices, const QSizeF &workspace,
                                   const std::function<bool(const QSizeF &)> &fits)
{
    QVector<PlacedLayer> placed;
    double x = 0, y = 0, rowHeight = 0;
    for (int d = 0; d < devices.size(); ++d) {
        double widest = 0, tallest = 0;
        bool any = false;
        for (int l = 0; l < devices[d].size(); ++l) {
            const QSizeF size = devices[d][l];
            if (!fits(size) || size.height() + y > workspace.height())
                continue;
            // On 400 x 200, the third 160 x 80 device would reach 480, so it goes to (0, 80).
            if (size.width() + x > workspace.width()) {
                y += rowHeight;
                if (size.height() + y > workspace.height())
                    break;
                x = 0;
                rowHeight = 0;
            }
            placed.push_back({d, l, QPointF(x, y)});
            widest = std::max(widest, size.width());
            tallest = std::max(tallest, size.height());
            any = true;
        }
        if (any) {
            rowHeight = std::max(rowHeight, tallest);
            // The column advances once per device, so its layers lie on top of one another.
            x += widest;
        }
    }
    return placed;
}

} // namespace SetupPlan
