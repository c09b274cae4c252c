#pragma once
// One light control as the import and the wizards describe it before it is created.

#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"

#include <cstdint>

namespace RemoteControl {

struct ColourControlSpec {
    int32_t targetArray = -1;
    int32_t targetObject = -1;
    ShowObjects::Control::Universe input;  // protocol 0xFFFFFFFF: none
    uint32_t startAddress = 0;
    ShowObjects::Control::Colour::ExactMode mode = ShowObjects::Control::Colour::ExactMode::of(ShowObjects::Control::Colour::None);
    bool segmentCountGiven = true;  // else segmentValue is pixels per segment
    uint32_t segmentValue = 1;
    bool pixelFlip = false;
};

}  // namespace RemoteControl
