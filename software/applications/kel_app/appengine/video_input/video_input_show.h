#pragma once

// The show objects the video input models read: committed capture presets and the
// project-wide preset locks. Empty when no show is open or the slot is free.

#include "pylon_core/archive/object_ptr.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <cstdint>
#include <functional>

namespace VideoInput {

using PresetPtr = Archive::TypedObjectPtr<ShowObjects::CapturePreset>;

PresetPtr capturePreset(int64_t id);
inline PresetPtr workingPreset() { return capturePreset(0); }
Archive::TypedObjectPtr<ShowObjects::ProjectProperties> projectProperties();
Archive::TypedObjectPtr<ShowObjects::ActivePresetInfo> activePresetInfo();

// Every committed capture preset in id order; nothing without a show.
void forEachPreset(const std::function<void(uint32_t id, const ShowObjects::CapturePreset &)> &visit);

// A locked-preset field as a slot number, -1 when none is locked.
inline int lockedId(uint32_t field)
{
    return field == 0xFFFFFFFFu ? -1 : int(field);
}

} // namespace VideoInput
