/*
 * Lets the rest of the program change presets, colour, gamma, background and thermal settings
 * through plain function calls. Apart from the thermal passcode, an edit becomes a newly allocated
 * command handed to execute, whose bool goes back to the caller. The overloads that take a panel
 * sequence build a merge key and forward to the ones that take a key, so both routes end in the
 * same command. The passcode is written straight to the archive in its own change context, and no
 * command is made for it.
 */
#include "archive_commands/archive_command_functions.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/gamma_setting_commands.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "archive_commands/preset_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "archive_commands/thermal_settings_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "pylon_core/archive/archive.h"

namespace ArchiveCommands {

bool configureEditPreset(const std::optional<ShowObjects::GlobalScreenProperties>& global,
                         const std::optional<ShowObjects::VideoCaptureProperties>& video,
                         const std::optional<ShowObjects::SetupCaptureProperties>& setup,
                         const std::optional<ShowObjects::FeatureCaptureProperties>& feature, int64_t fadeTime, MergeKey key)
{
    return execute(new ConfigureEditPresetCommand(global, video, setup, feature, fadeTime, key));
}

bool recallPreset(uint32_t presetId)
{
    // An edit still held back belongs to the settings it was made on, not to the recalled ones.
    PendingEdits::commitAll();
    // The command is constructed only after the commits above, so whatever its constructor reads
    // of the show comes after them.
    return execute(new RecallPresetCommand(presetId));
}

bool savePreset(uint32_t presetId, const QString& name, int64_t fadeTime, int mask, const Pylon::bitvector& devices)
{
    // The mask adds up the part bits: 5 (1 + 4) asks for the global and the setup part.
    return execute(new SavePresetCommand(presetId, name, fadeTime, mask, devices));
}

// Only the merge key is passed on; the targets to store are not parameters, so the command gets
// them itself.
bool saveColourTargets(MergeKey key) { return execute(new SaveColourTargetsCommand(key)); }

bool setCaptureFade(uint32_t presetId, int64_t fadeTime) { return execute(new SetCaptureFadeCommand(presetId, fadeTime)); }

bool setCaptureName(uint32_t presetId, const QString& name) { return execute(new SetCaptureNameCommand(presetId, name)); }

bool setGlobalColourTemp(uint16_t colourTemp, MergeKey key) { return execute(new SetGlobalColourTempCommand(colourTemp, key)); }

bool setGlobalGammaAndBrightness(uint8_t brightness, int32_t gammaSettingId, MergeKey key)
{
    return execute(new SetGlobalGammaAndBrightnessCommand(brightness, gammaSettingId, key));
}

bool setGlobalGammaAndBrightnessFromPreset(uint8_t brightness, MergeKey key)
{
    // The curve is read at the moment of the call and handed back as it is, so that a brightness
    // edit does not count as a change of curve.
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    const ShowObjects::GlobalScreenProperties* global = preset ? preset->getGlobalProperties() : nullptr;
    // Without a preset, or with one that has no global part, there is no curve to keep and -1 is
    // passed.
    const int32_t curve = global ? int32_t(global->gammaCurve) : -1;
    return setGlobalGammaAndBrightness(brightness, curve, key);
}

bool setGlobalColourTemp(uint16_t colourTemp, int panelSequence)
{
    // The second argument is a MergeKey, which selects the other overload; passing the plain int
    // on would call this function again without end.
    return setGlobalColourTemp(colourTemp, MergeKey{MergeKey::ScreenSettingsPanel, panelSequence});
}

bool setGlobalGammaAndBrightness(uint8_t brightness, int32_t gammaSettingId, int panelSequence)
{
    return setGlobalGammaAndBrightness(brightness, gammaSettingId, MergeKey{MergeKey::ScreenSettingsPanel, panelSequence});
}

bool setGlobalGammaAndBrightnessFromPreset(uint8_t brightness, int panelSequence)
{
    return setGlobalGammaAndBrightnessFromPreset(brightness, MergeKey{MergeKey::ScreenSettingsPanel, panelSequence});
}

bool createGammaSetting() { return execute(new CreateGammaSettingCommand()); }

bool deleteGammaSetting(uint32_t settingId) { return execute(new DeleteGammaSettingCommand(settingId)); }

bool setGammaSetting(uint32_t settingId, bool linked, double red, double green, double blue, int sequence)
{
    return execute(new SetGammaSettingCommand(settingId, linked, red, green, blue, sequence));
}

bool setGammaSettingName(uint32_t settingId, const QString& name) { return execute(new SetGammaSettingNameCommand(settingId, name)); }

bool setBackgroundImageSettings(const QString& name, const QByteArray& image, double opacity,
                                const ShowObjects::BackgroundImageScale& scale)
{
    return execute(new SetBackgroundImageSettingsCommand(name, image, opacity, scale));
}

bool setThermalGroupEnabled(const std::set<uint32_t>& groupIds, bool enabled)
{
    // The whole set goes into one command, so switching several groups is one step.
    return execute(new SetThermalGroupEnabledCommand(groupIds, enabled));
}

bool setThermalGroupSettingsToDefaults(uint32_t groupId) { return execute(new SetThermalGroupSettingsToDefaultsCommand(groupId)); }

bool setThermalMode(int mode) { return execute(new SetThermalModeCommand(mode)); }

bool setThermalProperty(const ShowObjects::ThermalKey& key, int property, int value)
{
    return execute(new SetThermalPropertyCommand(key, property, value));
}

bool addThermalSyncIpAddress(uint32_t address) { return execute(new AddThermalSyncIpAddressCommand(address)); }

bool removeThermalSyncIpAddress(uint32_t address) { return execute(new RemoveThermalSyncIpAddressCommand(address)); }

bool setThermalPasscode(const QString& passcode)
{
    // Opened before modifyObject, so that the modification belongs to this context and is either
    // committed or discarded below.
    Archive::ChangeContext context;
    const auto settings = Archive::objectCast<ShowObjects::UserThermalSettings>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId));
    // A locked setting takes no new passcode: only unlocking (an empty passcode, after the old
    // one was entered) may replace it.
    if (!settings || (!passcode.isEmpty() && !settings->lockPassword.isEmpty())) {
        // The settings may already be open for change here, so the context is dropped before the
        // refusal is reported. With a passcode stored, a second non-empty one ends here; an empty
        // one goes on to be set.
        context.discard();
        return false;
    }
    // Hashed on the way in; the clear passcode is neither kept nor logged.
    settings->setLockPassword(passcode);
    // Only the commit is guarded, and only against archive_exception: a failed commit becomes
    // false, while an exception thrown by the calls above reaches the caller.
    try {
        context.commit();
    } catch (const Archive::archive_exception&) {
        return false;
    }
    return true;
}

}  // namespace ArchiveCommands
