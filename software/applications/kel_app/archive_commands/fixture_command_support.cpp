/*
 * Opens objects for change on behalf of the fixture commands and keeps the recalled-preset
 * indication in step with them. A command owns the `before` value and passes it to
 * setRecalledPresetForStep() on every run, because undo and redo decide by it.
 */
#include "archive_commands/fixture_command_support.h"

#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <utility>

using namespace ShowObjects;

namespace FixtureCommandSupport {

// The edit preset is the entry with id 0 of the capture presets.
Archive::TypedObjectPtr<CapturePreset> editPresetForChange()
{
    return Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
}

Archive::TypedObjectPtr<Fixture> fixtureForChange(uint32_t fixtureId)
{
    return Archive::objectCast<Fixture>(Archive::modifyObject(FIXTURE_ARRAY_ID, fixtureId));
}

Archive::TypedObjectPtr<Group> groupForChange(uint32_t groupId)
{
    return Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, groupId));
}

void setRecalledPresetForStep(RecalledPreset which, uint32_t &before, bool undo, bool everyRedo)
{
    const auto info = Archive::objectCast<ActivePresetInfo>(Archive::modifyObject(SINGLETON_ARRAY_ID, ActivePresetInfoId));
    if (!info)
        return;
    // A reference, so the assignments below write into the opened object.
    uint32_t &current = which == RecalledPreset::Global ? info->globalPropsPresetId
        : which == RecalledPreset::Video                ? info->videoPropsPresetId
                                                        : info->setupPropsPresetId;
    // With preset 7 recalled, the first run keeps 7 in `before` and clears the field; undo writes
    // 7 back.
    if (!undo && (everyRedo || ArchiveCommands::isFirstExecution())) {
        before = current;
        current = 0xFFFFFFFFu;
        return;
    }
    // An indication the step found cleared already is no field it changed: a console's recall
    // since keeps its own.
    if (before != 0xFFFFFFFFu)
        current = undo ? before : 0xFFFFFFFFu;
}

} // namespace FixtureCommandSupport
