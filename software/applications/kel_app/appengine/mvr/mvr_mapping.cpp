/*
 * Converts fixture places and turns between the flat plan and MVR space, in both directions. On
 * export a plan point is laid on the plane of the mapping mode, the turn becomes three Euler
 * angles, and a head offset turned by them is subtracted. Import adds the offset back in space
 * first, then projects the point onto the plan and reads the turn as whole degrees. The axis signs
 * of the two directions mirror each other and must change in pairs.
 */
#include "kel_app/appengine/mvr/mvr_mapping.h"

#include "kel_app/appengine/mvr/mvr_conversions.h"

#include <QQuaternion>

#include <algorithm>
#include <cmath>

namespace MvrMapping {

uint8_t effectiveMode(uint8_t mode)
{
    return mode <= Bottom ? mode : uint8_t(Front);
}

} // namespace MvrMapping

using namespace MvrMapping;

namespace MvrExport {

// The axis at right angles to the plane is set to zero, so no depth is carried. Plan y is negated
// except in Bottom: in Front, (3, 2) becomes (3, 0, -2).
QVector3D mapPosition(double planX, double planY, uint8_t mappingMode)
{
    const float x = float(planX), y = float(planY);
    switch (effectiveMode(mappingMode)) {
    case Left:
        return {0.0f, -x, -y};
    case Back:
        return {-x, 0.0f, -y};
    case Right:
        return {0.0f, x, -y};
    case Top:
        return {x, -y, 0.0f};
    case Bottom:
        return {x, y, 0.0f};
    default:
        return {x, 0.0f, -y};
    }
}

QVector3D mvrRotation(uint8_t rotationType, double planRotation, uint8_t mappingMode)
{
    const float r = float(planRotation);
    // A mode such as 9 would otherwise fail both tests below and take the Bottom formula.
    if (mappingMode > Bottom)
        mappingMode = Front;
    static const float sideZ[4] = {180.0f, 90.0f, 0.0f, -90.0f};
    switch (rotationType) {
    case Vertical:
        if (mappingMode <= Right)
            return {90.0f, 90.0f - r, sideZ[mappingMode]};
        // Top and Bottom turn about z in opposite senses: at r = 30 the z angle is -120 in Top and
        // 120 in Bottom.
        return mappingMode == Top ? QVector3D(180.0f, 0.0f, -90.0f - r) : QVector3D(0.0f, 0.0f, r + 90.0f);
    case Horizontal:
        if (mappingMode <= Right)
            return {90.0f, 180.0f - r, sideZ[mappingMode]};
        return mappingMode == Top ? QVector3D(180.0f, 0.0f, -r) : QVector3D(0.0f, 0.0f, r);
    case YokeFixture:
        if (mappingMode <= Right)
            return {0.0f, -r, sideZ[mappingMode]};
        return mappingMode == Top ? QVector3D(180.0f, 0.0f, 180.0f - r) : QVector3D(0.0f, 0.0f, r + 180.0f);
    default:
        return {};
    }
}

QVector3D compensateHeadOffset(const QVector3D &mapped, const QVector3D &headOffset, const QVector3D &fixtureEuler,
                               uint8_t mappingMode)
{
    static const float modeAngles[6][2] = {{0, 0}, {0, 90}, {0, 180}, {0, -90}, {180, 180}, {0, 180}};
    const float *ab = modeAngles[effectiveMode(mappingMode)];
    const QQuaternion qMode = QQuaternion::fromEulerAngles(-ab[0], 0.0f, -ab[1]);
    const QQuaternion qFixture = QQuaternion::fromEulerAngles(-fixtureEuler.x(), -fixtureEuler.y(), -fixtureEuler.z());
    // The fixture's turn acts on the offset first, then the mode's; turns about different axes do
    // not commute, so the order of the factors matters.
    return mapped - (qMode * qFixture).rotatedVector(headOffset);
}

QVector3D scenePosition(const QPointF &plan, const QVector3D &fixtureEuler, const QVector3D *headOffset,
                        uint8_t mappingMode)
{
    const QVector3D mapped = mapPosition(plan.x(), plan.y(), mappingMode);
    return headOffset ? compensateHeadOffset(mapped, *headOffset, fixtureEuler, mappingMode) : mapped;
}

} // namespace MvrExport

