#pragma once
// Undoable edits of the show-wide settings: preset locks, the plan's background image,
// display modes, project options and remote control.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/preset_property_record.h"

#include "show_objects/objects/project/project_properties.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

// Locks a preset for some kinds of parts (1 global, 2 video, 4 setup, 8 feature) or unlocks
// it; locking also recalls the preset's parts into the edit preset. Undo sets the locks and the
// recalled fields as they were before the step and redo as the step set them, also where a
// console changed them between.
class SetPresetLockedCommand : public ArchiveCommand
{
public:
    SetPresetLockedCommand(uint32_t presetId, uint8_t kinds, bool locked);
    ~SetPresetLockedCommand() override;

    bool validate() override;
    void redo() override { put(false); }
    void undo() override { put(true); }

private:
    void put(bool undo);

    uint32_t m_presetId;
    uint8_t m_kinds;
    bool m_locked;
    std::unique_ptr<PresetPropertyRecord> m_record;
    // The locked-preset fields before the first run, by kind bit; undo gives each back.
    uint32_t m_held[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    bool m_ran = false;
};

class SetBackgroundImageSettingsCommand : public ArchiveCommand
{
public:
    SetBackgroundImageSettingsCommand(const QString &name, const QByteArray &image, double opacity,
                                      const ShowObjects::BackgroundImageScale &scale);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    QString m_name;
    QByteArray m_image;
    double m_opacity;
    ShowObjects::BackgroundImageScale m_scale;
    // The display modes the removal of the image moved off the image, held for the swap.
    std::optional<uint8_t> m_displayMode;
    std::optional<uint8_t> m_liveDisplayMode;
    bool m_ran = false;
};

class SetDisplayModeCommand : public ArchiveCommand
{
public:
    explicit SetDisplayModeCommand(uint8_t mode);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint8_t m_mode;
};

class SetLiveDisplayModeCommand : public ArchiveCommand
{
public:
    explicit SetLiveDisplayModeCommand(uint8_t mode);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint8_t m_mode;
};

class SetProjectOptionsCommand : public ArchiveCommand
{
public:
    SetProjectOptionsCommand(uint32_t k2MulticastAddress, uint8_t dmxLossBehaviour,
                             const QVector<ShowObjects::EdidResolution> &edidResolutions, bool unpatchedDmxOverride,
                             uint32_t universeBoundaryBehaviour);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_k2MulticastAddress;
    uint8_t m_dmxLossBehaviour;
    QVector<ShowObjects::EdidResolution> m_edidResolutions;
    bool m_unpatchedDmxOverride;
    uint32_t m_universeBoundaryBehaviour;
};

class SetRemoteControlEnabledCommand : public ArchiveCommand
{
public:
    explicit SetRemoteControlEnabledCommand(bool enabled);
    void redo() override;
    void undo() override { redo(); }

private:
    bool m_enabled;
};
