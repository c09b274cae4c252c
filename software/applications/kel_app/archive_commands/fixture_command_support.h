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
// The recalled-preset indication of a step that changes the edit preset: the first execution
// records the id and clears it (-1), an undo puts the recorded id back, a redo clears it again
// (what the step set), whatever live input recalled between; where the first execution found
// it cleared already, the step changed nothing of it and its undo and redo leave it alone. A step whose redo works out anew
// what it changes records the id at every redo (`everyRedo`).
void setRecalledPresetForStep(RecalledPreset which, uint32_t &before, bool undo, bool everyRedo = false);
// One step of two: the indication as the first of them that changed it found it.
inline void mergeRecalledPreset(uint32_t &older, uint32_t newer)
{
    if (older == 0xFFFFFFFFu)
        older = newer;
}

} // namespace FixtureCommandSupport