namespace MvrImport {

namespace {

bool near(float a, float b)
{
    const float d = std::fabs(a - b);
    return d <= 1e-5f || d <= std::max(std::fabs(a), std::fabs(b)) * 1e-5f;
}

// Whole degrees by rounding: the file holds six decimals, and truncation turns 29.999999
// back into 29.
int whole(float degrees)
{
    return int(std::lround(degrees));
}

// Brings degrees into the range above -180 up to 180. The remainder keeps its sign, so both
// corrections are needed: 270 becomes -90, -270 becomes 90, and -180 becomes 180.
int intoHalfOpenCircle(int degrees)
{
    degrees %= 360;
    if (degrees <= -180)
        degrees += 360;
    else if (degrees > 180)
        degrees -= 360;
    return degrees;
}

} // namespace

int planRotation(const Mvr::RotationAngles &rotation, uint8_t mappingMode, uint8_t rotationType)
{
    const QVector3D &p = rotation.primary;
    const QVector3D &s = rotation.secondary;
    const uint8_t m = effectiveMode(mappingMode);
    int result = 0;
    switch (rotationType) {
    case Vertical:
    case Horizontal: {
        // A negative x angle other than -180 takes z from the secondary angles; where there are
        // none, the primary z stands.
        const float d = p.x() < 0 && !near(p.x(), -180.0f) && rotation.hasSecondary ? s.z() : p.z();
        const int w = whole(d);
        if (rotationType == Vertical)
            result = m == Left ? -w : m == Right ? w : -90 - w;
        else
            result = m == Left ? 90 - w : m == Right ? w + 90 : -w;
        break;
    }
    case YokeFixture: {
        if (m == Front || m == Back) {
            // In Front, a z of -180 would count as negative in the next test and switch to the
            // secondary angles; this keeps the primary ones unless x is at 180.
            const bool exception = m == Front && near(p.z(), -180.0f) && !near(p.x(), 180.0f);
            const bool second = !exception && ((p.x() < 0 && !near(p.x(), 0.0f)) ||
                                               (p.z() < 0 && !near(p.z(), 0.0f)) || near(p.x(), 180.0f));
            const float h = second && rotation.hasSecondary ? s.y() : p.y();
            // Past a quarter turn the yoke reads back mirrored; at exactly 90 it does not.
            const int l = intoHalfOpenCircle(m == Front ? -whole(h) : whole(h));
            // In Front a y of -30 gives 30, while -120 gives 120 and is mirrored to -120.
            result = std::abs(l) <= 90 ? l : -l;
        } else if (m == Left) {
            result = whole(-p.x());
        } else if (m == Right) {
            result = whole(p.x());
        } else {
            result = 180 - whole(p.z());
        }
        break;
    }
    default:
        return 0;
    }
    // The formulas can leave the range: in Top a yoke z of -30 gives 210, returned as -150.
    return intoHalfOpenCircle(result);
}

QVector3D compensateHeadOffset(const QVector3D &position, const QVector3D &headOffset,
                               const Mvr::RotationAngles &rotation, uint8_t mappingMode)
{
    const QVector3D &p = rotation.primary;
    const uint8_t m = effectiveMode(mappingMode);
    static const QVector3D bases[6] = {{0, 0, 0}, {0, 0, 90}, {0, 0, 180}, {0, 0, -90}, {180, 0, 180}, {0, 0, 180}};
    // With the gimbal-locked matrices read soundly, a yoke at a quarter turn reads as
    // |P1| = 90 in Front and Back and as |P0| = 90 sideways: both turn like the rest.
    const bool upright = std::fabs(p.x()) <= 1e-5f;
    const bool quarter = near(std::fabs(p.y()), 90.0f);
    // This sign applies to all three primary angles. Left and Right always flip it, Top and Bottom
    // never do; Front and Back flip it only with x at zero, and then at a quarter turn, or below
    // one with z at 180 in Front or 0 in Back.
    float e = 1.0f;
    if (m == Front)
        e = upright && (quarter || (std::fabs(p.y()) < 90.0f && near(p.z(), 180.0f))) ? -1.0f : 1.0f;
    else if (m == Back)
        e = upright && (quarter || (std::fabs(p.y()) < 90.0f && near(p.z(), 0.0f))) ? -1.0f : 1.0f;
    else if (m == Left || m == Right)
        e = -1.0f;
    const QQuaternion qB = QQuaternion::fromEulerAngles(bases[m]);
    const QQuaternion qR = QQuaternion::fromEulerAngles(e * p);
    return position + (qR * qB).rotatedVector(headOffset);
}

PlanPlacement mapPosition(const QVector3D &position, const Mvr::RotationAngles &rotation, uint8_t rotationType,
                          uint8_t mappingMode, const QVector3D *headOffset)
{
    // The offset is undone in space, before the projection drops the depth axis; a null offset
    // leaves the position as read.
    const QVector3D p = headOffset ? compensateHeadOffset(position, *headOffset, rotation, mappingMode) : position;
    PlanPlacement out;
    switch (effectiveMode(mappingMode)) {
    case Left:
        out.centre = QPointF(-p.y(), -p.z());
        break;
    case Back:
        out.centre = QPointF(-p.x(), -p.z());
        break;
    case Right:
        out.centre = QPointF(p.y(), -p.z());
        break;
    case Top:
        out.centre = QPointF(p.x(), -p.y());
        break;
    case Bottom:
        out.centre = QPointF(p.x(), p.y());
        break;
    default:
        out.centre = QPointF(p.x(), -p.z());
        break;
    }
    out.rotation = planRotation(rotation, mappingMode, rotationType);
    return out;
}

} // namespace MvrImport
