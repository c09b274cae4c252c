/*
 * Looks up objects of the open show by array and id and casts them to their types, one at a time
 * or by walking the whole capture preset array.
 */
#include "appengine/video_input/video_input_show.h"

#include "kel_app/main/show_access.h"

#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

namespace VideoInput {

PresetPtr capturePreset(int64_t id)
{
    // A negative id, such as the -1 lockedId gives when nothing is locked, ends here as an empty
    // pointer.
    if (id < 0)
        return {};
    return Archive::objectCast<ShowObjects::CapturePreset>(showObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, id, false));
}

void forEachPreset(const std::function<void(uint32_t id, const ShowObjects::CapturePreset &)> &visit)
{
    // The database id is tested first, so the array is not looked up without a default database; a
    // missing array also means no visits.
    if (Archive::defaultDatabaseId() < 0 || !Archive::getArray(ShowObjects::CAPTURE_PRESET_ARRAY_ID))
        return;
    Archive::ArrayIterator<ShowObjects::CapturePreset> presets(Archive::iterate(ShowObjects::CAPTURE_PRESET_ARRAY_ID));
    while (presets.next())
        visit(uint32_t(presets.current()->objectId()), *presets.current());
}

Archive::TypedObjectPtr<ShowObjects::ProjectProperties> projectProperties()
{
    return Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, false));
}

Archive::TypedObjectPtr<ShowObjects::ActivePresetInfo> activePresetInfo()
{
    return Archive::objectCast<ShowObjects::ActivePresetInfo>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ActivePresetInfoId, false));
}

} // namespace VideoInput
