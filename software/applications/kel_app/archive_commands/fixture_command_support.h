#pragma once
// Small steps shared by the fixture edit commands: objects opened for change in the running
// command's context, and the first-execution rule of the recalled-preset indication.

#include "show_objects/objects/catalogue/archive_directory.h"

#include "pylon_core/archive/object_ptr.h"

#include <QString>
#include <cstdint>

namespace ShowObjects {
class CapturePreset;
class Fixture;
class Group;
} // namespace ShowObjects

namespace FixtureCommandSupport {

Archive::TypedObjectPtr<ShowObjects::CapturePreset> editPresetForChange();
Archive::TypedObjectPtr<ShowObjects::Fixture> fixtureForChange(uint32_t fixtureId);
Archive::TypedObjectPtr<ShowObjects::Group> groupForChange(uint32_t groupId);

enum class RecalledPreset { Global, Video, Setup };
// On the first execution records the recalled preset id and clears it (-1); on every later
// run exchanges the recorded id with the show's, so undo shows the preset as recalled again.
void updateRecalledPreset(RecalledPreset which, uint32_t &saved);
// The same for a step that sets values rather than exchanging them: the first execution records
// the id and clears it, an undo puts the recorded id back, a redo clears it again (what the step
// set), whatever live input recalled between.
void setRecalledPresetForStep(RecalledPreset which, uint32_t &before, bool undo);

} // namespace FixtureCommandSupport
