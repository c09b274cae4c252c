/*
 * Takes motion controls out of the show and puts them back, switches a control's input protocol,
 * and works out starting ranges from the size of the target. The snapshot functions serve
 * InputSwitch, which reads projectInputs() and motionControlCopies() before a change and on later
 * runs writes the previous pair back through setProjectInputs() and putMotionControls(). Reads
 * mostly go through the change context, and writes go through objects obtained from
 * Archive::modifyObject.
 */
#include "archive_commands/operations/motion_control_operations.h"
#include "archive_commands/operations/restorable_handle.h"

#include "main/fixture_geometry.h"
#include "main/geometry_cache.h"
#include "main/show_values.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/archive/archive.h"

#include <cmath>

using ShowObjects::MotionControl;

MotionControlRemoval::MotionControlRemoval(const Pylon::bitvector& controlIds) : m_ids(controlIds) {}

void MotionControlRemoval::remove()
{
    for (const uint64_t id : m_ids) {
        // The context's view: a control another step of the same change already took is
        // not taken twice (its restore would then fail).
        const Archive::ObjectPtr control = Archive::getContextObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, int64_t(id));
        if (!control)
            continue;
        Archive::removeObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, control);
        // Only controls taken here are kept, so restore() brings back exactly those and not the
        // ids that were skipped.
        m_removed[uint32_t(id)] = control;
    }
}

void MotionControlRemoval::restore()
{
    for (const auto& entry : m_removed)
        Archive::restoreObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, restorableHandle(ShowObjects::MOTION_CONTROL_ARRAY_ID, entry.second));
    // Emptied so that a second restore() does nothing until remove() has run again.
    m_removed.clear();
}

// The index is the same on both sides: 0 is X, 1 is Y and 2 is rotation. The address and protocol
// are not touched.
void applyMotionControlSettings(MotionControl& control, const MotionControlSpecification::DmxSettings& s)
{
    for (size_t axis = 0; axis < 3; ++axis) {
        control.dmxAxes[axis].minValue = s.minValues[axis];
        control.dmxAxes[axis].maxValue = s.maxValues[axis];
        control.dmxAxes[axis].minPosition = s.minPositions[axis];
        control.dmxAxes[axis].maxPosition = s.maxPositions[axis];
    }
}

void applyMotionControlSettings(MotionControl& control, const MotionControlSpecification::K2Settings& s)
{
    for (size_t axis = 0; axis < 3; ++axis) {
        control.k2Axes[axis].axis = s.axes[axis];
        control.k2Axes[axis].offset = s.offsets[axis];
    }
}

void setMotionControlInput(uint32_t controlId, uint32_t protocol)
{
    const auto control = Archive::objectCast<MotionControl>(
        Archive::modifyObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, controlId));
    if (!control)
        return;
    // Read before the assignment below, because the old protocol decides whether the settings are
    // reset.
    const uint32_t old = uint32_t(control->inputProtocol);
    control->inputProtocol = int32_t(protocol);
    // Neither side is K2, so address and axes still hold. Setting K2 on a control that already has
    // it does go on and resets them.
    if (old != ShowObjects::Control::K2 && protocol != ShowObjects::Control::K2)
        return;
    control->address = 1;
    if (protocol == ShowObjects::Control::K2) {
        MotionControlSpecification::K2Settings k2;
        // The offsets are not set here and stay 0 from their initialiser.
        k2.axes = {MotionControl::X, MotionControl::NegZ, MotionControl::NegY};
        applyMotionControlSettings(*control, k2);
    } else {
        // Axis ranges are worked out anew from the control's own target, so ranges set before a
        // switch to K2 do not come back.
        applyMotionControlSettings(*control,
                                   defaultMotionControlSettings(control->controlledArray, control->controlledObject));
    }
    control->resetLiveValues();
}

