/*
 * Bridges the settings cache's narrow interface and the archive's text file, which holds one
 * ControllerSettings object. Loading copies that object into a wrapper, and saving writes a copy
 * taken out of one.
 */
#include "controller_settings_file.h"

#include "pylon_core/archive/file_object_ptr.h"
#include "show_objects/objects/catalogue/show_registrations.h"

std::unique_ptr<ControllerSettingsAccess> ArchiveControllerSettings::clone() const
{
    // Copies every field, so edits made to the clone leave this object as it was.
    return std::make_unique<ArchiveControllerSettings>(m_fields);
}

ControllerSettingsPtr ArchiveControllerSettingsFile::load(const QString &path, int version)
{
    ShowObjects::registerShowTypes();
    const Archive::ObjectPtr object = Archive::FileObjectPtr::load(path, false, uint16_t(version));
    // Any other class in the file counts as no settings: the cache then writes the defaults.
    const auto *settings = dynamic_cast<const ShowObjects::ControllerSettings *>(object.get());
    // The cast also gives null for an empty handle, so a load that yields no object ends here too.
    if (!settings)
        return nullptr;
    return std::make_shared<ArchiveControllerSettings>(*settings);
}

bool ArchiveControllerSettingsFile::save(const QString &path, const ControllerSettingsAccess &settings, int version)
{
    const auto *archived = dynamic_cast<const ArchiveControllerSettings *>(&settings);
    // The narrow interface exposes only the eDMX fields, so another implementation cannot be
    // written in full and is refused before the file is touched.
    if (!archived)
        return false;
    ShowObjects::registerShowTypes();
    const Archive::ObjectPtr handle(archived->fields().clone());
    return Archive::FileObjectPtr::save(handle, path, false, uint16_t(version));
}

ControllerSettingsPtr ArchiveControllerSettingsFile::createDefault()
{
    return std::make_shared<ArchiveControllerSettings>();
}
