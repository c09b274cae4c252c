/*
 * Turns raw DMX or K2 input into a position for each of three axes and streams the settings that
 * drive the conversion. The input protocol decides which set of axis settings is read, written and
 * compared. The setters keep the raw value and the position, and report whether the position
 * changed.
 */
#include "show_objects/objects/controls/motion_control.h"

#include "show_objects/objects/catalogue/show_types.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ShowObjects {

namespace {
// NaN counts as different even from another NaN, so a NaN position reports a change each time it
// is set.
bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }
}  // namespace

MotionControl::MotionControl(int32_t protocol, uint16_t addr, uint32_t array, uint32_t object)
    : controlledArray(array), controlledObject(object), inputProtocol(protocol), address(addr)
{
}

int32_t MotionControl::typeId() const { return MotionControlType; }

// Scales the clamped raw value linearly from the DMX range to the position range: with values 0 to
// 255 and positions 0 to 10, a raw 51 gives 2. A Min Position above the Max Position simply
// reverses the direction. The result is false for an axis outside 0 to 2 and when the position
// stays the same.
bool MotionControl::setDmxValue(int axis, uint16_t raw)
{
    if (axis < 0 || axis > 2)
        return false;
    m_rawDmx[size_t(axis)] = raw;
    const DmxAxis& a = dmxAxes[size_t(axis)];
    // An empty DMX range pins the axis at its minimum position instead of dividing zero
    // by zero, which would make a NaN position that reads as changed on every frame. A Min Value
    // above the Max Value is raised to the minimum and then lowered to the maximum, as the clamp
    // always does: the axis stands at its Max Position.
    double pos = a.minPosition;
    if (a.maxValue != a.minValue) {
        const uint16_t clamped = std::min(std::max(raw, a.minValue), a.maxValue);
        pos = (double(clamped) - double(a.minValue)) / (double(a.maxValue) - double(a.minValue))
                * (a.maxPosition - a.minPosition)
            + a.minPosition;
    }
    const bool changed = differs(pos, m_positions[size_t(axis)]);
    m_positions[size_t(axis)] = pos;
    return changed;
}

bool MotionControl::setK2Value(int axis, float value)
{
    if (axis < 0 || axis > 2)
        return false;
    m_rawK2[size_t(axis)] = value;
    const double pos = double(value) + double(k2Axes[size_t(axis)].offset);
    const bool changed = differs(pos, m_positions[size_t(axis)]);
    m_positions[size_t(axis)] = pos;
    return changed;
}

// Clears only the raw values of the protocol in use. The positions stay, so the next value set is
// compared with the position from before the reset.
void MotionControl::resetLiveValues()
{
    if (isK2())
        m_rawK2.fill(0);
    else
        m_rawDmx.fill(0);
}

QString MotionControl::axisName(int32_t axis)
{
    static const char* const names[] = {"X", "-X", "Y", "-Y", "Z", "-Z"};
    return axis >= 0 && axis < 6 ? QString::fromLatin1(names[axis]) : QString();
}

QList<MotionControl::Axis> MotionControl::allAxes() { return {X, NegX, Y, NegY, Z, NegZ}; }

// The field order must match write(). The protocol has to be read and checked before the loop,
// because isK2() decides whether each axis holds two fields or four, and a wrong choice would
// misread everything after it.
void MotionControl::read(InStream& in)
{
    in.read(controlledArray, QString());
    in.read(controlledObject, QString());
    in.read(inputProtocol, QString());
    // The protocol decides what the axes hold: one no input box offers leaves the rest unreadable.
    if (inputProtocol != 1 && inputProtocol != 2 && inputProtocol != 4 && inputProtocol != 8)
        throw std::runtime_error(QCoreApplication::translate("MotionControl",
                                                             "The showfile is damaged: a motion control's "
                                                             "\"inputProtocol\" holds %1, which is not an input "
                                                             "protocol (1 DMX, 2 Art-Net, 4 K2, 8 sACN).")
                                     .arg(inputProtocol)
                                     .toStdString());
    in.read(address, QString());
    for (size_t i = 0; i < 3; ++i) {
        if (isK2()) {
            in.read(k2Axes[i].offset, QString());
            in.read(k2Axes[i].axis, QString());
        } else {
            in.read(dmxAxes[i].minValue, QString());
            in.read(dmxAxes[i].maxValue, QString());
            in.read(dmxAxes[i].minPosition, QString());
            in.read(dmxAxes[i].maxPosition, QString());
        }
    }
}

void MotionControl::write(OutStream& out) const
{
    out.write(controlledArray, QString());
    out.write(controlledObject, QString());
    out.write(inputProtocol, QString());
    out.write(address, QString());
    for (size_t i = 0; i < 3; ++i) {
        if (isK2()) {
            out.write(k2Axes[i].offset, QString());
            out.write(k2Axes[i].axis, QString());
        } else {
            out.write(dmxAxes[i].minValue, QString());
            out.write(dmxAxes[i].maxValue, QString());
            out.write(dmxAxes[i].minPosition, QString());
            out.write(dmxAxes[i].maxPosition, QString());
        }
    }
}

// Compares only the axis settings that write() stores for this protocol, so leftover values in the
// other set do not make two controls unequal.
bool MotionControl::operator==(const MotionControl& o) const
{
    if (controlledArray != o.controlledArray || controlledObject != o.controlledObject || inputProtocol != o.inputProtocol
        || address != o.address)
        return false;
    return isK2() ? k2Axes == o.k2Axes : dmxAxes == o.dmxAxes;
}

// Follows the NaN rule of differs(): a point with a NaN coordinate differs even from itself.
bool pointsDiffer(const QPointF& a, const QPointF& b)
{
    return differs(a.x(), b.x()) || differs(a.y(), b.y());
}

}  // namespace ShowObjects
