#pragma once
// Undoable edits of the show's gamma curves.

#include "archive_commands/archive_command.h"

#include "pylon_core/archive/object_ptr.h"

#include <QString>

#include <optional>
#include <vector>

class CreateGammaSettingCommand : public ArchiveCommand
{
public:
    CreateGammaSettingCommand();
    void redo() override;
    void undo() override;

private:
    int64_t m_settingId = -1;
    // The working preset's curve before the step; empty: it had no global part.
    std::optional<uint32_t> m_previousCurve;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    Archive::ObjectPtr m_removed;
};

class DeleteGammaSettingCommand : public ArchiveCommand
{
public:
    explicit DeleteGammaSettingCommand(uint32_t settingId);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    bool editPresetNamedIt() const;

    uint32_t m_settingId;
    // The presets that named the curve, moved to curve 0 while it is deleted.
    std::vector<uint32_t> m_namingPresets;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    Archive::ObjectPtr m_removed;
};

class SetGammaSettingCommand : public ArchiveCommand
{
public:
    // The settings of one continuing edit (one sequence, never -1) of one curve are one step.
    SetGammaSettingCommand(uint32_t settingId, bool linked, double red, double green, double blue, int sequence = -1);
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return 18; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    int m_sequence;
    uint32_t m_settingId;
    bool m_linked;
    double m_red, m_green, m_blue;
    // Held from the second run on, with the powers: undo gives a curve back its own kind.
    bool m_simple = true;
    bool m_ran = false;
};

class SetGammaSettingNameCommand : public ArchiveCommand
{
public:
    SetGammaSettingNameCommand(uint32_t settingId, const QString &name);
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_settingId;
    QString m_name;
};