MotionControlSpecification::DmxSettings defaultMotionControlSettings(int64_t targetArray, int64_t targetObject)
{
    // One pixel each way is the fallback, used when there is no target, no positive pixel pitch or
    // no outline, giving positions from -1 to 1.
    double width = 1;
    double height = 1;
    const double pitch = ShowValues::currentPixelPitch();
    // A negative array or object id means no target. The pitch must be above 0 because it divides
    // the bounds below.
    if (targetArray >= 0 && targetObject >= 0 && pitch > 0) {
        QRectF bounds;
        if (targetArray == ShowObjects::FIXTURE_ARRAY_ID)
            bounds = fixtureIdBoundingRect(uint32_t(targetObject), 0, true, true, false);
        else if (targetArray == ShowObjects::GROUP_ARRAY_ID)
            bounds = GeometryCache::instance().groupOutline(uint32_t(targetObject)).boundingRect();
        if (!bounds.isNull()) {
            // Turns the outline into pixels: a width of 500 at a pitch of 2.5 gives 200, hence X
            // positions from -200 to 200.
            width = bounds.width() / pitch;
            height = bounds.height() / pitch;
        }
    }
    // Half up, and held within the 16-bit positions a control stores.
    const auto whole = [](double v) { return int16_t(std::min(32767.0, std::floor(v + 0.5))); };
    // Rounds before negating, so that both ends of the range have the same size: 2.5 becomes 3 and
    // the range -3 to 3.
    const int16_t w = whole(width);
    const int16_t h = whole(height);
    MotionControlSpecification::DmxSettings s;
    s.minValues = {0, 0, 0};
    s.maxValues = {65535, 65535, 65535};
    s.minPositions = {int16_t(-w), int16_t(-h), -180};
    s.maxPositions = {w, h, 180};
    return s;
}

Pylon::bitvector motionControlsTargeting(uint32_t targetArray, const Pylon::bitvector& targets)
{
    Pylon::bitvector result(ShowObjects::MAX_N_MOTION_CONTROLS);
    auto it = Archive::ArrayIterator<MotionControl>(Archive::iterate(ShowObjects::MOTION_CONTROL_ARRAY_ID));
    while (it.next()) {
        const MotionControl& c = *it.current();
        // Object ids are unique only within their array, so a fixture and a group with the same
        // number are told apart by the array check.
        if (c.controlledArray == targetArray && targets.test(c.controlledObject))
            result.set(uint32_t(c.objectId()));
    }
    return result;
}

ProjectInputs projectInputs()
{
    const auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::getContextObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
    // Without a project both inputs are default ones.
    return project ? ProjectInputs{project->globalControl, project->motionControl} : ProjectInputs{};
}

void setProjectInputs(const ProjectInputs& inputs)
{
    const auto project = Archive::objectCast<ShowObjects::ProjectProperties>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId));
    if (!project)
        return;
    // Assigns both members directly rather than through setters that couple them, so the pair ends
    // up exactly as given.
    project->globalControl = inputs.global;
    project->motionControl = inputs.motion;
}

std::map<uint32_t, Archive::ObjectPtr> motionControlCopies()
{
    std::map<uint32_t, Archive::ObjectPtr> copies;
    auto it = Archive::iterateInContext(ShowObjects::MOTION_CONTROL_ARRAY_ID);
    // Clones, because a pointer to the live control would not keep the old values once the control
    // is modified.
    while (it.next())
        copies[uint32_t(it.current()->objectId())] = Archive::ObjectPtr(it.current()->clone());
    return copies;
}

void putMotionControls(const std::map<uint32_t, Archive::ObjectPtr>& copies)
{
    for (const auto& entry : copies) {
        const auto control = Archive::objectCast<MotionControl>(
            Archive::modifyObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, entry.first));
        const auto saved = Archive::objectCast<MotionControl>(entry.second);
        // A control that is gone is not created again, and controls without a copy are left as
        // they are.
        if (!control || !saved)
            continue;
        // The assignment below may bring the saved object's id along, so the control's own id is
        // noted first and set again after it.
        const int32_t id = control->objectId();
        *control = *saved;
        control->setObjectId(id);
    }
}
