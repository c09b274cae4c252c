#pragma once
// Motion controls as the commands take them out of the show and put them back, the
// switch of one control's input, and the ranges a new control starts with.

#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"

#include <array>
#include <map>
#include <optional>

// One motion control to create: its target, its start address (or K2 construct) and,
// optionally, the axis settings for a DMX-family input or for K2 (DMX settings win).
struct MotionControlSpecification {
    // X, Y, rotation min values; X, Y, rotation max values; then min and max positions.
    struct DmxSettings {
        std::array<uint16_t, 3> minValues{};
        std::array<uint16_t, 3> maxValues{};
        std::array<int16_t, 3> minPositions{};
        std::array<int16_t, 3> maxPositions{};
    };
    struct K2Settings {
        std::array<int32_t, 3> axes{};
        std::array<float, 3> offsets{};
    };

    uint32_t targetObject = 0;
    uint32_t targetArray = 0;
    uint16_t startAddress = 1;
    std::optional<DmxSettings> dmx;
    std::optional<K2Settings> k2;
};

// The motion controls one command takes out, with what it needs to put them back
// under their ids.
class MotionControlRemoval {
public:
    explicit MotionControlRemoval(const Pylon::bitvector& controlIds);

    const Pylon::bitvector& controlIds() const { return m_ids; }
    void remove();
    void restore();

private:
    Pylon::bitvector m_ids;
    std::map<uint32_t, Archive::ObjectPtr> m_removed;
};

// Sets one control's input protocol; a change to or from K2 resets its start address,
// its axes and its live values (a change within DMX, Art-Net and sACN keeps them).
void setMotionControlInput(uint32_t controlId, uint32_t protocol);

// The ranges of a new DMX-family control: full 16-bit values, positions spanning the
// target's size in pixels either way, rotation -180 to 180.
MotionControlSpecification::DmxSettings defaultMotionControlSettings(int64_t targetArray, int64_t targetObject);

// Writes settings into a control's axis blocks.
void applyMotionControlSettings(ShowObjects::MotionControl& control, const MotionControlSpecification::DmxSettings& s);
void applyMotionControlSettings(ShowObjects::MotionControl& control, const MotionControlSpecification::K2Settings& s);

// Motion controls of the committed show whose target is the given object.
Pylon::bitvector motionControlsTargeting(uint32_t targetArray, const Pylon::bitvector& targets);

// The inputs of the global control and of the motion controls, as the project holds them.
// Their setters couple the two; a command keeps both so that its undo is exact.
struct ProjectInputs {
    ShowObjects::Control::Universe global;
    ShowObjects::Control::Universe motion;
};
ProjectInputs projectInputs();
void setProjectInputs(const ProjectInputs& inputs);

// Every motion control as the change context sees it, copied; and writing such copies back.
std::map<uint32_t, Archive::ObjectPtr> motionControlCopies();
void putMotionControls(const std::map<uint32_t, Archive::ObjectPtr>& copies);

// What a switch of inputs changed, exchanged with the show on every later run.
class InputSwitch {
public:
    // withControls: the change also rewrites the motion controls.
    explicit InputSwitch(bool withControls) : m_withControls(withControls) {}

    // First run: notes the inputs (and controls), then runs change(); later runs exchange.
    template <typename Change>
    void run(Change change)
    {
        const ProjectInputs inputs = projectInputs();
        std::map<uint32_t, Archive::ObjectPtr> controls;
        if (m_withControls)
            controls = motionControlCopies();
        if (!m_ran) {
            change();
            m_ran = true;
        } else {
            setProjectInputs(m_inputs);
            putMotionControls(m_controls);
        }
        m_inputs = inputs;
        m_controls = std::move(controls);
    }

private:
    bool m_withControls;
    bool m_ran = false;
    ProjectInputs m_inputs;
    std::map<uint32_t, Archive::ObjectPtr> m_controls;
};
