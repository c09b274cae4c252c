/*
 * Edits the one thermal settings object of the show in undoable steps. Validation reads the
 * committed settings and refuses a step that would change nothing; redo and undo write through the
 * object of the open change. Commands on groups share one redo, which saves the entries named by
 * groups(), lets the subclass apply change(), and from then on swaps saved and current entries. So
 * groups() has to name each entry that change() can touch, or undo would leave it altered. The
 * mode command swaps a single value, and the two address commands mirror each other.
 */
#include "archive_commands/thermal_settings_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"

#include <QObject>
#include <algorithm>
#include <utility>

using namespace ShowObjects;

namespace {

// The commands use the result without a null check. They rely on validate having refused to run
// when the show has no settings object.
Archive::TypedObjectPtr<UserThermalSettings> settingsForChange()
{
    return Archive::objectCast<UserThermalSettings>(Archive::modifyObject(SINGLETON_ARRAY_ID, UserThermalSettingsId));
}

// An absent entry comes back as nullopt, which keeps it distinct from an entry that is stored.
std::optional<ThermalGroupSettings> entryOf(const UserThermalSettings &settings, uint32_t group)
{
    const auto found = settings.userGroupSettingsMap.find(group);
    return found == settings.userGroupSettingsMap.end() ? std::nullopt : std::optional<ThermalGroupSettings>(found->second);
}

// The counterpart of entryOf: nullopt erases the entry, so a group that had none before a command
// has none after its undo.
void putEntry(UserThermalSettings &settings, uint32_t group, const std::optional<ThermalGroupSettings> &entry)
{
    if (entry)
        settings.userGroupSettingsMap[group] = *entry;
    else
        settings.userGroupSettingsMap.erase(group);
}

Archive::TypedObjectPtr<const UserThermalSettings> committedSettings()
{
    return Archive::getObject<UserThermalSettings>(SINGLETON_ARRAY_ID, UserThermalSettingsId);
}

} // namespace

bool thermalSettingsLocked()
{
    const auto settings = committedSettings();
    return settings && !settings->lockPassword.isEmpty();
}

QString ThermalSettingsCommand::lockedReason() const
{
    return thermalSettingsLocked() ? QObject::tr("The thermal throttling settings are locked.") : QString();
}

ThermalGroupCommand::ThermalGroupCommand(const QString &text) : ThermalSettingsCommand(text) {}

// Tries the change on a copy and compares the entries before and after, leaving the archive
// untouched. An empty set of groups has nothing to compare and makes no step either.
bool ThermalGroupCommand::validate()
{
    const auto settings = committedSettings();
    if (!settings)
        return false;
    // A change that leaves every entry of its groups as it was makes no step.
    UserThermalSettings after(*settings);
    change(after);
    for (uint32_t group : groups()) {
        if (!(entryOf(after, group) == entryOf(*settings, group)))
            return true;
    }
    return false;
}

void ThermalGroupCommand::redo()
{
    const auto settings = settingsForChange();
    if (!m_ran) {
        // Has to happen before change, which overwrites the entries.
        for (uint32_t group : groups())
            m_held[group] = entryOf(*settings, group);
        change(*settings);
        m_ran = true;
        return;
    }
    // Each later run, undo or redo, swaps the held entry with the current one. If group 3 had no
    // entry and the first run gave it E, undo erases it and holds E, and redo puts E back and
    // holds nullopt.
    for (auto &entry : m_held) {
        std::optional<ThermalGroupSettings> now = entryOf(*settings, entry.first);
        putEntry(*settings, entry.first, entry.second);
        entry.second = std::move(now);
    }
}

SetThermalGroupEnabledCommand::SetThermalGroupEnabledCommand(const std::set<uint32_t> &groupIds, bool enabled)
    : ThermalGroupCommand(QObject::tr("Set Thermal Enabled"))
{
    for (uint32_t group : groupIds)
        m_enabled[group] = enabled;
}

std::set<uint32_t> SetThermalGroupEnabledCommand::groups() const
{
    std::set<uint32_t> result;
    for (const auto &entry : m_enabled)
        result.insert(entry.first);
    return result;
}

void SetThermalGroupEnabledCommand::change(UserThermalSettings &settings)
{
    for (const auto &entry : m_enabled)
        settings.setGroupFlag(entry.first, entry.second);
}

SetThermalGroupSettingsToDefaultsCommand::SetThermalGroupSettingsToDefaultsCommand(uint32_t groupId)
    : ThermalGroupCommand(QObject::tr("Set Thermal Group Settings To Defaults")), m_groupId(groupId)
{
}

void SetThermalGroupSettingsToDefaultsCommand::change(UserThermalSettings &settings)
{
    settings.setGroupSettings(m_groupId, ThermalTypeMap());
}

// Clamping here makes the later cast to int8_t lossless: 200 becomes 127 and -300 becomes -128.
SetThermalPropertyCommand::SetThermalPropertyCommand(const ThermalKey &key, int property, int value)
    : ThermalGroupCommand(QObject::tr("Set Thermal Property")), m_key(key), m_property(property),
      m_value(std::clamp(value, -128, 127)) // the stored field is 8 bits wide
{
}

bool SetThermalPropertyCommand::validate()
{
    // The value the cell already shows, stored or the type's own, makes no step.
    const auto settings = committedSettings();
    // Compares with the clamped value, so entering 200 where 127 is shown makes no step.
    if (settings && settings->resolvedProperty(m_key, m_property, FixtureLibrary::instance()) == m_value)
        return false;
    return ThermalGroupCommand::validate();
}

void SetThermalPropertyCommand::change(UserThermalSettings &settings)
{
    settings.setProperty(m_property, m_key, int8_t(m_value), FixtureLibrary::instance());
}

SetThermalModeCommand::SetThermalModeCommand(int mode) : ThermalSettingsCommand(QObject::tr("Set Thermal Mode")), m_mode(int8_t(mode)) {}

bool SetThermalModeCommand::validate()
{
    const auto settings = committedSettings();
    return settings && settings->mode != m_mode;
}

// After each run the member holds the mode that was replaced, so undo is the same swap. Going from
// 0 to 1 leaves 0 in the member, and the next run restores it.
void SetThermalModeCommand::redo() { std::swap(settingsForChange()->mode, m_mode); }

AddThermalSyncIpAddressCommand::AddThermalSyncIpAddressCommand(uint32_t address)
    : ThermalSettingsCommand(QObject::tr("Add Thermal Sync Ip Partner")), m_address(address)
{
}

// An address already in the list is refused. Otherwise undo would remove an entry that this
// command had not added.
bool AddThermalSyncIpAddressCommand::validate()
{
    const auto settings = committedSettings();
    return settings && !settings->syncIpAddresses.count(m_address);
}

void AddThermalSyncIpAddressCommand::redo() { settingsForChange()->addSyncAddress(m_address); }
void AddThermalSyncIpAddressCommand::undo() { settingsForChange()->removeSyncAddress(m_address); }

RemoveThermalSyncIpAddressCommand::RemoveThermalSyncIpAddressCommand(uint32_t address)
    : ThermalSettingsCommand(QObject::tr("Remove Thermal Sync Ip Partner")), m_address(address)
{
}

// The address has to be present, or undo would add one that was never there.
bool RemoveThermalSyncIpAddressCommand::validate()
{
    const auto settings = committedSettings();
    return settings && settings->syncIpAddresses.count(m_address);
}

void RemoveThermalSyncIpAddressCommand::redo() { settingsForChange()->removeSyncAddress(m_address); }
void RemoveThermalSyncIpAddressCommand::undo() { settingsForChange()->addSyncAddress(m_address); }
