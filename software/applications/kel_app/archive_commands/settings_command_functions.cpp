#include "archive_commands/archive_command_functions.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

namespace ArchiveCommands {

bool setThermalPasscode(const QString& passcode)
{
    Archive::ChangeContext context;
    const auto settings = Archive::objectCast<ShowObjects::UserThermalSettings>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
    if (!settings) {
        context.discard();
        return false;
    }
    // Hashed on the way in; the clear passcode is neither kept nor logged.
    settings->setLockPassword(passcode);
    try {
        context.commit();
    } catch (const Archive::archive_exception&) {
        return false;
    }
    return true;
}

}  // namespace ArchiveCommands
