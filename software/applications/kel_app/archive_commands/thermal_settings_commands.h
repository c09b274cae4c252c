#pragma once
// Undoable edits of the show's thermal protection settings.

#include "archive_commands/archive_command.h"

#include "show_objects/objects/thermal/user_thermal_settings.h"

#include <map>
#include <optional>
#include <set>

// While the thermal settings carry a passcode every thermal command refuses to run, whatever
// calls it and whether first, undone or redone: the lock is the show's, not one page's.
bool thermalSettingsLocked();

class ThermalSettingsCommand : public ArchiveCommand
{
public:
    QString lockedReason() const override;

protected:
    explicit ThermalSettingsCommand(const QString &text) : ArchiveCommand(text) {}
};

// The group commands change whole group entries, which the settings drop when they fall back
// to the defaults; each keeps the entries of its groups from before its last run, so undo
// puts back exactly what was there and redo repeats the first run.
class ThermalGroupCommand : public ThermalSettingsCommand
{
public:
    bool validate() override;
    void redo() final;
    void undo() final { redo(); }

protected:
    explicit ThermalGroupCommand(const QString &text);
    virtual std::set<uint32_t> groups() const = 0;
    virtual void change(ShowObjects::UserThermalSettings &settings) = 0;

private:
    std::map<uint32_t, std::optional<ShowObjects::ThermalGroupSettings>> m_held;
    bool m_ran = false;
};

class SetThermalGroupEnabledCommand : public ThermalGroupCommand
{
public:
    SetThermalGroupEnabledCommand(const std::set<uint32_t> &groupIds, bool enabled);

protected:
    std::set<uint32_t> groups() const override;
    void change(ShowObjects::UserThermalSettings &settings) override;

private:
    std::map<uint32_t, bool> m_enabled;
};

class SetThermalGroupSettingsToDefaultsCommand : public ThermalGroupCommand
{
public:
    explicit SetThermalGroupSettingsToDefaultsCommand(uint32_t groupId);

protected:
    std::set<uint32_t> groups() const override { return {m_groupId}; }
    void change(ShowObjects::UserThermalSettings &settings) override;

private:
    uint32_t m_groupId;
};

class SetThermalPropertyCommand : public ThermalGroupCommand
{
public:
    SetThermalPropertyCommand(const ShowObjects::ThermalKey &key, int property, int value);
    bool validate() override;

protected:
    std::set<uint32_t> groups() const override { return {m_key.group}; }
    void change(ShowObjects::UserThermalSettings &settings) override;

private:
    ShowObjects::ThermalKey m_key;
    int m_property;
    int m_value;
};

class SetThermalModeCommand : public ThermalSettingsCommand
{
public:
    explicit SetThermalModeCommand(int mode);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    int8_t m_mode;
};

// An inverse pair: the undo of each is the redo of the other.
class AddThermalSyncIpAddressCommand : public ThermalSettingsCommand
{
public:
    explicit AddThermalSyncIpAddressCommand(uint32_t address);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    uint32_t m_address;
};

class RemoveThermalSyncIpAddressCommand : public ThermalSettingsCommand
{
public:
    explicit RemoveThermalSyncIpAddressCommand(uint32_t address);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    uint32_t m_address;
};
